// A child program for process-level tests: started with pipes on all three standard streams,
// killed when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

class Child {
 public:
  // Starts argv with this process's environment plus `env` ("NAME=value", later wins).
  Child(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output without its line feed; nothing on end or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything the child wrote on standard error so far (waits briefly for more).
  std::string stderrText(std::chrono::milliseconds settle = std::chrono::milliseconds(100));
  void closeStdin();
  // The exit status once the child ended within `limit`; -2 for a signal, nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuf_, errBuf_;
  bool reaped_ = false;
};

// A free TCP port on 127.0.0.1 (bound, then released).
int freePort();

}  // namespace corvane::testing
