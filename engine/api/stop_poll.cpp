// Connection of the engine's stop poll to the numerical library. The long loops of the
// numerical library ask a hook whether the host wants the run stopped; the engine answers
// through PollAbort. The numerical library does not offer its hook yet, so there is nothing to
// connect: when it does, ConnectStopPoll installs PollAbort there and nothing else changes.
#include "engine/api/stop_poll.h"

#include "engine/api/callbacks.h"

namespace qjeng {

void ConnectStopPoll() {}

} // namespace qjeng
