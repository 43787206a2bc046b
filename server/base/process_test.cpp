#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/strings.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

ProcessSpec cmd(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  return spec;
}
ProcessSpec sh(const std::string& script) { return cmd({"sh", "-c", script}); }

TEST(Process, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int exitCode;
    int signal;
  } cases[] = {
      {"true", 0, 0},
      {"exit 7", 7, 0},
      {"kill -TERM $$", -1, SIGTERM},
  };
  for (const auto& c : cases) {
    auto r = runProcess(sh(c.script));
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->exitCode, c.exitCode) << c.script;
    EXPECT_EQ(r->signal, c.signal) << c.script;
    EXPECT_FALSE(r->timedOut);
  }
}

TEST(Process, MissingProgramIsNotFound) {
  for (const char* prog : {"corvane-no-such-program", "/nonexistent/corvane-x"}) {
    auto r = runProcess(cmd({prog}));
    ASSERT_FALSE(r) << prog;
    EXPECT_EQ(r.error().code, Errc::kNotFound) << prog;
  }
  EXPECT_EQ(runProcess(ProcessSpec{}).error().code, Errc::kBadInput);
}

// The child writes megabytes of standard error before it reads any input and then echoes
// megabytes of input: a runner that writes, then reads stdout, then stderr would block forever.
TEST(Process, LargeStreamsBothWaysWithoutDeadlock) {
  std::string input;
  for (int i = 0; input.size() < (6u << 20); i++) input += "line " + std::to_string(i) + "\n";
  ProcessSpec spec = sh("head -c 5000000 /dev/zero >&2; cat; head -c 3000000 /dev/zero >&2");
  spec.input = input;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0);
  EXPECT_EQ(r->err.size(), 8000000u);
  EXPECT_TRUE(r->out == input) << "output of " << r->out.size() << " bytes differs";
}

// Runs from many threads at once: a pipe end leaking into a sibling child would keep a "cat"
// waiting for the end of its input forever.
TEST(Process, ConcurrentRunsKeepTheirPipesApart) {
  std::vector<std::thread> threads;
  std::vector<std::string> outs(8);
  for (size_t i = 0; i < outs.size(); i++) {
    threads.emplace_back([i, &outs] {
      ProcessSpec spec = cmd({"cat"});
      spec.input = std::string(200000 + i, char('a' + i));
      spec.timeout = 60s;  // a hang fails the test instead of stalling it
      auto r = runProcess(spec);
      if (r && !r->timedOut) outs[i] = r->out;
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outs.size(); i++)
    EXPECT_EQ(outs[i], std::string(200000 + i, char('a' + i))) << "run " << i;
}

TEST(Process, StderrDiscardedWhenAsked) {
  ProcessSpec spec = sh("echo out; echo err >&2");
  spec.keepStderr = false;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "");
}

TEST(Process, StdinIsEmptyWithoutInput) {
  auto r = runProcess(sh("wc -c"));
  ASSERT_TRUE(r);
  EXPECT_EQ(trim(r->out), "0");
}

// A child that exits without reading its input must not take this process down with SIGPIPE.
TEST(Process, InputIgnoredByChild) {
  ProcessSpec spec = sh("exit 3");
  spec.input = std::string(4u << 20, 'x');
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 3);
}

TEST(Process, TimeoutKills) {
  ProcessSpec spec = cmd({"sleep", "30"});
  spec.timeout = 200ms;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timedOut);
  EXPECT_EQ(r->exitCode, -1);
  EXPECT_EQ(r->signal, SIGKILL);
}

// A child that closes its output but keeps running still meets the limit.
TEST(Process, TimeoutAfterOutputClosed) {
  ProcessSpec spec = sh("exec >/dev/null 2>&1; sleep 30");
  spec.timeout = 200ms;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timedOut);
}

bool goneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(Process, TimeoutKillsGrandchildren) {
  ProcessSpec spec = sh("sleep 30 & echo $!; wait");
  // Long enough for the shell to print the pid even on a loaded machine.
  spec.timeout = 2s;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timedOut);
  ASSERT_FALSE(trim(r->out).empty());
  pid_t grandchild = std::stoi(std::string(trim(r->out)));
  // SIGKILL is delivered at once but the kernel needs a moment to finish the process off.
  for (int i = 0; i < 500 && !goneOrZombie(grandchild); i++) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(goneOrZombie(grandchild));
}

TEST(Process, LaterEnvironmentEntriesWin) {
  ::setenv("CORVANE_PROCESS_T1", "parent", 1);
  ProcessSpec spec = cmd({"env"});
  spec.extraEnv = {"CORVANE_PROCESS_T1=child", "CORVANE_PROCESS_T2=one", "CORVANE_PROCESS_T2=two"};
  auto r = runProcess(spec);
  ::unsetenv("CORVANE_PROCESS_T1");
  ASSERT_TRUE(r);
  std::vector<std::string> ours;
  for (const auto& line : split(r->out, '\n'))
    if (line.rfind("CORVANE_PROCESS_", 0) == 0) ours.push_back(line);
  EXPECT_EQ(ours, (std::vector<std::string>{"CORVANE_PROCESS_T1=child", "CORVANE_PROCESS_T2=two"}));
}

TEST(Process, ProgramFoundOnOverriddenPath) {
  auto dir = std::filesystem::temp_directory_path() / ("corvane-proc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "corvane-hello");
    f << "#!/bin/sh\necho hello from $PWD\n";
  }
  ::chmod((dir / "corvane-hello").c_str(), 0755);
  ProcessSpec spec = cmd({"corvane-hello"});
  spec.extraEnv = {"PATH=" + dir.string() + ":/usr/bin:/bin"};
  spec.dir = dir.string();
  auto r = runProcess(spec);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "hello from " + dir.string() + "\n");

  EXPECT_EQ(findProgram("relative:" + dir.string(), "corvane-hello"),
            (dir / "corvane-hello").string());
  EXPECT_EQ(findProgram(".:" + dir.string() + "/sub", "corvane-hello"), "");
  EXPECT_EQ(findProgram(dir.string(), "missing"), "");
  std::filesystem::remove_all(dir);
}

TEST(Process, RunOutputReportsFailure) {
  EXPECT_EQ(runOutput(sh("printf 'a b'")).value(), "a b");

  auto failed = runOutput(sh("echo partial; echo 'first problem' >&2; echo more >&2; exit 2"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, Errc::kFailed);
  EXPECT_EQ(failed.error().message, "first problem");

  auto silent = runOutput(sh("exit 4"));
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().message.find("4"), std::string::npos);

  ProcessSpec slow = cmd({"sleep", "30"});
  slow.timeout = 200ms;
  EXPECT_EQ(runOutput(slow).error().code, Errc::kTimeout);
}

}  // namespace
}  // namespace corvane
