// A file mapped into memory read-only, so that a reader can look at a large file without
// copying it: pages come from the page cache as they are touched and cost no heap.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace corvane::doc {

// Move-only; the mapping goes with the object. An empty file maps to an empty view.
// The view is only as stable as the file: a file cut short by another program while mapped
// makes reads past its new end fault, so map files that are not written concurrently.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  MappedFile& operator=(MappedFile&& o) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the regular file at `path`. Fails (kIO) when it cannot be opened, is not a regular
  // file, or cannot be mapped.
  static Result<MappedFile> open(const std::string& path);

  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void release();

  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace corvane::doc
