/*
 * Turns a failed HTTP answer from Google Drive into a status, a list of reasons and a sentence for
 * the user, and works out how long to wait before a repeat. The response is read into a
 * DriveAnswer first; the error and its sentence are then derived from that alone. Known reasons
 * pick the sentence, and the status with the server's message is the fallback.
 */
#include "drive/drive_answer.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "base/text.h"
#include "drive/drive.h"
#include "net/http_client.h"

namespace marovane {
namespace {

constexpr auto kMaxRetryAfter = std::chrono::seconds(60);

}  // namespace

std::vector<std::string> errorDocReasons(const json& doc) {
  std::vector<std::string> out;
  // On a const document operator[] needs the key to exist, so contains has to be tested first.
  if (!doc.is_object() || !doc.contains("error") || !doc["error"].is_object()) return out;
  auto errors = doc["error"].find("errors");
  if (errors == doc["error"].end() || !errors->is_array()) return out;
  for (const json& e : *errors)
    if (std::string r = jsonText(e, "reason"); !r.empty()) out.push_back(std::move(r));
  return out;
}

void readErrorDocument(const json& doc, DriveAnswer& into) {
  if (!doc.is_object()) return;
  auto err = doc.find("error");
  if (err == doc.end() || !err->is_object()) return;
  into.message = jsonText(*err, "message");
  into.reasons = errorDocReasons(doc);
}

DriveAnswer readDriveAnswer(HttpResponse& resp, size_t limit, bool wholeText) {
  DriveAnswer a;
  a.status = resp.status();
  a.retryAfter = resp.header("Retry-After");
  std::string text;
  (void)resp.readAll(text, limit);  // a body cut short still says what it can
  // With exceptions off, text that does not parse gives a discarded value, which is no object, so
  // message and reasons stay empty.
  readErrorDocument(json::parse(text, nullptr, false), a);
  if (a.message.empty() && wholeText) a.message = std::string(trimSpace(text));
  return a;
}

bool hasReason(const DriveAnswer& a, const char* reason) {
  return std::find(a.reasons.begin(), a.reasons.end(), reason) != a.reasons.end();
}

Error answerError(const DriveAnswer& a, std::string message) {
  return Error::http(a.status, a.reasons, std::move(message));
}

Error answerError(const DriveAnswer& a) { return answerError(a, driveFailureText(a)); }

std::string reasonMessage(const DriveAnswer& a) {
  // The first match wins: an answer carrying several reasons gets the sentence of the earliest
  // test that fits.
  if (hasReason(a, "storageQuotaExceeded"))
    return "Google Drive đã hết dung lượng lưu trữ. Hãy giải phóng bớt dung lượng hoặc mua thêm rồi thử lại.";
  if (hasReason(a, "downloadQuotaExceeded"))
    return "Tệp này đã vượt hạn mức tải xuống của Google Drive. Vui lòng thử lại sau (thường sau 24 giờ).";
  if (answerError(a, {}).isRateLimit())
    return "Google Drive đang giới hạn số yêu cầu; đã thử lại nhiều lần vẫn chưa được. "
           "Vui lòng thử lại sau ít phút.";
  if (hasReason(a, "insufficientFilePermissions"))
    return "Bạn không có quyền thực hiện thao tác này với tệp trên Google Drive.";
  if (hasReason(a, "teamDriveFileLimitExceeded") || hasReason(a, "numChildrenInNonRootLimitExceeded"))
    return "Bộ nhớ dùng chung hoặc thư mục đích đã đạt giới hạn số tệp của Google Drive.";
  if (hasReason(a, "cannotDownloadAbusiveFile"))
    return "Google Drive chặn tải tệp này vì đã gắn cờ phần mềm độc hại hoặc thư rác.";
  return {};
}

std::string driveFailureText(const DriveAnswer& a) {
  std::string text = reasonMessage(a);
  if (!text.empty()) return text;
  return "Google Drive báo lỗi " + std::to_string(a.status) + ": " + a.message;
}

std::chrono::milliseconds repeatDelay(int attempt, const std::string& retryAfter, int jitterMs) {
  // The clamp keeps the shift in range: attempt 3 gives 4 s, and from attempt 11 on it stays at
  // 1024 s.
  std::chrono::milliseconds wait = std::chrono::seconds(int64_t{1} << std::clamp(attempt - 1, 0, 10));
  wait += std::chrono::milliseconds(std::clamp(jitterMs, 0, 999));
  // Only the delta-seconds form; an HTTP date falls back to the back-off.
  if (!retryAfter.empty() && retryAfter.find_first_not_of("0123456789") == std::string::npos &&
      retryAfter.size() <= 6) {
    // At most six digits reach atoi, so the value fits an int. With attempt 3 and jitter 250 the
    // wait is 4250 ms; a header of "30" raises it to 30 s, "120" to 60 s, and "2" leaves it alone.
    auto asked = std::min<std::chrono::milliseconds>(std::chrono::seconds(std::atoi(retryAfter.c_str())),
                                                     kMaxRetryAfter);
    wait = std::max(wait, asked);
  }
  return wait;
}

int randomJitterMs() {
  // One generator per thread, so concurrent callers need no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 999)(gen);
}

}  // namespace marovane
