// Platform services.
namespace platform {}
