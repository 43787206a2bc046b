#include "doc/html_tree.h"

#include <cstring>
#include <unordered_map>

#include "base/strings.h"
#include "doc/css_tree.h"
#include "doc/html_char_refs.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (name == s) return true;
  return false;
}

// Elements that are never pushed open.
bool isVoidElement(std::string_view name) {
  return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                        "param", "source", "track", "wbr"});
}

// Elements whose content up to their end tag is raw text.
bool isRawTextElement(std::string_view name) {
  return isOneOf(name, {"script", "style", "textarea", "title"});
}

// Whether a start tag named `tag` closes an open element named `open`.
bool impliedEnd(std::string_view tag, std::string_view open) {
  if (tag == "p") return open == "p";
  if (tag == "li") return open == "li";
  if (tag == "dt" || tag == "dd") return isOneOf(open, {"dt", "dd"});
  if (tag == "tr") return isOneOf(open, {"tr", "td", "th"});
  if (tag == "td" || tag == "th") return isOneOf(open, {"td", "th"});
  if (tag == "option" || tag == "optgroup") return isOneOf(open, {"option", "optgroup"});
  if (tag == "thead" || tag == "tbody" || tag == "tfoot")
    return isOneOf(open, {"thead", "tbody", "tfoot", "tr", "td", "th"});
  return false;
}

size_t findByte(std::string_view s, char c, size_t from) {
  if (from >= s.size()) return npos;
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p ? size_t(static_cast<const char*>(p) - s.data()) : npos;
}

// The scan state: open elements that have nodes (`open_`, outermost first), open elements
// beyond the depth limit that have none (`deep_`, always above all of `open_`), and how many
// open elements carry each name, so that an end tag that matches nothing costs no search of
// the stack. Pointers in `open_` stay valid: only the innermost open element (or the roots,
// when none is open) ever gains children, so no open element's storage moves.
class HtmlScanner {
 public:
  explicit HtmlScanner(std::string_view d) : d_(d) {}

  DocForest run() {
    size_t pos = 0;
    while (pos < d_.size()) {
      size_t lt = findByte(d_, '<', pos);
      if (lt == npos) {
        addText(pos, d_.size());
        break;
      }
      addText(pos, lt);
      if (lt + 1 == d_.size()) break;
      char c = d_[lt + 1];
      pos = (c == '!' || c == '?') ? skipMarkup(lt) : c == '/' ? endTag(lt) : startTag(lt);
    }
    for (docNode* el : open_) el->inner = el->end = d_.size();
    return std::move(roots_);
  }

 private:
  void addText(size_t from, size_t to) {
    if (to > from && !open_.empty()) open_.back()->text.append(d_.substr(from, to - from));
  }

  // Comments, doctypes, CDATA and processing instructions: skipped whole. npos (past the end
  // of the loop) when unterminated, which ends the scan.
  size_t skipMarkup(size_t lt) {
    if (d_.compare(lt, 4, "<!--") == 0) {
      size_t close = d_.find("-->", lt + 2);
      return close == npos ? npos : close + 3;
    }
    size_t gt = findByte(d_, '>', lt + 1);
    return gt == npos ? npos : gt + 1;
  }

  size_t endTag(size_t lt) {
    size_t i = lt + 2;
    while (i < d_.size() && isNameByte(d_[i])) i++;
    size_t gt = findByte(d_, '>', i);
    if (gt == npos) return npos;
    std::string name = toLower(d_.substr(lt + 2, i - lt - 2));
    auto it = openCount_.find(name);
    if (it != openCount_.end() && it->second > 0) closeUpTo(name, lt, gt + 1);
    return gt + 1;
  }

  // Pops open elements up to the innermost one named `name`, which ends with this end tag;
  // the ones above it end where the end tag starts.
  void closeUpTo(const std::string& name, size_t lt, size_t end) {
    for (;;) {
      std::string popped = popInnermost(lt);
      if (popped == name) {
        if (deepPopped_) return;
        lastPopped_->inner = lt;
        lastPopped_->end = end;
        return;
      }
    }
  }

  // Pops the innermost open element, ending it at `at`; returns its name.
  std::string popInnermost(size_t at) {
    std::string name;
    if (!deep_.empty()) {
      name = std::move(deep_.back());
      deep_.pop_back();
      deepPopped_ = true;
    } else {
      lastPopped_ = open_.back();
      open_.pop_back();
      lastPopped_->inner = lastPopped_->end = at;
      name = lastPopped_->name;
      deepPopped_ = false;
    }
    openCount_[name]--;
    return name;
  }

