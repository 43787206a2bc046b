// Every version of a file that passes through the server is named by its git blob id; a write
// that names the version it started from is merged with what landed meanwhile.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

class store;

// git's object id of a blob with these bytes: 40 lower-case hex digits.
std::string blobID(std::string_view bytes);

// True for exactly 40 hexadecimal digits (either case): the only form a "Base" may take.
bool isBlobID(std::string_view s);

// Writes the bytes into the store's repository as a blob, unfiltered, so its object id equals
// blobID(bytes). The bytes reach git on standard input; no temporary file is made. Reports
// nothing: a store without a repository, or a failing git, just keeps nothing.
void keepBlob(store& s, std::string_view bytes);

// The content to store for a write of `content` to `path` that started from version `base`
// (a blob id): the content itself when nobody changed the file meanwhile or the base cannot be
// found, else the three-way merge of both edits. Never fails.
//
// The base is looked up in the remembered contents (rememberBlob) and then in the repository's
// object store, so a version that was served or written but never committed still merges. A
// base that is not 40 hex digits counts as unknown. When the file already holds exactly
// `content` (a retried save), `content` comes back as it is. The incoming content and any
// merge result are kept as blobs (keepBlob) and remembered.
std::string woven(store& s, const std::string& path, const std::string& base,
                  const std::string& content);

// Three-way merge on bytes: each side's change reduced to one region, both kept. "Mine" is the
// incoming content, "theirs" the file's current content. Where the regions do not meet, the
// result holds both edits; where they overlap, the base text before both, their replacement,
// then mine, then the rest. When base and a side are both valid UTF-8, that side's region
// starts and ends on character boundaries, so a merge of valid texts stays valid. Equal sides
// give that side.
std::string weave(std::string_view base, std::string_view mine, std::string_view theirs);

// Recently seen file contents by blob id, least recently used out once the total size passes
// the capacity. A content larger than a quarter of the capacity is not kept, so one big file
// cannot push out everything else. Thread-safe.
class BlobCache {
 public:
  explicit BlobCache(size_t capacityBytes) : capacity_(capacityBytes) {}

  // Keeps `bytes` under `id`, which must be blobID(bytes).
  void put(const std::string& id, std::string_view bytes);
  // The content of `id` when still kept; marks it as recently used.
  std::optional<std::string> get(const std::string& id);
  // The total size of the kept contents.
  size_t size() const;

 private:
  struct Entry {
    std::string id;
    std::shared_ptr<const std::string> bytes;
  };
  void evictLocked();

  const size_t capacity_;
  mutable std::mutex mu_;
  size_t size_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byID_;
};

// The process-wide cache that woven() consults when a base is not in the repository: about
// 32 MiB of the contents that reads served and writes stored. Readers of files call
// rememberBlob with what they serve, so a later write that starts from that version can
// merge even when the version was never committed. The second form skips hashing when the
// caller already has the id (it must be blobID(bytes), as an ETag is).
void rememberBlob(std::string_view bytes);
void rememberBlob(const std::string& id, std::string_view bytes);
// A remembered content by blob id.
std::optional<std::string> recallBlob(const std::string& id);

}  // namespace corvane
