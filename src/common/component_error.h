#pragma once

#include <stdexcept>
#include <string>

namespace tamberlo {

// Error numbers that more than one place raises or tests. A component raises its own numbers
// besides these; only numbers are ever inspected, never texts.
namespace errnum {
inline constexpr int kNone = 0;
inline constexpr int kOverflow = 6;  // a value does not fit its integer type
inline constexpr int kFileNotFound = 53;
inline constexpr int kPermissionDenied = 70;       // device busy or access refused: worth one retry
inline constexpr int kPathFileAccess = 75;         // a file cannot be written or removed
inline constexpr int kInvalidPropertyValue = 380;  // a property refused the value written to it
inline constexpr int kUnsupportedProperty = 394;   // a property that cannot be read
inline constexpr int kOperationFailed = 1000;      // an operation of the platform failed
}  // namespace errnum

// The one way a component call fails: it raises an error that carries a number.
class ComponentError : public std::runtime_error {
 public:
  explicit ComponentError(int number);
  ComponentError(int number, const char* what);
  ComponentError(int number, const std::string& what);
  int Number() const noexcept { return number_; }

 private:
  int number_;
};

// A stretch of steps run with errors ignored. A failing step is abandoned, its number becomes
// the last error and the next step runs; a later successful step keeps that number. Entering
// the stretch (constructing it) and Clear() reset it.
class ErrorsIgnored {
 public:
  ErrorsIgnored() = default;
  ErrorsIgnored(const ErrorsIgnored&) = delete;
  ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

  // Runs one step; true when it completed without error.
  template <class Step>
  bool Run(Step&& step) {
    try {
      step();
      return true;
    } catch (const ComponentError& e) {
      last_error_ = e.Number();
      return false;
    }
  }

  int LastError() const noexcept { return last_error_; }
  void Clear() noexcept { last_error_ = errnum::kNone; }

 private:
  int last_error_ = errnum::kNone;
};

// Runs a step whose failure may come from beyond the components (a library's own exception, an
// allocation failure): any failure leaves it as a ComponentError, with `number` when it was not
// one already.
template <class Step>
void AsComponentError(int number, Step&& step) {
  try {
    step();
  } catch (const ComponentError&) {
    throw;
  } catch (...) {
    throw ComponentError(number);
  }
}

// As above, with `reason` as the words of the error a failure from beyond the components becomes.
template <class Step>
void AsComponentError(int number, const char* reason, Step&& step) {
  try {
    step();
  } catch (const ComponentError&) {
    throw;
  } catch (...) {
    throw ComponentError(number, reason);
  }
}

// Runs one step with errors ignored, for the many places that want nothing but that.
template <class Step>
bool IgnoringErrors(Step&& step) {
  ErrorsIgnored stretch;
  return stretch.Run(static_cast<Step&&>(step));
}

}  // namespace tamberlo
