/*
 * Turns JSON text into doc nodes with a tolerant scanner, and checks text against the strict
 * grammar with a separate checker; both run as loops over an explicit stack, so nesting needs no
 * recursion. jsonTree drives JsonScanner, whose value() adds one node per scalar or container
 * through the DocBuilder and pushes each container on ContainerFrames; run() then reads each
 * container's members until a missing comma, a closer or the end of the text makes finish() end
 * it. jsonStringEnd and jsonUnquote serve both: the first finds where a string token ends, the
 * second decodes it or reports it invalid.
 */
#include "doc/json_tree.h"

#include <cstring>
#include <vector>

#include "base/strings.h"
#include "doc/container_frames.h"
#include "doc/doc_builder.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `s[i...]`, or -1.
long hex4(std::string_view s, size_t i) {
  // A tail shorter than four bytes also gives -1.
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < 4; k++) {
    int d = hexDigit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The bare token at `p`: up to ',', '}', ']', space, tab, LF or CR (a form feed does not end
// it).
size_t bareEnd(std::string_view s, size_t p) {
  while (p < s.size()) {
    char c = s[p];
    // Only these bytes end the token, so a colon, quote or brace inside it stays part of it:
    // "12:3" is one token.
    if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
    p++;
  }
  return p;
}

// The tree scanner, its containers on a ContainerFrames stack.
class JsonScanner {
 public:
  JsonScanner(std::string_view s, DocBuilder& b) : s_(s), b_(b), frames_(b) {}

  void run() {
    // Byte-order marks before the root value read as white space, as they do when a file's
    // content is judged to be JSON.
    for (skipSpace(); s_.substr(p_, kBom.size()) == kBom; skipSpace()) p_ += kBom.size();
    // Empty or white-space-only input makes no nodes.
    if (p_ >= s_.size()) return;
    // The root value makes the first node or frame; the loop then runs until every container is
    // finished, and anything after the root value is ignored.
    value(npos, npos);
    while (!frames_.empty()) {
      ContainerFrames::Frame& f = frames_.innermost();
      // Once a member has been read, a comma must come before the next one; any other byte or the
      // end of the text ends the container where it stands, so "[1 2]" ends the array at the '2'.
      if (f.afterValue) {
        skipSpace();
        if (p_ >= s_.size() || s_[p_] != ',') {
          finish();
          continue;
        }
        p_++;
      }
      f.afterValue = true;
      skipSpace();
      if (!f.object) {
        // A ']' or the end of the text here ends the array, which also lets a trailing comma pass:
        // "[1,]" has one element.
        if (p_ >= s_.size() || s_[p_] == ']') {
          finish();
          continue;
        }
        value(npos, npos);
        continue;
      }
      // Any byte other than a key's quote ends the object, a '}' included, so "{"a":1,}" keeps its
      // one member.
      if (p_ >= s_.size() || s_[p_] != '"') {
        finish();
        continue;
      }
      size_t keyStart = p_;
      size_t keyEnd = jsonStringEnd(s_, p_);
      p_ = keyEnd;
      skipSpace();
      // A missing colon is tolerated: the value is read right after the key.
      if (p_ < s_.size() && s_[p_] == ':') p_++;
      skipSpace();
      // A key at the very end of the text gets no node.
      if (p_ >= s_.size()) {
        finish();
        continue;
      }
      value(keyStart, keyEnd);
    }
  }

 private:
  void skipSpace() {
    while (p_ < s_.size() && isDocSpace(s_[p_])) p_++;
  }

  // A decoded string token, viewing the source when nothing needed decoding.
  std::string_view decoded(size_t from, size_t to) {
    return keptUnquoted(s_.substr(from, to - from), scratch_, b_.forest());
  }

  // Reads the value at p_ (not at the end, white space skipped); a member's value comes with
  // its key token [keyStart, keyEnd).
  void value(size_t keyStart, size_t keyEnd) {
    size_t start = p_;
    char c = s_[p_];
    // When builds() is false, p_ still moves past the value but no node is made; a container is
    // pushed anyway, so its members are still scanned.
    bool build = frames_.builds();
    // A member's node starts at its key, not at its value.
    size_t from = keyStart == npos ? start : keyStart;
    docNode* n = nullptr;
    if (c == '"') {
      p_ = jsonStringEnd(s_, p_);
      if (build) {
        std::string_view text = decoded(start, p_);
        n = &b_.add("string", from, p_, p_);
        n->text = text;
      }
    } else if (c == '[' || c == '{') {
      p_++;
      if (!build) return frames_.push(c == '{', false);
      n = &b_.add(c == '{' ? "object" : "array", from, p_, p_);
    } else {
      p_ = bareEnd(s_, p_);
      if (build) {
        std::string_view token = s_.substr(start, p_ - start);
        // Only the exact words null, true and false are told apart; every other bare token,
        // malformed ones included, is named "number".
        std::string_view name = token == "null"                       ? "null"
                                : token == "true" || token == "false" ? "bool"
                                                                      : "number";
        n = &b_.add(name, from, p_, p_);
        n->text = token;
      }
    }
    if (!n) return;
    n->sep = ',';
    // The decoded key becomes the node's single "key" attribute, copied into the forest because
    // `key` is local.
    if (keyStart != npos) {
      docAttr key{"key", decoded(keyStart, keyEnd)};
      n->attrs = b_.forest().keep(std::span<const docAttr>(&key, 1));
    }
    if (c == '[' || c == '{') frames_.push(c == '{', true);
  }

  // Ends the innermost container where its loop stopped.
  void finish() { frames_.finish(s_, p_, frames_.innermost().object ? '}' : ']'); }

  std::string_view s_;
  DocBuilder& b_;
  size_t p_ = 0;
  ContainerFrames frames_;
  std::string scratch_;
};

// The strict grammar, for telling JSON from other text.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view s) : s_(s) {}

  bool valid() {
    // The token expected next; `open` holds the closers of the containers still open, innermost
    // last.
    enum class Want { kValue, kKey, kAfter };
    Want want = Want::kValue;
    std::vector<char> open;
    for (;;) {
      skipSpace();
      switch (want) {
        case Want::kValue:
          if (p_ >= s_.size()) return false;
          if (s_[p_] == '{' || s_[p_] == '[') {
            char close = s_[p_] == '{' ? '}' : ']';
            p_++;
            skipSpace();
            // An empty container is closed at once, since otherwise "{}" and "[]" would go on to
            // demand a key or a value.
            if (p_ < s_.size() && s_[p_] == close) {
              p_++;
              want = Want::kAfter;
            } else {
              open.push_back(close);
              want = close == '}' ? Want::kKey : Want::kValue;
            }
          } else if (!(s_[p_] == '"' ? string() : scalar())) {
            return false;
          } else {
            want = Want::kAfter;
          }
          break;
        case Want::kKey:
          if (p_ >= s_.size() || s_[p_] != '"' || !string()) return false;
          skipSpace();
          if (p_ >= s_.size() || s_[p_] != ':') return false;
          p_++;
          want = Want::kValue;
          break;
        case Want::kAfter:
          // With every container closed, only white space may follow the root value.
          if (open.empty()) return p_ == s_.size();
          if (p_ < s_.size() && s_[p_] == ',') {
            p_++;
            // After a comma a key or value must follow, so a trailing comma fails.
            want = open.back() == '}' ? Want::kKey : Want::kValue;
          } else if (p_ < s_.size() && s_[p_] == open.back()) {
            p_++;
            open.pop_back();
          } else {
            return false;
          }
          break;
      }
    }
  }

 private:
  // A byte order mark is neither white space nor a value here, so text that starts with one is
  // invalid, unlike in the scanner.
  void skipSpace() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
      p_++;
  }

  bool digits() {
    size_t from = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') p_++;
    return p_ > from;
  }

  bool string() {
    size_t end = jsonStringEnd(s_, p_);
    // An unterminated string runs to the end of the text and fails jsonUnquote, because it either
    // ends without a quote or ends with an escaped one.
    std::optional<std::string_view> text = jsonUnquote(s_.substr(p_, end - p_), scratch_);
    p_ = end;
    return text.has_value();
  }

  bool scalar() {
    // The words match as prefixes: "truex" passes here and then fails at the 'x'.
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(p_, word.size()) == word) {
        p_ += word.size();
        return true;
      }
    }
    if (p_ < s_.size() && s_[p_] == '-') p_++;
    // A leading zero takes no further digits, so "01" leaves the '1' behind and fails.
    if (p_ < s_.size() && s_[p_] == '0') {
      p_++;
    } else if (!digits()) {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      p_++;
      if (!digits()) return false;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      p_++;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) p_++;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  size_t p_ = 0;
  std::string scratch_;
};

}  // namespace

