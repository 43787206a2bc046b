#include "doc/doc_memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace corvane::doc {

namespace {

constexpr size_t kMinKept = size_t(256) << 10;
constexpr size_t kMaxKept = size_t(64) << 20;

// Large blocks are handed out in power-of-two sizes, so that a block freed by one document
// fits the next one of a similar size. Pages of a block that a parse never touches cost
// address space only. When more than kMaxKept would be kept, the blocks freed longest ago go
// back to the system: parsers of different formats need different sizes, and a cache that
// kept the first blocks it got and refused later ones would keep the blocks of a parser no
// longer running while every parse of the current one faulted in fresh memory.
class BlockCache final : public std::pmr::memory_resource {
 private:
  struct Kept {
    void* p;
    size_t size;
    uint64_t freedAt;
  };

  static size_t classOf(size_t bytes) { return std::bit_ceil(bytes); }

  void* do_allocate(size_t bytes, size_t align) override {
    if (bytes < kMinKept) return ::operator new(bytes, std::align_val_t(align));
    size_t size = classOf(bytes);
    {
      std::lock_guard lock(mu_);
      // The block of that size freed last, whose pages are the likeliest to be in a cache.
      size_t best = kept_.size();
      for (size_t i = 0; i < kept_.size(); i++) {
        if (kept_[i].size == size &&
            (best == kept_.size() || kept_[i].freedAt > kept_[best].freedAt))
          best = i;
      }
      if (best < kept_.size()) {
        void* p = kept_[best].p;
        keptBytes_ -= size;
        kept_[best] = kept_.back();
        kept_.pop_back();
        return p;
      }
    }
    return ::operator new(size, std::align_val_t(kAlign));
  }

  void do_deallocate(void* p, size_t bytes, size_t align) override {
    if (bytes < kMinKept) return ::operator delete(p, std::align_val_t(align));
    size_t size = classOf(bytes);
    if (size > kMaxKept) return ::operator delete(p, std::align_val_t(kAlign));
    std::vector<void*> dropped;
    {
      std::lock_guard lock(mu_);
      kept_.push_back(Kept{p, size, ++clock_});
      keptBytes_ += size;
      while (keptBytes_ > kMaxKept) {
        size_t oldest = 0;
        for (size_t i = 1; i < kept_.size(); i++)
          if (kept_[i].freedAt < kept_[oldest].freedAt) oldest = i;
        dropped.push_back(kept_[oldest].p);
        keptBytes_ -= kept_[oldest].size;
        kept_[oldest] = kept_.back();
        kept_.pop_back();
      }
    }
    for (void* q : dropped) ::operator delete(q, std::align_val_t(kAlign));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // Every large block has the same alignment, so that any freed block serves any request.
  static constexpr size_t kAlign = 64;

  std::mutex mu_;
  std::vector<Kept> kept_;  // at most kMaxKept / kMinKept of them
  size_t keptBytes_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace

std::pmr::memory_resource& docMemory() {
  // Never destroyed: forests may be dropped while the process ends.
  static BlockCache* cache = new BlockCache;
  return *cache;
}

}  // namespace corvane::doc
