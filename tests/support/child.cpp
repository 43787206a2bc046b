/*
 * Runs a child program behind three pipes and reads its output under time limits. The constructor
 * merges the environment, spawns the program with pipe ends on descriptors 0 to 2 and keeps the
 * parent's ends, with the read ends non-blocking. readLine and stderrText poll and drain into
 * per-stream buffers, so text from one read stays buffered for later calls. wait checks on the
 * child without blocking, and once it has reaped the child the destructor no longer kills it;
 * otherwise the destructor sends SIGKILL and reaps before closing the descriptors.
 */
#include "support/child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::testing {

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds until `end`, clamped to zero so poll gets a time-out that returns at once rather
// than a negative one.
int msLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// Reads what is there now; false at end of stream.
bool drain(int fd, std::string& buf) {
  char tmp[65536];
  ssize_t n = ::read(fd, tmp, sizeof tmp);
  if (n > 0) buf.append(tmp, size_t(n));
  // EAGAIN and EINTR count as still open, since having nothing to read yet is not an end of
  // stream; a read of 0 or any other error gives false.
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}
}  // namespace

Child::Child(std::vector<std::string> argv, std::vector<std::string> env) {
  std::map<std::string, std::string> merged;
  std::vector<std::string> order;
  // Keys by the text before the first '='; a repeated name keeps its first place in `order` but
  // takes the later value, so PATH from environ overridden by "PATH=/x" stays in place and becomes
  // /x.
  auto addEnv = [&](const std::string& kv) {
    std::string name = kv.substr(0, kv.find('='));
    if (!merged.count(name)) order.push_back(name);
    merged[name] = kv;
  };
  for (char** e = environ; *e; e++) addEnv(*e);
  for (const auto& kv : env) addEnv(kv);
  std::vector<std::string> envStrings;
  for (const auto& n : order) envStrings.push_back(merged[n]);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int pin[2], pout[2], perr[2];
  // O_CLOEXEC keeps the parent's pipe ends out of spawned programs; the dup2 actions give the
  // child plain descriptors 0, 1 and 2, which do not carry the flag.
  if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
  posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
  // args[0] is used as a path as it stands; posix_spawn does not search PATH.
  int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  // With the child's ends closed above, the parent holds no write end of its own, so reading out_
  // or err_ reports end of stream once the child exits.
  in_ = pin[1];
  out_ = pout[0];
  err_ = perr[0];
  // Non-blocking reads let drain take what poll reported and return on EAGAIN instead of blocking.
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Reaping after the kill keeps the child from lingering as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    // Buffered lines are returned before any new read, so one read holding several lines serves
    // several calls.
    if (size_t nl = outBuf_.find('\n'); nl != std::string::npos) {
      std::string line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    // Time-out, poll error and end of stream all give nullopt; a partial line without a line feed
    // stays in outBuf_.
    if (poll(&p, 1, msLeft(end)) <= 0) return std::nullopt;
    if (!drain(out_, outBuf_)) return std::nullopt;
  }
}

std::string Child::stderrText(std::chrono::milliseconds settle) {
  auto end = Clock::now() + settle;
  for (;;) {
    pollfd p{err_, POLLIN, 0};
    // Reads until nothing arrives within the remaining settle time or the stream ends; errBuf_
    // accumulates, so each call returns all text so far, not just new text.
    if (poll(&p, 1, msLeft(end)) <= 0) break;
    if (!drain(err_, errBuf_)) break;
  }
  return errBuf_;
}

void Child::closeStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so this checks about every 5 ms until the limit.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Binds port 0 so the kernel picks a free port, reads the number back and closes the socket;
// another process may take the port before the test binds it.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace corvane::testing
