// Every version of a file that passes through the server is named by its git blob id; a write
// that names the version it started from is merged with what landed meanwhile.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class store;

// git's object id of a blob with these bytes: 40 lower-case hex digits.
std::string blobID(std::string_view bytes);

// Writes the bytes into the store's repository as a blob. Reports nothing.
void keepBlob(store& s, std::string_view bytes);

// The content to store for a write of `content` to `path` that started from version `base`
// (a blob id): the content itself when nobody changed the file meanwhile or the base cannot be
// found, else the three-way merge of both edits. Never fails.
std::string woven(store& s, const std::string& path, const std::string& base,
                  const std::string& content);

// Three-way merge on bytes: each side's change reduced to one region, both kept.
std::string weave(std::string_view base, std::string_view mine, std::string_view theirs);

}  // namespace corvane
