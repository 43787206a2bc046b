// Randomness from the system's cryptographically secure source.
#pragma once

#include <string>

namespace corvane {

// n random bytes from getrandom(2). Aborts the process if the kernel cannot supply them,
// since every caller (ids, secrets, temporary names) would otherwise be guessable.
std::string randomBytes(size_t n);

}  // namespace corvane
