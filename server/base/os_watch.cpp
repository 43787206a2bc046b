#include "base/os_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "base/task.h"

namespace corvane {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

bool under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// Which folders (relative to the watched one) get a watch: everything except the inside of
// the top-level ".git", of which only the folder itself and its refs are followed.
bool follows(const std::string& rel) {
  if (rel == ".git") return true;
  if (under(rel, ".git")) return under(rel, ".git/refs");
  return true;
}

// Whether an event about `name` inside the folder `rel` stands for a change worth a scan.
bool counts(const std::string& rel, const char* name) {
  if (rel != ".git") return true;
  std::string n = name;
  return n == "HEAD" || n == "packed-refs" || n == "refs";
}

enum class Added { kOk, kSkipped, kLimit };

class Watch : public TreeWatch, public std::enable_shared_from_this<Watch> {
 public:
  Watch(std::string root, int ifd, int efd, std::function<void()> onChange,
        std::function<void()> onGone, WatchOptions options)
      : root_(std::move(root)),
        ifd_(ifd),
        efd_(efd),
        onChange_(std::move(onChange)),
        onGone_(std::move(onGone)),
        addWatch_(std::move(options.addWatch)) {
    if (!addWatch_)
      addWatch_ = [](int fd, const char* p, uint32_t m) { return ::inotify_add_watch(fd, p, m); };
  }
  ~Watch() override {
    ::close(ifd_);
    ::close(efd_);
  }

  void stop() override {
    std::lock_guard lk(mu_);
    if (ended_) return;
    uint64_t one = 1;
    (void)!::write(efd_, &one, sizeof one);
  }

  // Follows `rel` and every folder below it that is followed. The folder's watch is added
  // before it is listed, so a sub-folder made in between shows up either way.
  Added addTree(const std::string& rel) {
    std::string full = rel.empty() ? root_ : root_ + "/" + rel;
    int wd = addWatch_(ifd_, full.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOSPC || errno == ENOMEM) return Added::kLimit;
      return Added::kSkipped;  // gone meanwhile, not a folder, or not ours to read
    }
    if (rel.empty()) rootWd_ = wd;
    pathOf_[wd] = rel;
    DIR* d = ::opendir(full.c_str());
    if (!d) return Added::kOk;
    std::vector<std::string> subs;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        dir =
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (dir && follows(join(rel, name))) subs.push_back(join(rel, name));
    }
    ::closedir(d);
    for (const auto& s : subs) {
      if (addTree(s) == Added::kLimit) return Added::kLimit;
    }
    return Added::kOk;
  }

  // Stops following `rel` and everything below it (it was moved; where to is its own event).
  void dropTree(const std::string& rel) {
    for (auto it = pathOf_.begin(); it != pathOf_.end();) {
      if (it->first != rootWd_ && under(it->second, rel)) {
        ::inotify_rm_watch(ifd_, it->first);
        it = pathOf_.erase(it);
      } else {
        ++it;
      }
    }
  }

  static constexpr std::chrono::milliseconds kSettleQuiet{5};
  static constexpr std::chrono::milliseconds kSettleMost{50};

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{ifd_, POLLIN, 0}, {efd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;  // stop()
      bool changed = false, overflow = false, gone = false, limit = false;
      // One write of a file arrives as several events (create, modify, close) that may straddle
      // reads; a short settle time folds them into one report, so the keeper is not poked again
      // while it already scans for the first and then made to wait before its next scan.
      auto settleEnd = std::chrono::steady_clock::now() + kSettleMost;
      for (;;) {
        ssize_t n = ::read(ifd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (!changed || std::chrono::steady_clock::now() >= settleEnd) break;
          pollfd more{ifd_, POLLIN, 0};
          if (::poll(&more, 1, int(kSettleQuiet.count())) <= 0) break;
          continue;
        }
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          p += sizeof(inotify_event) + ev->len;
          switch (handle(*ev)) {
            case Outcome::kNothing:
              break;
            case Outcome::kChanged:
              changed = true;
              break;
            case Outcome::kOverflow:
              overflow = true;
              break;
            case Outcome::kGone:
              gone = true;
              break;
            case Outcome::kLimit:
              limit = true;
              break;
          }
        }
      }
      if (gone) break;
      if (overflow) {
        // Events were lost, among them perhaps the creation of folders: follow them now.
        changed = true;
        if (addTree("") == Added::kLimit) limit = true;
      }
      if (changed || limit) onChange_();
      if (limit) break;  // part of the tree is unwatched: the keeper polls from here on
    }
    {
      std::lock_guard lk(mu_);
      ended_ = true;
    }
    onGone_();
  }

 private:
  enum class Outcome { kNothing, kChanged, kOverflow, kGone, kLimit };

  Outcome handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) return Outcome::kOverflow;
    auto it = pathOf_.find(ev.wd);
    if (it == pathOf_.end()) return Outcome::kNothing;  // a watch dropped in this batch
    const std::string rel = it->second;
    if (ev.wd == rootWd_ && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)))
      return Outcome::kGone;
    if (ev.mask & IN_IGNORED) {
      pathOf_.erase(it);
      return Outcome::kNothing;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return Outcome::kNothing;  // seen by the parent
    const char* name = ev.len ? ev.name : "";
    if (!counts(rel, name)) return Outcome::kNothing;
    if (ev.mask & IN_ISDIR) {
      std::string child = join(rel, name);
      if (ev.mask & IN_MOVED_FROM) dropTree(child);
      if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && follows(child) &&
          addTree(child) == Added::kLimit)
        return Outcome::kLimit;
    }
    return Outcome::kChanged;
  }

  const std::string root_;
  const int ifd_;
  const int efd_;
  std::function<void()> onChange_;
  std::function<void()> onGone_;
  std::function<int(int, const char*, uint32_t)> addWatch_;
  int rootWd_ = -1;
  std::map<int, std::string> pathOf_;  // watch -> folder relative to root_ ("" for root_)
  std::mutex mu_;                      // guards ended_ against stop()
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<TreeWatch> watchTree(const std::string& folder, std::function<void()> onChange,
                                     std::function<void()> onGone, WatchOptions options) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ifd < 0) return nullptr;
  int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (efd < 0) {
    ::close(ifd);
    return nullptr;
  }
  auto w = std::make_shared<Watch>(root, ifd, efd, std::move(onChange), std::move(onGone),
                                   std::move(options));
  // Both a missing root and a limit reached on the way mean "not watched": the caller polls.
  if (w->addTree("") != Added::kOk) return nullptr;
  spawnTask([w] { w->run(); });
  return w;
}

}  // namespace corvane
