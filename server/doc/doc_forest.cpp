#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "doc/doc_memory.h"
#include "doc/doc_node.h"

namespace corvane::doc {

// Nodes and attributes are copied into the arena byte for byte, and never destroyed one by one.
static_assert(std::is_trivially_copyable_v<docNode> && std::is_trivially_destructible_v<docNode>);

namespace {

// The first block of a forest's memory. Trees of real documents take a few times their
// source in nodes, so a block near the source's size saves most of the growth steps; a small
// floor keeps tiny documents (a style element, a test) from asking for much.
constexpr size_t kMinBlock = 1024;
constexpr size_t kMaxFirstBlock = size_t(64) << 20;

// A bump allocator over blocks that double in size, every one a power of two: the sizes that
// docMemory() keeps for the next parse, so that no block of a large tree is rounded up to
// twice what it uses, and the blocks of one parse fit the cache that the next one draws on.
class Arena final : public std::pmr::memory_resource {
 public:
  explicit Arena(size_t firstBlock) : next_(std::bit_ceil(firstBlock)) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() override {
    for (auto [p, size] : blocks_) docMemory().deallocate(p, size, kBlockAlign);
  }

 private:
  static constexpr size_t kBlockAlign = 16;

  void* do_allocate(size_t bytes, size_t align) override {
    uintptr_t at = (reinterpret_cast<uintptr_t>(at_) + align - 1) & ~uintptr_t(align - 1);
    if (at_ == nullptr || at + bytes > reinterpret_cast<uintptr_t>(end_)) {
      size_t size = next_;
      while (size < bytes + align) size *= 2;
      next_ = size * 2;
      at_ = static_cast<char*>(docMemory().allocate(size, kBlockAlign));
      end_ = at_ + size;
      blocks_.emplace_back(at_, size);
      at = (reinterpret_cast<uintptr_t>(at_) + align - 1) & ~uintptr_t(align - 1);
    }
    at_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }

  void do_deallocate(void*, size_t, size_t) override {}  // all at once, with the arena

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t next_;
  std::vector<std::pair<void*, size_t>> blocks_;
};

}  // namespace

struct DocForest::Body {
  explicit Body(size_t firstBlock) : arena(firstBlock), roots(&docMemory()) {}
  Arena arena;
  std::vector<std::unique_ptr<const std::string>> held;
  std::pmr::vector<docNode> roots;  // same resource as the builder's, so handing over moves
};

DocForest::DocForest() = default;
DocForest::DocForest(DocForest&&) noexcept = default;
DocForest& DocForest::operator=(DocForest&&) noexcept = default;
DocForest::~DocForest() = default;

std::pmr::memory_resource& DocForest::arena() {
  if (!body_) body_ = std::make_unique<Body>(kMinBlock);
  return body_->arena;
}

void DocForest::expect(size_t sourceBytes) {
  if (!body_) body_ = std::make_unique<Body>(std::clamp(sourceBytes, kMinBlock, kMaxFirstBlock));
}

char* DocForest::bytes(size_t n) {
  if (n == 0) return nullptr;
  return static_cast<char*>(arena().allocate(n, 1));
}

std::string_view DocForest::keep(std::string_view s) {
  if (s.empty()) return {};
  char* p = bytes(s.size());
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

std::span<const docAttr> DocForest::keep(std::span<const docAttr> attrs) {
  if (attrs.empty()) return {};
  auto* p = static_cast<docAttr*>(arena().allocate(attrs.size_bytes(), alignof(docAttr)));
  std::uninitialized_copy(attrs.begin(), attrs.end(), p);
  return {p, attrs.size()};
}

DocNodes DocForest::keep(DocNodes nodes) {
  if (nodes.empty()) return {};
  void* p = arena().allocate(nodes.size_bytes(), alignof(docNode));
  std::memcpy(p, nodes.data(), nodes.size_bytes());
  return {static_cast<const docNode*>(p), nodes.size()};
}

void DocForest::setNodes(std::pmr::vector<docNode> roots) {
  arena();
  body_->roots = std::move(roots);
  roots_ = body_->roots;
}

void DocForest::hold(std::unique_ptr<const std::string> source) {
  if (!source) return;
  arena();
  body_->held.push_back(std::move(source));
}

bool isCssKind(std::string_view name) {
  for (std::string_view k : {"rule", "group", "comment", "statement", "keyframes", "fontface",
                             "property", "counterstyle"})
    if (name == k) return true;
  return false;
}

}  // namespace corvane::doc
