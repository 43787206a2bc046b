#include "doc/plist_tree.h"

#include <charconv>
#include <vector>

#include "doc/container_frames.h"
#include "doc/doc_builder.h"
#include "doc/json_tree.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool endsBare(char c) {
  return isDocSpace(c) || c == ';' || c == ',' || c == '=' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '"';
}

// A bare token reads as a number when it holds a digit (so that words such as "infinity",
// a common glyph name, stay strings) and parses whole as a double.
bool readsAsNumber(std::string_view t) {
  bool digit = false;
  for (char c : t) digit = digit || (c >= '0' && c <= '9');
  if (!digit) return false;
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size();
}

// The scanner, its containers on a ContainerFrames stack.
class PlistScanner {
 public:
  PlistScanner(std::string_view s, DocBuilder& b) : s_(s), b_(b), frames_(b) {}

  void run() {
    // Byte-order marks before the first token read as white space.
    for (skip(); s_.substr(p_, kBom.size()) == kBom; skip()) p_ += kBom.size();
    if (p_ < s_.size() && (s_[p_] == '{' || s_[p_] == '(')) {
      value(npos, {}, s_[p_] == '(' ? ',' : ';');
      drain();
      return;
    }
    // A strings table: "key = value;" entries at the top level.
    for (;;) {
      skip();
      if (p_ >= s_.size()) return;
      size_t start = p_;
      std::string_view key = readKey();
      if (p_ == start) return;
      skip();
      if (p_ < s_.size() && s_[p_] == '=') p_++;
      if (!value(start, key, ';')) return;
      drain();
      skip();
      if (p_ < s_.size() && s_[p_] == ';') {
        p_++;
        if (lastBuilt_) b_.last().end = p_;
      }
    }
  }

 private:
  // White space, line comments and block comments (an unclosed one runs to the end).
  void skip() {
    for (;;) {
      while (p_ < s_.size() && isDocSpace(s_[p_])) p_++;
      if (p_ + 1 >= s_.size() || s_[p_] != '/') return;
      if (s_[p_ + 1] == '/') {
        size_t lf = s_.find('\n', p_ + 2);
        p_ = lf == npos ? s_.size() : lf;
      } else if (s_[p_ + 1] == '*') {
        size_t close = s_.find("*/", p_ + 2);
        p_ = close == npos ? s_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  size_t bareEnd(size_t p) const {
    while (p < s_.size() && !endsBare(s_[p])) p++;
    return p;
  }

  std::string_view decoded(std::string_view token) {
    return keptUnquoted(token, scratch_, b_.forest());
  }

  // A key at p_: a quoted token, decoded, or a bare token (possibly empty).
  std::string_view readKey() {
    size_t from = p_;
    if (p_ < s_.size() && s_[p_] == '"') {
      p_ = jsonStringEnd(s_, p_);
      return decoded(s_.substr(from, p_ - from));
    }
    p_ = bareEnd(p_);
    return s_.substr(from, p_ - from);
  }

  // Reads the value at p_ after a skip, as a node with `sep`; an entry's value comes with the
  // entry's start and key. False when there is no value. A container is left open as a frame.
  bool value(size_t entryStart, std::string_view key, char sep) {
    skip();
    lastBuilt_ = false;
    if (p_ >= s_.size()) return false;
    size_t start = p_;
    size_t from = entryStart == npos ? start : entryStart;
    char c = s_[p_];
    bool build = frames_.builds();
    docNode* n = nullptr;
    if (c == '(' || c == '{') {
      p_++;
      if (!build) {
        frames_.push(c == '{', false);
        return true;
      }
      n = &b_.add(c == '{' ? "object" : "array", from, p_, p_);
    } else {
      std::string_view text, name = "string";
      if (c == '"') {
        p_ = jsonStringEnd(s_, p_);
        if (build) text = decoded(s_.substr(start, p_ - start));
      } else {
        p_ = bareEnd(p_);
        if (p_ == start) {
          p_++;  // a byte that starts nothing: consumed, no value
          return false;
        }
        text = s_.substr(start, p_ - start);
        if (readsAsNumber(text)) name = "number";
      }
      if (!build) return true;
      n = &b_.add(name, from, from, p_);
      n->text = text;
      lastBuilt_ = true;
    }
    n->sep = sep;
    if (entryStart != npos) {
      docAttr pair{"key", key};
      n->attrs = b_.forest().keep(std::span<const docAttr>(&pair, 1));
    }
    if (c == '(' || c == '{') frames_.push(c == '{', true);
    return true;
  }

  // Runs the open containers' loops until none is open.
  void drain() {
    while (!frames_.empty()) {
      ContainerFrames::Frame& f = frames_.innermost();
      if (f.afterValue) {
        skip();
        char want = f.object ? ';' : ',';
        if (p_ >= s_.size() || s_[p_] != want) {
          finish();
          continue;
        }
        p_++;
        if (f.object && lastBuilt_) b_.last().end = p_;
      }
      f.afterValue = true;
      skip();
      char close = f.object ? '}' : ')';
      if (p_ >= s_.size() || s_[p_] == close) {
        finish();
        continue;
      }
      bool object = f.object;  // `f` may move when the value opens a frame
      size_t start = p_;
      std::string_view key;
      if (object) {
        key = readKey();
        skip();
        if (p_ < s_.size() && s_[p_] == '=') p_++;
      }
      if (!value(object ? start : npos, key, object ? ';' : ',')) finish();
    }
  }

  // Ends the innermost container where its loop stopped.
  void finish() { lastBuilt_ = frames_.finish(s_, p_, frames_.innermost().object ? '}' : ')'); }

  std::string_view s_;
  DocBuilder& b_;
  size_t p_ = 0;
  ContainerFrames frames_;
  bool lastBuilt_ = false;  // the value read or closed last is a node (the builder's last())
  std::string scratch_;
};

}  // namespace

DocForest plistTree(std::string_view data) {
  DocForest forest;
  forest.expect(data.size());
  DocBuilder b(forest);
  PlistScanner(data, b).run();
  b.finish();
  return forest;
}

}  // namespace corvane::doc
