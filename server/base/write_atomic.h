// Replacing a file as a whole or not at all: write a temporary file beside the target, make it
// durable, then rename it over the target.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "base/os_files.h"

namespace corvane {

// Replaces the file at `rel` inside `root` with the whole of `in`:
//  - the parent folders of rel are created first (0755; a failure there shows up later);
//  - the bytes go to a new ".plim-put-" + 8 hex digits file in the same folder, which is
//    fsynced, given its mode, closed and renamed over the target; the folder is fsynced after;
//  - a target that already exists keeps its permission bits; `newMode` applies to new files;
//  - a target that is a symbolic link is written through to the file it names when that lies
//    inside the root (resolved beneath it); a link that leads outside fails with EXDEV.
// Failure: the error of creating the temporary file as it is (kIO with sysErr; EXDEV/ENOENT
// when the target cannot be reached inside the root); any later failure (reading `in`,
// write, fsync, chmod, close, rename) is Errc::kCouldNotKeep, text "could not keep", after
// the temporary file was removed. The old content is untouched on every failure.
// Concurrent writers of one path each use their own temporary file; the last rename wins.
Status writeAtomicIn(const ConfinedDir& root, std::string_view rel, Reader& in, mode_t newMode);

// The same for an ordinary path: creates the parent folder (0755), follows a final symbolic
// link to its target, and writes there. `mode` applies when the file is new.
Status writeAtomic(const std::string& dest, Reader& in, mode_t mode);

}  // namespace corvane
