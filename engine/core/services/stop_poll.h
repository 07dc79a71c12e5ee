// Connects PollAbort to the numerical library's stop-poll hook for the span of an export.
#pragma once

namespace qjeng {

void ConnectStopPoll();

} // namespace qjeng
