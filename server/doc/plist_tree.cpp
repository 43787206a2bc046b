#include "doc/plist_tree.h"

#include <charconv>
#include <vector>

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

// As for JSON tokens: up to the next '"' that no backslash escapes, or the end.
size_t quotedEnd(std::string_view s, size_t p) {
  size_t i = p + 1;
  while (i < s.size()) {
    if (s[i] == '"') return i + 1;
    i += s[i] == '\\' ? 2 : 1;
  }
  return s.size();
}

// The scanner. Containers are frames on an explicit stack, so nesting never grows the call
// stack; frames deeper than the node limit follow the same rules and build nothing.
class PlistScanner {
 public:
  PlistScanner(std::string_view s, DocBuilder& b) : s_(s), b_(b) {}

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
  struct Frame {
    bool object;
    bool built;
    bool afterValue;
  };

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
    std::optional<std::string_view> text = jsonUnquote(token, scratch_);
    if (!text) return token;
    if (text->data() == scratch_.data()) return b_.forest().keep(*text);
    return *text;
  }

  // A key at p_: a quoted token, decoded, or a bare token (possibly empty).
  std::string_view readKey() {
    size_t from = p_;
    if (p_ < s_.size() && s_[p_] == '"') {
      p_ = quotedEnd(s_, p_);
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
    bool build = unbuilt_ == 0 && b_.depth() < size_t(kMaxNodeDepth);
    docNode* n = nullptr;
    if (c == '(' || c == '{') {
      p_++;
      frames_.push_back(Frame{c == '{', build, false});
      if (!build) {
        unbuilt_++;
        return true;
      }
      n = &b_.add(c == '{' ? "object" : "array", from, p_, p_);
    } else {
      std::string_view text, name = "string";
      if (c == '"') {
        p_ = quotedEnd(s_, p_);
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
    if (c == '(' || c == '{') b_.open();
    return true;
  }

  // Runs the open containers' loops until none is open.
  void drain() {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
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
  void finish() {
    Frame f = frames_.back();
    frames_.pop_back();
    size_t inner = p_;
    if (p_ < s_.size() && s_[p_] == (f.object ? '}' : ')')) p_++;
    lastBuilt_ = f.built;
    if (!f.built) {
      unbuilt_--;
      return;
    }
    docNode& n = b_.top();
    n.inner = inner;
    n.end = p_;
    b_.close();
  }

  std::string_view s_;
  DocBuilder& b_;
  size_t p_ = 0;
  std::vector<Frame> frames_;
  size_t unbuilt_ = 0;      // open frames below the node limit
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
