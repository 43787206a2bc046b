#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/strings.h"

extern char** environ;

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Both ends close on exec, so a pipe made for one child never leaks into another child that a
// second thread starts at the same moment; the dup2 onto 0/1/2 in the child clears the flag.
Status makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(errnoError("pipe", errno));
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return {};
}

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Our environment followed by `extra`, each name kept once at its first position with the value
// of its last occurrence, so the later entry wins whichever way the child's libc searches.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> at;
  auto add = [&](std::string entry) {
    std::string name(nameOf(entry));
    auto it = at.find(name);
    if (it != at.end()) {
      out[it->second] = std::move(entry);
    } else {
      at.emplace(std::move(name), out.size());
      out.push_back(std::move(entry));
    }
  };
  for (char** e = environ; e && *e; e++) add(*e);
  for (const auto& e : extra) add(e);
  return out;
}

std::string pathOf(const std::vector<std::string>& env) {
  for (const auto& e : env)
    if (nameOf(e) == "PATH") return e.substr(5);
  return "/usr/local/bin:/usr/bin:/bin";
}

bool isRunnable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Writing to a child that has already closed its input must not raise SIGPIPE in the server:
// block it on this thread for the write and swallow the one it may leave pending.
ssize_t writeNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t k = ::write(fd, data, n);
  int saved = errno;
  if (k < 0 && saved == EPIPE) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      struct timespec zero = {0, 0};
      while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return k;
}

// Spawn attributes: a fresh process group (so a time-out can kill the child's children too),
// default handling for every signal and an empty signal mask, whatever this process ignores or
// blocks.
class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  int setUp() {
    if (!ok_) return ENOMEM;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int rc = posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &none);
    return rc;
  }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child's pipes as seen from here, pumped until both output pipes end or the deadline
// passes. Returns false on a time-out.
struct Pump {
  Fd in, out, err;
  std::string_view input;
  ProcessResult* result;

  bool run(std::optional<Clock::time_point> deadline) {
    if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    char buf[65536];
    while (out || err) {
      pollfd fds[3];
      int n = 0, iOut = -1, iErr = -1, iIn = -1;
      if (out) iOut = n, fds[n++] = {out.get(), POLLIN, 0};
      if (err) iErr = n, fds[n++] = {err.get(), POLLIN, 0};
      if (in) iIn = n, fds[n++] = {in.get(), POLLOUT, 0};
      int wait = -1;
      if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return false;
        wait = int(std::min<int64_t>(left.count(), 1 << 30));
      }
      int r = ::poll(fds, nfds_t(n), wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        return true;  // cannot happen with valid descriptors; stop reading rather than spin
      }
      if (r == 0) continue;  // the deadline check above ends the loop
      auto drain = [&](int i, Fd& fd, std::string& sink) {
        if (i < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return;
        ssize_t k = ::read(fd.get(), buf, sizeof buf);
        if (k > 0) {
          sink.append(buf, size_t(k));
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
          fd.reset();
        }
      };
      drain(iOut, out, result->out);
      drain(iErr, err, result->err);
      if (iIn >= 0 && fds[iIn].revents) {
        if (fds[iIn].revents & POLLOUT) {
          ssize_t k = writeNoSigpipe(in.get(), input.data() + written, input.size() - written);
          if (k > 0) written += size_t(k);
          if (k < 0 && errno != EINTR && errno != EAGAIN) in.reset();  // child stopped reading
        } else {
          in.reset();
        }
        if (written == input.size()) in.reset();
      }
    }
    return true;
  }
};

// Waits, without reaping, until the child has exited or the deadline passes; false on the
// deadline. A child may close its output long before it ends.
bool exitsBefore(pid_t pid, Clock::time_point deadline) {
  Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (pidfd) {
      if (left.count() <= 0) return false;
      pollfd p{pidfd.get(), POLLIN, 0};
      int r = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1 << 30)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return true;  // let waitpid decide
      continue;
    }
    // Kernels without pidfd: look now and then.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR)
      return true;
    if (info.si_pid == pid) return true;
    if (left.count() <= 0) return false;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
  }
}

}  // namespace

