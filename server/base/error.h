// Errors travel beside results as values; no exception crosses a subsystem boundary.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace corvane {

// What kind of failure an Error is. Callers branch on the code, never on the text.
enum class Errc {
  kNoSuchPath = 1,  // the shared store refusal: nothing there, or the store will not do it
  kCouldNotKeep,    // an atomic write did not land
  kIO,              // any other operating-system failure
  kTimeout,         // a time limit ran out
  kCancelled,       // the caller gave up
  kBadInput,        // input that could not be understood
  kNotFound,        // a program or resource that is not on this machine
  kFailed,          // a child process or peer answered with failure
};

struct Error {
  Errc code = Errc::kFailed;
  std::string message;
  int sysErr = 0;  // errno of a failed system call, 0 otherwise

  bool is(Errc c) const { return code == c; }
};

template <typename T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(Errc code, std::string message) {
  return tl::unexpected<Error>(Error{code, std::move(message)});
}

// The one shared refusal of every store: text "no such path", told apart by its code.
inline const Error& errNoSuchPath() {
  static const Error e{Errc::kNoSuchPath, "no such path"};
  return e;
}
inline tl::unexpected<Error> noSuchPath() { return tl::unexpected<Error>(errNoSuchPath()); }
inline bool isNoSuchPath(const Error& e) { return e.code == Errc::kNoSuchPath; }

// An Error for a failed system call: code kIO, text `what` + ": " + strerror(err), sysErr err.
Error errnoError(std::string_view what, int err);

}  // namespace corvane
