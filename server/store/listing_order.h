// The order of every local listing (index files first, then folders, then other files, each
// group in natural name order) and the change stamp that identifies one state of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/tree_entry.h"

namespace corvane {

// Natural name order, ignoring ASCII case: runs of digits compare by value whatever their
// length ("file9" before "file10"). Equal values with different leading zeros ("a01", "a1")
// compare equal, so a stable sort keeps their input order.
bool lessName(std::string_view a, std::string_view b);

// 2 for a file whose lower-cased name begins with "index.", 1 for a folder, 0 otherwise.
int rowRank(const treeEntry& row);

// Sorts rows stably: higher rowRank first, then lessName.
void sortRows(std::vector<treeEntry>& rows);

// The modification time in nanoseconds since the Unix epoch and the size, each in lower-case
// hexadecimal without leading zeros, joined by "-". Same time and size, same stamp.
std::string changeStamp(int64_t mtimeNanos, int64_t size);

}  // namespace corvane
