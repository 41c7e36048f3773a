// How a failed answer of Google is read: whether it may be repeated, how long
// to wait first, and the sentence the user reads. Decided by status and
// error.errors[].reason, never by the wording. Pure; any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

class HttpResponse;

struct DriveAnswer {
  int status = 0;
  std::string message;               // error.message, or the trimmed body text
  std::vector<std::string> reasons;  // error.errors[].reason
  std::string retryAfter;            // the Retry-After header, as sent
};

// The error.errors[].reason values of a Drive error document.
std::vector<std::string> errorDocReasons(const json& doc);
// Reads a failed response: status, Retry-After and at most `limit` bytes of
// its body. With wholeText, a body that is no Drive error document gives its
// trimmed text as the message. Does not close the response.
DriveAnswer readDriveAnswer(HttpResponse& resp, size_t limit, bool wholeText);
// The same from a decoded error document (null or other values give nothing).
void readErrorDocument(const json& doc, DriveAnswer& into);

bool hasReason(const DriveAnswer& a, const char* reason);
// The error for a failed answer: its status and reasons, which decide whether
// it may be repeated (Error::isTransient), and the given sentence.
Error answerError(const DriveAnswer& a, std::string message);
// The same with driveFailureText as the sentence.
Error answerError(const DriveAnswer& a);

// The user's sentence for the reasons people meet (storage full, download
// quota, rate limit, no permission, shared drive full, abusive file); "" for
// any other answer.
std::string reasonMessage(const DriveAnswer& a);
// reasonMessage, else "Google Drive báo lỗi %d: %s".
std::string driveFailureText(const DriveAnswer& a);

// The wait before repeating after `attempt` (1-based) failed: 1, 2, 4, 8 s
// and so on, plus jitterMs (0..999, so that many clients do not come back at
// once); a longer Retry-After in seconds is honoured, up to a minute.
std::chrono::milliseconds repeatDelay(int attempt, const std::string& retryAfter, int jitterMs);
// A random jitter in 0..999 ms.
int randomJitterMs();

}  // namespace marovane
