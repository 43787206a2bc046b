#include "doc/doc_memory.h"

#include <bit>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>

namespace corvane::doc {

namespace {

constexpr size_t kMinKept = size_t(256) << 10;
constexpr size_t kMaxKept = size_t(64) << 20;

// Large blocks are handed out in power-of-two sizes, so that a block freed by one document
// fits the next one of a similar size. Pages of a block that a parse never touches cost
// address space only.
class BlockCache final : public std::pmr::memory_resource {
 private:
  static size_t classOf(size_t bytes) { return std::bit_ceil(bytes); }

  void* do_allocate(size_t bytes, size_t align) override {
    if (bytes < kMinKept) return ::operator new(bytes, std::align_val_t(align));
    size_t size = classOf(bytes);
    {
      std::lock_guard lock(mu_);
      auto it = free_.find(size);
      if (it != free_.end()) {
        void* p = it->second;
        free_.erase(it);
        kept_ -= size;
        return p;
      }
    }
    return ::operator new(size, std::align_val_t(kAlign));
  }

  void do_deallocate(void* p, size_t bytes, size_t align) override {
    if (bytes < kMinKept) return ::operator delete(p, std::align_val_t(align));
    size_t size = classOf(bytes);
    {
      std::lock_guard lock(mu_);
      if (kept_ + size <= kMaxKept) {
        free_.emplace(size, p);
        kept_ += size;
        return;
      }
    }
    ::operator delete(p, std::align_val_t(kAlign));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // Every large block has the same alignment, so that any freed block serves any request.
  static constexpr size_t kAlign = 64;

  std::mutex mu_;
  std::multimap<size_t, void*> free_;
  size_t kept_ = 0;
};

}  // namespace

std::pmr::memory_resource& docMemory() {
  // Never destroyed: forests may be dropped while the process ends.
  static BlockCache* cache = new BlockCache;
  return *cache;
}

}  // namespace corvane::doc
