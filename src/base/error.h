// Errors are values: a kind that callers branch on, and the finished
// Vietnamese sentence that the user reads. Nothing ever decides anything by
// looking at the sentence.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marovane {

enum class ErrorKind {
  None,
  Network,    // no answer, or an answer cut short: worth another attempt
  Http,       // a peer answered with an error status (see status() and hasReason())
  NotFound,   // the peer answered 404
  SignedOut,  // no usable sign-in: the user must connect again
  Cancelled,  // the user cancelled the entry (the one "Đã huỷ" error)
  LocalFile,  // the local file system refused
  BadInput,   // the request or an answer could not be understood
  Refused,    // not allowed (an owner turned downloading off)
  NameTaken,  // a file already has the name (a move that must not replace)
  Internal,   // anything else (a fault of this program, shutting down)
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static Error none() { return {}; }
  static Error network(std::string message) { return {ErrorKind::Network, std::move(message)}; }
  static Error signedOut(std::string message) { return {ErrorKind::SignedOut, std::move(message)}; }
  static Error localFile(std::string message) { return {ErrorKind::LocalFile, std::move(message)}; }
  static Error badInput(std::string message) { return {ErrorKind::BadInput, std::move(message)}; }
  static Error internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }
  static Error refused(std::string message) { return {ErrorKind::Refused, std::move(message)}; }
  static Error nameTaken(std::string message) { return {ErrorKind::NameTaken, std::move(message)}; }
  // An error status from a peer; 404 has its own kind. reasons are Google's
  // machine-readable error.errors[].reason values, when it gave them.
  static Error http(int status, std::vector<std::string> reasons, std::string message) {
    Error e(status == 404 ? ErrorKind::NotFound : ErrorKind::Http, std::move(message));
    e.status_ = status;
    e.reasons_ = std::move(reasons);
    return e;
  }
  // The single cancellation error; recognised by its kind.
  static Error cancelled() { return {ErrorKind::Cancelled, "Đã huỷ"}; }

  bool ok() const { return kind_ == ErrorKind::None; }
  explicit operator bool() const { return !ok(); }  // true when there is an error
  ErrorKind kind() const { return kind_; }
  bool isNetwork() const { return kind_ == ErrorKind::Network; }
  bool isCancelled() const { return kind_ == ErrorKind::Cancelled; }
  bool isNotFound() const { return kind_ == ErrorKind::NotFound; }
  bool isSignedOut() const { return kind_ == ErrorKind::SignedOut; }
  bool isNameTaken() const { return kind_ == ErrorKind::NameTaken; }
  // The peer's status for Http and NotFound; 0 otherwise.
  int status() const { return status_; }
  bool hasReason(std::string_view reason) const {
    return std::find(reasons_.begin(), reasons_.end(), reason) != reasons_.end();
  }
  // Google asks to slow down: 429, or 403 with a rate-limit reason (a reason
  // counts only with 403).
  bool isRateLimit() const {
    if (kind_ != ErrorKind::Http) return false;
    return status_ == 429 || (status_ == 403 && (hasReason("rateLimitExceeded") || hasReason("userRateLimitExceeded")));
  }
  // Another attempt may succeed: the network failed, Google asked to slow
  // down, or it failed in passing (500, 502, 503, 504).
  bool isTransient() const {
    if (kind_ == ErrorKind::Network || isRateLimit()) return true;
    return kind_ == ErrorKind::Http && (status_ == 500 || status_ == 502 || status_ == 503 || status_ == 504);
  }
  const std::string& message() const { return message_; }
  // Technical detail for the log and a tooltip (a library's own wording);
  // never the text a user reads first.
  const std::string& detail() const { return detail_; }
  // The same error told in other words (kind, status and reasons kept).
  Error withMessage(std::string message) const {
    Error e = *this;
    e.message_ = std::move(message);
    return e;
  }
  Error withDetail(std::string detail) const {
    Error e = *this;
    e.detail_ = std::move(detail);
    return e;
  }

 private:
  ErrorKind kind_ = ErrorKind::None;
  int status_ = 0;
  std::vector<std::string> reasons_;
  std::string message_;
  std::string detail_;
};

}  // namespace marovane