// Returns one past the closing quote, or s.size() when the string is unterminated; `p` is taken to
// be at the opening quote and is not checked. In "a\\" the quote follows a run of two backslashes,
// an even run, so it closes the string.
size_t jsonStringEnd(std::string_view s, size_t p) {
  // A quote is escaped when an odd run of backslashes stands right before it, so memchr can
  // jump from quote to quote.
  const char* base = s.data();
  size_t i = p + 1;
  while (i < s.size()) {
    const void* q = std::memchr(base + i, '"', s.size() - i);
    if (!q) return s.size();
    size_t at = size_t(static_cast<const char*>(q) - base);
    size_t run = 0;
    while (at - run > p + 1 && base[at - run - 1] == '\\') run++;
    if (run % 2 == 0) return at + 1;
    i = at + 1;
  }
  return s.size();
}

std::optional<std::string_view> jsonUnquote(std::string_view token, std::string& scratch) {
  // A lone quote also fails here, being shorter than two bytes.
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::nullopt;
  std::string_view body = token.substr(1, token.size() - 2);
  bool plain = true;
  for (char c : body) {
    if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) {
      plain = false;
      break;
    }
  }
  // With no escape, quote or control byte the body is returned as a view into `token`; otherwise
  // the result lives in `scratch` and stays valid only until `scratch` next changes.
  if (plain) return body;
  scratch.clear();
  for (size_t i = 0; i < body.size(); i++) {
    char c = body[i];
    // Raw control bytes and unescaped quotes make the string invalid.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      scratch.push_back(c);
      continue;
    }
    // An escape; the closing quote cannot be its target.
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case '"':
        scratch.push_back('"');
        break;
      case '\\':
        scratch.push_back('\\');
        break;
      case '/':
        scratch.push_back('/');
        break;
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'u': {
        long cp = hex4(body, i + 1);
        if (cp < 0) return std::nullopt;
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          long low = i + 2 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u'
                         ? hex4(body, i + 3)
                         : -1;
          if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          // A low surrogate with no high one before it is replaced as well.
          cp = 0xFFFD;
        }
        appendUtf8(scratch, uint32_t(cp));
        break;
      }
      default:
        // Any other escape letter makes the string invalid.
        return std::nullopt;
    }
  }
  return std::string_view(scratch);
}

DocForest jsonTree(std::string_view data) {
  DocForest forest;
  forest.expect(data.size());
  DocBuilder b(forest);
  JsonScanner(data, b).run();
  b.finish();
  return forest;
}

bool jsonValid(std::string_view text) { return JsonChecker(text).valid(); }

}  // namespace corvane::doc
