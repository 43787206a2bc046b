// Where the big pieces of document trees come from.
#pragma once

#include <memory_resource>

namespace corvane::doc {

// The memory resource behind every forest's arena and every builder's stacks. Large blocks
// (256 KiB and up) freed by one parse are kept, the latest up to 64 MiB in all, for the next: a
// large document's tree takes megabytes, and memory fresh from the system costs a page fault per
// page on first touch, which would otherwise be a good part of a parse. Smaller blocks go to
// the global heap. Thread-safe; lives as long as the process.
std::pmr::memory_resource& docMemory();

}  // namespace corvane::doc
