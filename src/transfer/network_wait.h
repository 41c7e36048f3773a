// Waiting out a lost network: the queue's one "Đang chờ mạng…" state.
#pragma once

#include "app/app.h"

namespace marovane {

enum class NetworkWait {
  Answers,   // the Drive host answers: the failure was not the network's
  CameBack,  // it did not, and now does again
  Stopped,   // the entry was asked to stop, or the program is stopping
};

// After a network failure (cause): asks the Drive host for anything. When
// it does not answer, the queue waits for the network (nothing new is
// claimed, the entry shows the wait, with the cause's detail for its
// tooltip) and asks again with back-off up to a minute, or at once on
// "Tiếp tục", until it answers, however long that takes.
NetworkWait waitOutNetwork(App& app, TransferItem& item, const Error& cause);

// The computer slept between these readings of the clocks: the wall clock
// moved on while the monotonic one stood still.
bool sleptBetween(App& app, Clock::WallTime wallBefore, Clock::MonoTime monoBefore);

}  // namespace marovane
