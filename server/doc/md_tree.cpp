#include "doc/md_tree.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "doc/doc_builder.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

inline std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isDocSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isDocSpace(s.back())) s.remove_suffix(1);
  return s;
}

inline size_t leadingSpaces(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') i++;
  return i;
}

// Whether a line can be anything but paragraph text: only when its first byte after leading
// spaces can start a blank line, rule, fence, list item, heading or quote. Most lines of
// prose cannot, and skip the line tests.
inline bool mayEndBlock(std::string_view line) {
  size_t i = leadingSpaces(line);
  if (i >= line.size()) return true;
  char c = line[i];
  return isDocSpace(c) || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '_' || c == '`' ||
         c == '#' || c == '+' || c == '>';
}

// The line scanner: a cursor over the lines of the text, each found once with memchr.
class MdScanner {
 public:
  MdScanner(std::string_view s, DocBuilder& b) : s_(s), b_(b) {}

  void run() {
    size_t at = 0;
    while (at < s_.size()) at = block(at);
  }

 private:
  // The end of the line that starts at `at`: its line feed, or the end of the text.
  size_t lineEnd(size_t at) const {
    const void* lf = std::memchr(s_.data() + at, '\n', s_.size() - at);
    return lf ? size_t(static_cast<const char*>(lf) - s_.data()) : s_.size();
  }
  size_t next(size_t end) const { return end < s_.size() ? end + 1 : s_.size(); }
  std::string_view line(size_t at, size_t end) const { return s_.substr(at, end - at); }

  // Reads the block at the line starting at `at`; answers where reading resumes.
  size_t block(size_t at) {
    size_t end = lineEnd(at);
    std::string_view l = line(at, end);
    std::string_view t = trimSpace(l);
    if (t.empty()) return next(end);
    if (at == 0 && t == "---") {
      size_t close = end < s_.size() ? s_.find("\n---", end) : npos;
      if (close != npos) {
        size_t closeEnd = lineEnd(close + 1);
        size_t from = end + 1;
        b_.add("head", 0, from, closeEnd).text = s_.substr(from, close > from ? close - from : 0);
        return next(closeEnd);
      }
    }
    if (l.substr(0, 4) == "<!--") {
      size_t close = s_.find("-->", at + 4);
      if (close == npos) return s_.size();
      return next(lineEnd(close + 3));
    }
    if (std::optional<std::string_view> info = mdFence(l)) return fence(at, end, *info);
    if (std::optional<MdHeading> h = mdHeading(l)) {
      static constexpr std::string_view kNames[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
      b_.add(kNames[h->level - 1], at, at + h->text, end).text = trimSpace(l.substr(h->text));
      return next(end);
    }
    if (mdRule(l)) {
      b_.add("hr", at, at, end);
      return next(end);
    }
    if (std::optional<MdBullet> bullet = mdBullet(l)) return list(at, bullet->kind);
    return paragraph(at, mdQuoted(l));
  }

  size_t fence(size_t at, size_t end, std::string_view info) {
    size_t body = next(end);
    size_t p = body, close = npos, closeEnd = s_.size();
    while (p < s_.size()) {
      size_t e = lineEnd(p);
      if (mdFence(line(p, e))) {
        close = p;
        closeEnd = e;
        break;
      }
      p = next(e);
    }
    std::string_view text = s_.substr(body, (close == npos ? s_.size() : close) - body);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (close == npos) {
      // Unclosed: the block runs to the end of the text, but like every block it stops
      // before the line feed of its last line, so edits keep the file's final line feed.
      closeEnd = text.empty() ? end : body + text.size();
      body = std::min(body, closeEnd);
    }
    docNode& n = b_.add("pre", at, body, closeEnd);
    n.text = text;
    if (!info.empty()) {
      docAttr lang{"lang", info};
      n.attrs = b_.forest().keep(std::span<const docAttr>(&lang, 1));
    }
    return next(closeEnd);
  }

  size_t list(size_t at, std::string_view kind) {
    b_.add(kind, at, at, at);
    b_.open();
    size_t p = at, last = at;
    while (p < s_.size()) {
      size_t e = lineEnd(p);
      std::string_view l = line(p, e);
      std::optional<MdBullet> bullet = mdBullet(l);
      if (!bullet || bullet->kind != kind || trimSpace(l).empty()) break;
      size_t text = std::min(bullet->text, l.size());
      b_.add("li", p, p + text, e).text = trimSpace(l.substr(text));
      last = e;
      p = next(e);
    }
    b_.top().end = last;
    b_.close();
    return p;
  }

  // A paragraph or a block quote: lines up to the first that ends it.
  size_t paragraph(size_t at, bool quoted) {
    size_t p = at, last = at;
    bool pieces = true;  // the text is one piece of the source so far
    text_.clear();
    while (p < s_.size()) {
      size_t e = lineEnd(p);
      std::string_view l = line(p, e);
      if (p != at && (mayEndBlock(l) || quoted) &&
          (trimSpace(l).empty() || mdRule(l) || mdFence(l) || mdBullet(l) || mdHeading(l) ||
           mdQuoted(l) != quoted))
        break;
      std::string_view t = l;
      if (quoted) {
        t.remove_prefix(leadingSpaces(t) + 1);
      }
      t = trimSpace(t);
      // While every line is clean, the joined text is the source from the first line's text
      // to the last one's; once not, it is gathered.
      if (p == at) {
        first_ = t;
      } else if (pieces && t.data() == l.data() &&
                 first_.data() + first_.size() + 1 == s_.data() + p && t.size() == l.size()) {
        first_ = std::string_view(first_.data(), first_.size() + 1 + t.size());
      } else {
        if (pieces) text_.assign(first_);
        pieces = false;
        text_.push_back('\n');
        text_.append(t);
      }
      last = e;
      p = next(e);
    }
    std::string_view text = pieces ? first_ : b_.forest().keep(text_);
    b_.add(quoted ? "blockquote" : "p", at, at, last).text = text;
    return p;
  }

  std::string_view s_;
  DocBuilder& b_;
  std::string_view first_;
  std::string text_;
};

}  // namespace

