// Failures of the platform's readers, writers and devices, carried as values.
// The runtime turns each one into a numbered runtime error in one place
// (Runtime::Raise); nothing below the runtime knows the error numbers.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace pomurino {

enum class FailureKind {
  kFileNotFound,       // the file or its folder does not exist, or cannot be opened
  kNotAnImage,         // not a bitmap/JPEG file, or its sizes and offsets do not fit the file
  kUnsupportedKind,    // a valid picture of a kind the readers do not take (12-bit JPEG)
  kTooLarge,           // an image over the pixel limit
  kOutOfMemory,        // an allocation failed
  kCannotCreate,       // the target file cannot be created
  kWriteFailed,        // writing or renaming the target failed
  kBadArgument,        // a value the operation cannot take
  kDeviceFailure,      // the printer or another device refused
  kDeviceOutOfMemory,  // the print system ran out of memory
  kOverflow,           // a number too large for its type
  kPartMissing,        // a plug-in of the program is not installed (message: its file)
  kPartNotTrusted,     // a plug-in others could have changed, not loaded (message: its file)
};

struct Failure {
  FailureKind kind;
  const char* message;  // a static text for logs and the runtime's own reports
};

// Success, or the reason for failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(failure) {}  // NOLINT: implicit on purpose
  static Status Ok() { return {}; }
  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const {
    assert(failure_ && "failure() asked of a successful status");
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Failure failure) : state_(failure) {}   // NOLINT: implicit on purpose
  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() & {
    assert(ok() && "value() asked of a failed result");
    return std::get<T>(state_);
  }
  T&& value() && {
    assert(ok() && "value() asked of a failed result");
    return std::get<T>(std::move(state_));
  }
  const Failure& failure() const {
    assert(!ok() && "failure() asked of a successful result");
    return std::get<Failure>(state_);
  }
  Status status() const { return ok() ? Status::Ok() : Status(failure()); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace pomurino
