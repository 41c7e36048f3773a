// Errors are values: a kind that callers branch on, and the finished
// Vietnamese sentence that the user reads. Nothing ever decides anything by
// looking at the sentence.
#pragma once

#include <string>
#include <utility>

namespace marovane {

enum class ErrorKind {
  None,
  Network,    // no answer, or an answer cut short: worth another attempt
  Http,       // a peer answered with an error status (see status() and reason())
  NotFound,   // the peer answered 404
  SignedOut,  // no usable sign-in: the user must connect again
  Cancelled,  // the user cancelled the entry (the one "Đã huỷ" error)
  LocalFile,  // the local file system refused
  BadInput,   // the request or an answer could not be understood
  Internal,   // anything else (a fault of this program, shutting down)
};

class Error {
 public:
  Error() = default;
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static Error none() { return {}; }
  static Error network(std::string message) { return {ErrorKind::Network, std::move(message)}; }
  static Error signedOut(std::string message) { return {ErrorKind::SignedOut, std::move(message)}; }
  static Error localFile(std::string message) { return {ErrorKind::LocalFile, std::move(message)}; }
  static Error badInput(std::string message) { return {ErrorKind::BadInput, std::move(message)}; }
  static Error internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }
  // An error status from a peer; 404 has its own kind. reason is Google's
  // machine-readable "reason" from the error body, when it gave one.
  static Error http(int status, std::string reason, std::string message) {
    Error e(status == 404 ? ErrorKind::NotFound : ErrorKind::Http, std::move(message));
    e.status_ = status;
    e.reason_ = std::move(reason);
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
  // The peer's status for Http and NotFound; 0 otherwise.
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // Another attempt may succeed: the network failed, or the server said it
  // was busy or failing (5xx, 429, 408, or a rate-limit reason on 403).
  bool isTransient() const {
    if (kind_ == ErrorKind::Network) return true;
    if (kind_ != ErrorKind::Http) return false;
    if (status_ >= 500 || status_ == 429 || status_ == 408) return true;
    return status_ == 403 && (reason_ == "rateLimitExceeded" || reason_ == "userRateLimitExceeded");
  }
  const std::string& message() const { return message_; }

 private:
  ErrorKind kind_ = ErrorKind::None;
  int status_ = 0;
  std::string reason_;
  std::string message_;
};

}  // namespace marovane
