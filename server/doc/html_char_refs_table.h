// The table of named character references that attribute values are decoded with.
#pragma once

#include <cstddef>

namespace corvane::doc {

struct CharRef {
  const char* name;   // without the leading '&'; ends with ';' unless it is a legacy form
  const char* value;  // UTF-8
};

// Sorted by strcmp of `name`.
extern const CharRef kCharRefs[];
extern const size_t kCharRefCount;

}  // namespace corvane::doc
