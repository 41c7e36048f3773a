// Errors are values: a kind that callers may branch on, and the finished
// Vietnamese sentence that the user reads.
#pragma once

#include <string>
#include <utility>

namespace marovane {

enum class ErrorKind {
  None,
  Network,    // the HTTP client could not complete a request or read its body
  Cancelled,  // the user cancelled the entry (the one "Đã huỷ" error)
  Other,
};

class Error {
 public:
  Error() = default;
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static Error none() { return {}; }
  static Error other(std::string message) { return {ErrorKind::Other, std::move(message)}; }
  static Error network(std::string message) { return {ErrorKind::Network, std::move(message)}; }
  // The single cancellation error; recognised by its kind.
  static Error cancelled() { return {ErrorKind::Cancelled, "Đã huỷ"}; }

  bool ok() const { return kind_ == ErrorKind::None; }
  explicit operator bool() const { return !ok(); }  // true when there is an error
  ErrorKind kind() const { return kind_; }
  bool isNetwork() const { return kind_ == ErrorKind::Network; }
  bool isCancelled() const { return kind_ == ErrorKind::Cancelled; }
  const std::string& message() const { return message_; }
  // Technical detail for the log and a tooltip (a library's own wording);
  // never the text a user reads first.
  const std::string& detail() const { return detail_; }
  Error withDetail(std::string detail) const {
    Error e = *this;
    e.detail_ = std::move(detail);
    return e;
  }

 private:
  ErrorKind kind_ = ErrorKind::None;
  std::string message_;
  std::string detail_;
};

}  // namespace marovane
