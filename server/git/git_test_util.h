// Test helpers: a private HOME so the user's git configuration never leaks into a test, and
// real repositories in temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"

namespace corvane::testing_git {

namespace fs = std::filesystem;

inline fs::path makeTempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return fs::path(pattern);
}

// Points HOME at a fresh folder whose .gitconfig names a committer and the branch "main", and
// keeps the system configuration and any ask-pass program out.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = makeTempDir("corvane-sync-home-");
    std::ofstream(home_ / ".gitconfig") << "[user]\n\tname = Test\n\temail = test@example.com\n"
                                           "[init]\n\tdefaultBranch = main\n";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_ASKPASS", "", 1);
    ::unsetenv("SSH_ASKPASS");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

 private:
  fs::path home_;
};

// Runs git in `dir` and fails the test when it fails.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.argv = {"git", "-C", dir.string()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto r = runOutput(spec);
  EXPECT_TRUE(r) << "git " << args.front() << ": " << (r ? "" : r.error().message);
  return r ? *r : "";
}

// A temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() : path_(makeTempDir("corvane-sync-")) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// A repository with one commit on "main".
inline fs::path makeRepo(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q"});
  std::ofstream(dir / "a.txt") << "a\n";
  git(dir, {"add", "a.txt"});
  git(dir, {"commit", "-q", "-m", "first"});
  return dir;
}

}  // namespace corvane::testing_git