std::string findProgram(const std::string& folders, const std::string& name) {
  if (name.empty()) return "";
  for (const auto& dir : split(folders, ':')) {
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (isRunnable(candidate)) return candidate;
  }
  return "";
}

Result<ProcessResult> runProcess(const ProcessSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty()) return fail(Errc::kBadInput, "no program to run");
  std::vector<std::string> env = mergedEnv(spec.extraEnv);
  const std::string& prog = spec.argv[0];
  std::string path = prog;
  if (prog.find('/') == std::string::npos) {
    path = findProgram(pathOf(env), prog);
    if (path.empty()) return fail(Errc::kNotFound, prog + ": not found");
  }

  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, devNull;
  devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull) return tl::unexpected(errnoError("/dev/null", errno));
  if (!spec.input.empty())
    if (auto s = makePipe(inRead, inWrite); !s) return tl::unexpected(s.error());
  if (auto s = makePipe(outRead, outWrite); !s) return tl::unexpected(s.error());
  if (spec.keepStderr)
    if (auto s = makePipe(errRead, errWrite); !s) return tl::unexpected(s.error());

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok()) return fail(Errc::kIO, "posix_spawn_file_actions_init failed");
  int rc = attr.setUp();
  auto* f = fa.get();
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(f, inRead ? inRead.get() : devNull.get(), 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(f, outWrite.get(), 1);
  if (rc == 0)
    rc = posix_spawn_file_actions_adddup2(f, errWrite ? errWrite.get() : devNull.get(), 2);
  // Descriptors that someone opened without close-on-exec stay out of the child as well.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(f, 3);
  if (rc == 0 && !spec.dir.empty()) rc = posix_spawn_file_actions_addchdir_np(f, spec.dir.c_str());
  if (rc != 0) return tl::unexpected(errnoError("posix_spawn setup", rc));

  std::vector<std::string> argvCopy = spec.argv;
  std::vector<char*> argv = cStrings(argvCopy);
  std::vector<char*> envp = cStrings(env);
  pid_t pid = -1;
  rc = posix_spawn(&pid, path.c_str(), fa.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) {
    Error e = errnoError(prog, rc);
    if (rc == ENOENT) e.code = Errc::kNotFound;
    return tl::unexpected(std::move(e));
  }

  // Our copies of the child's ends must go, or the output pipes never report their end.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  devNull.reset();

  ProcessResult result;
  Pump pump{std::move(inWrite), std::move(outRead), std::move(errRead), spec.input, &result};
  std::optional<Clock::time_point> deadline;
  if (spec.timeout.count() > 0) deadline = Clock::now() + spec.timeout;
  if (!pump.run(deadline) || (deadline && !exitsBefore(pid, *deadline))) {
    // The unreaped child keeps its group alive, so the group id cannot have been reused yet.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    result.timedOut = true;
  }
  pump.in.reset();
  pump.out.reset();
  pump.err.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(errnoError("waitpid", errno));
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

Result<std::string> runOutput(const ProcessSpec& spec) {
  auto r = runProcess(spec);
  if (!r) return tl::unexpected(r.error());
  const std::string& prog = spec.argv[0];
  if (r->timedOut) return fail(Errc::kTimeout, prog + ": time limit passed");
  if (r->exitCode == 0) return std::move(r->out);
  std::string_view firstLine = trim(r->err);
  firstLine = trim(firstLine.substr(0, firstLine.find('\n')));
  if (!firstLine.empty()) return fail(Errc::kFailed, std::string(firstLine));
  if (r->signal)
    return fail(Errc::kFailed, prog + ": killed by signal " + std::to_string(r->signal));
  return fail(Errc::kFailed, prog + ": exit status " + std::to_string(r->exitCode));
}

}  // namespace corvane
