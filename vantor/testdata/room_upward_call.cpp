// A reference from the instrument link's lowest room to the parameter compiler above it, which the
// room link check must name.
// Planted: reviz::ListParameters(reviz::ParamList const&, std::basic_ostream<char, std::char_traits<char> >&) of reviz
#include <ostream>
namespace reviz {
struct ParamList;
void ListParameters(const ParamList &list, std::ostream &out);
} // namespace reviz
void PlantedUpwardCall(const reviz::ParamList &list, std::ostream &out) { reviz::ListParameters(list, out); }