std::optional<std::string_view> mdFence(std::string_view line) {
  size_t i = leadingSpaces(line);
  if (line.substr(i, 3) != "```") return std::nullopt;
  return trimSpace(line.substr(i + 3));
}

bool mdQuoted(std::string_view line) {
  size_t i = leadingSpaces(line);
  return i < line.size() && line[i] == '>';
}

std::optional<MdHeading> mdHeading(std::string_view line) {
  size_t i = leadingSpaces(line);
  size_t marks = 0;
  while (i + marks < line.size() && line[i + marks] == '#') marks++;
  if (marks < 1 || marks > 6 || i + marks >= line.size() || line[i + marks] != ' ')
    return std::nullopt;
  return MdHeading{int(marks), i + marks + 1};
}

bool mdRule(std::string_view line) {
  std::string_view t = trimSpace(line);
  if (t.size() < 3 || (t[0] != '*' && t[0] != '-' && t[0] != '_')) return false;
  for (char c : t)
    if (c != t[0] && c != ' ') return false;
  return true;
}

std::optional<MdBullet> mdBullet(std::string_view line) {
  size_t i = leadingSpaces(line);
  if (i + 1 < line.size() && (line[i] == '*' || line[i] == '+' || line[i] == '-') &&
      line[i + 1] == ' ')
    return MdBullet{"ul", i + 2};
  size_t d = 0;
  while (i + d < line.size() && line[i + d] >= '0' && line[i + d] <= '9') d++;
  if (d > 0 && i + d + 1 < line.size() && (line[i + d] == '.' || line[i + d] == ')') &&
      line[i + d + 1] == ' ')
    return MdBullet{"ol", i + d + 2};
  return std::nullopt;
}

DocForest mdTree(std::string_view data) {
  DocForest forest;
  forest.expect(data.size());
  DocBuilder b(forest);
  MdScanner(data, b).run();
  b.finish();
  return forest;
}

}  // namespace corvane::doc
