// Byte streams: the one reading interface that request bodies, files and strings share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane {

// A source of bytes read front to back. read() fills at most n bytes and returns how many;
// 0 means the stream has ended. Not thread-safe.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

// Reads a string that the caller keeps alive.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string_view data) : data_(data) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  std::string_view data_;
};

// Reads the whole stream. Fails with kBadInput once more than `limit` bytes arrive.
Result<std::string> readAll(Reader& in, size_t limit = SIZE_MAX);

}  // namespace corvane
