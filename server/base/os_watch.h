// Change notifications for a folder and everything below it. On Linux this is inotify with one
// watch per folder: sub-folders are added as they appear and dropped as they go, and symbolic
// links are never followed.
//
// The contract the keeper relies on:
// - on change runs at least once after every batch of changes below the folder (files created,
//   written, removed, renamed, touched, folders made or removed). It carries no detail: the
//   keeper rescans to learn what changed.
// - on gone runs exactly once, when watching ends for good: the folder itself was removed or
//   moved away, the system's watch limit was reached while following a new sub-folder (on change
//   runs first, so the keeper's scan catches up and it falls back to polling), or stop() was
//   called. Nothing runs after on gone.
// - A full event queue (lost events) only runs on change; the watcher then re-walks the tree to
//   follow folders whose creation it missed, and keeps watching.
//
// Inside the folder's top-level ".git" only what moves refs is followed ("HEAD", "packed-refs"
// and everything under "refs/"), so that git's own index and object writes (including those of
// our scans and commits) do not wake the keeper for nothing.
//
// Threads: each watch runs one background task; both callbacks run on it, one at a time, and
// must not call stop() of their own watch (they may do anything else).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

struct WatchOptions {
  // Adds one inotify watch; the system call by default. Tests pass a stand-in that fails with
  // ENOSPC after a few folders to play a machine whose watch limit is reached. Same contract as
  // inotify_add_watch: the watch descriptor, or -1 with errno set.
  std::function<int(int fd, const char* path, uint32_t mask)> addWatch;
};

class TreeWatch {
 public:
  virtual ~TreeWatch() = default;
  // Ends the watch; on gone runs on the watch's task soon after (unless it already has).
  // Thread-safe; later calls do nothing.
  virtual void stop() = 0;
};

// Starts watching `folder` (which must be a folder). None when it could not start: the folder
// is missing or no folder, inotify is unavailable, or the watch limit was reached before the
// whole tree was followed (the caller then polls instead). Started, the watch runs until
// on gone; dropping the returned handle does not stop it.
std::shared_ptr<TreeWatch> watchTree(const std::string& folder, std::function<void()> onChange,
                                     std::function<void()> onGone, WatchOptions options = {});

}  // namespace corvane
