// The attempt loop both directions share: back-off between transient
// failures, the retry notice, and the entry ended with the last error.
#pragma once

#include <functional>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// Waits min(2^attempt, 16) s on app.clock in 200 ms steps; false when the
// entry's cancellation was requested meanwhile. Ends early (true) when the
// App is going away.
bool backoff(App& app, TransferItem& item, int attempt);

// Ends an entry that failed with err: held when the failure is one that
// waits (an ended sign-in until a new one; Google's daily upload limit or
// a file's daily download quota for an hour), else failed.
void endRun(App& app, TransferItem& item, const Error& err);
// Ends an entry whose run was asked to stop: cancelled, after cleanup (its
// work files go), or held by the user (they stay).
void endStopped(App& app, TransferItem& item, const std::function<void()>& cleanup);

// The attempt loop shared by both directions: at most six attempts with
// back-off between transient failures (Error::isTransient); the retry
// notice is shown during each wait. A lost network and a computer that
// slept are waited out without counting. `cleanup` runs when the entry ends
// cancelled (a download deletes its part file); an entry the user paused
// keeps its work. Returns none when an attempt succeeded (the caller ends
// the entry), else the error the entry has already been ended (or held)
// with.
Error runAttempts(App& app, TransferItem& item, const std::function<Error()>& attempt,
                  const std::function<void()>& cleanup);

}  // namespace marovane
