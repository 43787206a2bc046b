// What the JSON and plist scanners share: the stack of open containers, which stands in for
// recursion, and the decoding of quoted tokens into the forest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/doc_builder.h"
#include "doc/json_tree.h"

namespace corvane::doc {

// The open containers of a scanner, innermost last. Containers are frames on this stack, not
// calls, so hostile nesting costs memory in proportion to the input and never the call stack.
// Containers deeper than the node limit are scanned by the same rules but build nothing, and
// neither does anything inside them, so their bytes stay inside the deepest built ancestor.
class ContainerFrames {
 public:
  struct Frame {
    bool object;      // an object (keyed entries), else an array
    bool built;       // has a node, open in the builder
    bool afterValue;  // its loop has read a value
  };

  explicit ContainerFrames(DocBuilder& b) : b_(b) {}

  // Whether a value read now becomes a node.
  bool builds() const { return unbuilt_ == 0 && b_.depth() < size_t(kMaxNodeDepth); }
  // A container was opened; when `built`, its node is the builder's last and is opened here.
  void push(bool object, bool built) {
    frames_.push_back(Frame{object, built, false});
    if (built) {
      b_.open();
    } else {
      unbuilt_++;
    }
  }
  bool empty() const { return frames_.empty(); }
  Frame& innermost() { return frames_.back(); }

  // Ends the innermost container where its loop stopped, at `p` in `s`: past its closer when
  // that stands there. Its node, if any, gets inner and end and is closed. Answers whether it
  // had a node.
  bool finish(std::string_view s, size_t& p, char closer) {
    Frame f = frames_.back();
    frames_.pop_back();
    size_t inner = p;
    if (p < s.size() && s[p] == closer) p++;
    if (!f.built) {
      unbuilt_--;
      return false;
    }
    docNode& n = b_.top();
    n.inner = inner;
    n.end = p;
    b_.close();
    return true;
  }

 private:
  DocBuilder& b_;
  std::vector<Frame> frames_;
  size_t unbuilt_ = 0;  // open frames below the node limit
};

// A quoted token decoded as JSON (jsonUnquote): a view of the token itself when it holds no
// escape or cannot be decoded, else the decoded bytes kept in the forest.
inline std::string_view keptUnquoted(std::string_view token, std::string& scratch,
                                     DocForest& forest) {
  std::optional<std::string_view> text = jsonUnquote(token, scratch);
  if (!text) return token;
  if (text->data() == scratch.data()) return forest.keep(*text);
  return *text;
}

}  // namespace corvane::doc
