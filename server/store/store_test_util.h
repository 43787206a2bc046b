// Test helpers of the store tests: temporary folders, files, real git, and hooks that record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "store/hooks.h"
#include "store/tree_entry.h"

namespace corvane::store_testing {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-store-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs git in `dir` with a fixed committer and no user or system configuration.
inline std::string git(const std::string& dir, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.argv = {"git",
               "-C",
               dir,
               "-c",
               "user.name=Test",
               "-c",
               "user.email=test@example.com",
               "-c",
               "init.defaultBranch=main"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.extraEnv = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};
  auto r = runOutput(spec);
  EXPECT_TRUE(r) << "git " << args.front() << ": " << (r ? "" : r.error().message);
  return r ? *r : "";
}

// Hooks that remember every call, installed for the life of the object.
struct RecordingHooks {
  std::vector<std::string> attended;
  std::vector<std::string> heard;   // key + " " + chat id
  std::vector<std::string> landed;  // chat id
  std::vector<std::string> cloud;   // method + " " + path + " " + body

  RecordingHooks() {
    StoreHooks h;
    h.attend = [this](const std::string& key) { attended.push_back(key); };
    h.heardChat = [this](const std::string& key, const std::string& id) {
      heard.push_back(key + " " + id);
    };
    h.landChat = [this](const std::string&, const std::string& id) { landed.push_back(id); };
    h.cloudDo = [this](const std::string&, const std::string& method, const std::string& path,
                       const std::string& body, const http::HeaderMap&) {
      cloud.push_back(method + " " + path + " " + body);
      return CloudAnswer{};
    };
    setStoreHooks(std::move(h));
  }
  ~RecordingHooks() { setStoreHooks({}); }
  size_t calls() const { return attended.size() + heard.size() + landed.size(); }
};

// The names of listing rows, in their order.
inline std::vector<std::string> namesOf(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace corvane::store_testing
