/*
 * Builds the kIO Error for a failed system call, keeping errno for callers.
 */
#include "base/error.h"

#include <cstring>

namespace corvane {

Error errnoError(std::string_view what, int err) {
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  return Error{Errc::kIO, std::move(text), err};
}

}  // namespace corvane
