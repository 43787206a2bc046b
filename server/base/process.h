// Running another program: posix_spawn with pipes, an optional time limit that kills the
// child, and extra environment entries that override inherited ones.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace corvane {

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked up on PATH
  // "NAME=value" entries appended after this process's environment; where a name occurs twice
  // the later entry wins.
  std::vector<std::string> extraEnv;
  std::string dir;         // working folder; "" keeps ours
  std::string input;       // written to the child's standard input, which is then closed
  bool keepStderr = true;  // false: the child's standard error goes to /dev/null
  std::chrono::milliseconds timeout{0};  // zero: no limit
};

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or never started
  int signal = 0;     // the signal that ended the child, 0 when it exited
  std::string out;    // standard output
  std::string err;    // standard error (empty when not kept)
  bool timedOut = false;
};

// Runs the program to its end. The child starts in a process group of its own with default
// signal handling; a time-out kills that whole group, so helpers the child started die too.
// Standard input is /dev/null when `input` is empty. Standard output and error are read
// together, so a child that fills both pipes never blocks. The program named by a bare argv[0]
// is looked up along the PATH of the child's final environment. The result is there whenever
// the program started; a program that could not start is an error (kNotFound when it does not
// exist, kBadInput for an empty argv). Thread-safe.
Result<ProcessResult> runProcess(const ProcessSpec& spec);

// Like runProcess, but a non-zero exit, a kill or a time-out is an error too (kFailed /
// kTimeout, text: the first line of standard error or the exit status). Standard output of a
// failed run is lost; callers that need it use runProcess.
Result<std::string> runOutput(const ProcessSpec& spec);

// The first runnable regular file `name` inside the ":"-separated `folders`, or "". Empty and
// relative folders are skipped, so the answer never depends on the current folder.
std::string findProgram(const std::string& folders, const std::string& name);

}  // namespace corvane