  const std::string* innermostName() const {
    if (!deep_.empty()) return &deep_.back();
    return open_.empty() ? nullptr : &open_.back()->name;
  }

  size_t startTag(size_t lt) {
    HtmlOpenTag tag = htmlOpenTag(d_, lt);
    if (tag.name.empty()) {
      if (!open_.empty()) open_.back()->text.push_back('<');
      return lt + 1;
    }
    for (const std::string* in = innermostName(); in && impliedEnd(tag.name, *in);
         in = innermostName()) {
      popInnermost(lt);
    }
    bool complete = tag.selfClosing || isVoidElement(tag.name);
    bool raw = !complete && isRawTextElement(tag.name);
    size_t depth = open_.size() + deep_.size();
    if (depth >= size_t(kMaxNodeDepth)) {
      if (complete) return tag.end;
      if (raw) return rawEnd(tag.name, tag.end).second;
      openCount_[tag.name]++;
      deep_.push_back(std::move(tag.name));
      return tag.end;
    }
    DocForest& siblings = open_.empty() ? roots_ : open_.back()->kids;
    siblings.emplace_back();
    docNode& el = siblings.back();
    el.name = std::move(tag.name);
    el.attrs = std::move(tag.attrs);
    el.start = lt;
    el.inner = el.end = tag.end;
    if (complete) return el.end;
    if (raw) {
      auto [inner, end] = rawEnd(el.name, tag.end);
      el.inner = inner;
      el.end = end;
      std::string_view content = d_.substr(tag.end, inner - tag.end);
      if (el.name == "style") el.kids = cssTree(content, tag.end, kMaxNodeDepth - int(depth) - 1);
      if (el.kids.empty()) el.text.assign(content);
      return el.end;
    }
    openCount_[el.name]++;
    open_.push_back(&el);
    return el.end;
  }

  // Where the raw text that starts at `from` ends: the "</" + name found without regard to
  // ASCII case, and one past the first '>' at or after it. Both are the end of the text when
  // there is no such end tag.
  std::pair<size_t, size_t> rawEnd(std::string_view name, size_t from) {
    for (size_t m = d_.find("</", from); m != npos; m = d_.find("</", m + 2)) {
      if (equalFold(d_.substr(m + 2, name.size()), name)) {
        size_t gt = findByte(d_, '>', m);
        return {m, gt == npos ? d_.size() : gt + 1};
      }
    }
    return {d_.size(), d_.size()};
  }

  std::string_view d_;
  DocForest roots_;
  std::vector<docNode*> open_;
  std::vector<std::string> deep_;
  std::unordered_map<std::string, int> openCount_;
  docNode* lastPopped_ = nullptr;
  bool deepPopped_ = false;
};

}  // namespace

HtmlOpenTag htmlOpenTag(std::string_view text, size_t lt) {
  HtmlOpenTag tag;
  size_t n = text.size();
  size_t i = lt + 1;
  while (i < n && isNameByte(text[i])) i++;
  tag.end = i;
  if (i == lt + 1) return tag;
  tag.name = toLower(text.substr(lt + 1, i - lt - 1));
  while (i < n) {
    while (i < n && isDocSpace(text[i])) i++;
    if (i == n) break;
    if (text[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (text[i] == '/') {
      tag.selfClosing = true;
      i++;
      continue;
    }
    size_t nameStart = i;
    while (i < n && !isDocSpace(text[i]) && text[i] != '=' && text[i] != '>') i++;
    std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < n && isDocSpace(text[i])) i++;
    std::string_view value;
    if (i < n && text[i] == '=') {
      i++;
      while (i < n && isDocSpace(text[i])) i++;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        size_t close = findByte(text, text[i], i + 1);
        if (close == npos) {
          value = text.substr(i + 1);
          i = n;
        } else {
          value = text.substr(i + 1, close - i - 1);
          i = close + 1;
        }
      } else {
        size_t valueStart = i;
        while (i < n && !isDocSpace(text[i]) && text[i] != '>') i++;
        value = text.substr(valueStart, i - valueStart);
      }
    }
    if (!name.empty()) tag.attrs.emplace_back(std::string(name), decodeCharRefs(value));
  }
  tag.end = n;
  return tag;
}

DocForest htmlTree(std::string_view data) { return HtmlScanner(data).run(); }

}  // namespace corvane::doc
