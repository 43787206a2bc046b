#include "base/log.h"

#include <unistd.h>

#include <ctime>
#include <string>

namespace corvane {

void logLine(std::string_view text) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp;
  line.append(text);
  line.push_back('\n');
  // One write call: short lines to a pipe are never split, so concurrent lines stay whole.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace corvane
