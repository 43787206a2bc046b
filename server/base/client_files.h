// The web client's files: a read-only tree addressed by slash-separated relative paths
// ("index.html", "views/box.js"). Either the copy built into the program or, while the client
// is being developed, a folder on disk read live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane {

struct ClientFileInfo {
  bool dir = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;  // nanoseconds since the epoch; 0 when the tree has no times
};

class ClientFiles {
 public:
  virtual ~ClientFiles() = default;
  // The whole file. kNoSuchPath when it is not there or is a folder.
  virtual Result<std::string> read(std::string_view path) const = 0;
  virtual std::optional<ClientFileInfo> stat(std::string_view path) const = 0;
  // Calls `f` for every file and folder below the root (the root itself excluded), parents
  // before children.
  virtual void walk(
      const std::function<void(const std::string&, const ClientFileInfo&)>& f) const = 0;
  // An open descriptor of the file for streaming, or -1 when the tree is not on disk.
  virtual int openFile(std::string_view path) const { return -1; }
};

// One embedded file, as the build step lays them out.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  size_t size;
};

// A tree over files compiled into the program.
std::shared_ptr<ClientFiles> embeddedClientFiles(const EmbeddedFile* files, size_t count);
// A tree over a folder on disk, read live. Paths with "..", "." or empty segments, absolute
// paths and anything leading outside the folder are not there.
std::shared_ptr<ClientFiles> diskClientFiles(std::string root);

// The process's client files, fixed once at start (before any request) and read-only after.
const ClientFiles& client();
void setClient(std::shared_ptr<ClientFiles> files);

}  // namespace corvane
