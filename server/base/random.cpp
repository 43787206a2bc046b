/*
 * Fills n bytes from getrandom, looping since one call may return fewer bytes than asked.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t k = getrandom(out.data() + got, n - got, 0);
    if (k < 0) {
      // Interrupted calls retry; any other failure aborts.
      if (errno == EINTR) continue;
      std::abort();
    }
    got += size_t(k);
  }
  return out;
}

}  // namespace corvane
