#include "sync/blobs.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/process.h"
#include "base/strings.h"
#include "git/git.h"
#include "store/store.h"

namespace corvane {

namespace {

constexpr size_t kRememberedBytes = 32 << 20;
constexpr auto kGitLimit = std::chrono::minutes(10);

BlobCache& remembered() {
  static BlobCache cache(kRememberedBytes);
  return cache;
}

// The git program that every other run uses, looked for when none is known yet.
std::string gitProgram() {
  std::string path = gitPath();
  if (path.empty()) {
    path = localGit();
    if (!path.empty()) setGitPath(path);
  }
  return path;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The base's bytes: remembered, else from the object store. A found object must hash to the
// id asked for; in a repository with longer object ids a 40-digit id is only an abbreviation
// and could name some other blob.
std::optional<std::string> baseBytes(store& s, const std::string& id) {
  if (auto b = recallBlob(id)) return b;
  auto out = s.git({"cat-file", "blob", "--end-of-options", id});
  if (!out || blobID(*out) != id) return std::nullopt;
  return std::move(*out);
}

}  // namespace

std::string blobID(std::string_view bytes) {
  std::string header = "blob " + std::to_string(bytes.size());
  header.push_back('\0');
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // A digest that cannot be computed leaves nothing sensible to answer; OpenSSL only fails
  // here when it is out of memory.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), header.data(), header.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
    std::abort();
  return hexOf(std::string_view(reinterpret_cast<const char*>(md), len));
}

bool isBlobID(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!isHex(c)) return false;
  return true;
}

void keepBlob(store& s, std::string_view bytes) {
  auto dir = s.git({"rev-parse", "--absolute-git-dir"});
  if (!dir) return;
  std::string gitDir = std::move(*dir);
  if (gitDir.ends_with('\n')) gitDir.pop_back();
  std::string prog = gitProgram();
  if (gitDir.empty() || prog.empty()) return;
  ProcessSpec spec;
  spec.argv = {prog, "--git-dir=" + gitDir, "hash-object", "-w", "--no-filters", "--stdin"};
  spec.input = std::string(bytes);
  spec.keepStderr = false;
  spec.timeout = kGitLimit;
  (void)runProcess(spec);
}

std::string woven(store& s, const std::string& path, const std::string& base,
                  const std::string& content) {
  keepBlob(s, content);
  rememberBlob(content);
  auto current = s.read(path);
  if (!current) return content;
  // A retried save finds its own text already there; merging would add it a second time.
  if (*current == content) return content;
  if (!isBlobID(base)) return content;
  std::string id = toLower(base);
  if (blobID(*current) == id) return content;
  auto b = baseBytes(s, id);
  if (!b) return content;
  std::string merged = weave(*b, content, *current);
  keepBlob(s, merged);
  rememberBlob(merged);
  return merged;
}

void BlobCache::put(const std::string& id, std::string_view bytes) {
  if (bytes.size() > capacity_ / 4) return;
  auto kept = std::make_shared<const std::string>(bytes);
  std::lock_guard lk(mu_);
  if (auto it = byID_.find(id); it != byID_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  order_.push_front(Entry{id, std::move(kept)});
  byID_[id] = order_.begin();
  size_ += bytes.size();
  evictLocked();
}

std::optional<std::string> BlobCache::get(const std::string& id) {
  std::shared_ptr<const std::string> bytes;
  {
    std::lock_guard lk(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    bytes = it->second->bytes;
  }
  return *bytes;  // copied outside the lock
}

size_t BlobCache::size() const {
  std::lock_guard lk(mu_);
  return size_;
}

void BlobCache::evictLocked() {
  while (size_ > capacity_ && !order_.empty()) {
    size_ -= order_.back().bytes->size();
    byID_.erase(order_.back().id);
    order_.pop_back();
  }
}

void rememberBlob(std::string_view bytes) {
  if (bytes.size() > kRememberedBytes / 4) return;  // not kept anyway: skip the hashing
  remembered().put(blobID(bytes), bytes);
}

void rememberBlob(const std::string& id, std::string_view bytes) { remembered().put(id, bytes); }

std::optional<std::string> recallBlob(const std::string& id) { return remembered().get(id); }

}  // namespace corvane
