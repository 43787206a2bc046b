// Helpers of the sheet reader tests: temporary folders, databases made by the real sqlite3
// program, and ZIP archives made in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace corvane::doc::testing {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-sheets-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool haveProgram(const char* name) {
  const char* path = getenv("PATH");
  return !findProgram(path ? path : "", name).empty();
}

// Runs the sqlite3 program on `db` with `sql` as its input; its standard output.
inline std::string sqlite3(const std::string& db, const std::string& sql,
                           std::vector<std::string> flags = {}) {
  ProcessSpec spec;
  spec.argv = {"sqlite3", "-batch", "-bail"};
  spec.argv.insert(spec.argv.end(), flags.begin(), flags.end());
  spec.argv.push_back(db);
  spec.input = sql;
  auto out = runOutput(spec);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return out ? *out : std::string();
}

// A ZIP archive of (name, bytes) entries, deflated, built in memory.
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* part = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_file_add(z, name.c_str(), part, ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  std::string out;
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  out.resize(size_t(zip_source_tell(src)));
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

}  // namespace corvane::doc::testing
