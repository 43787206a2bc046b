/*
 * Tests the settings-file parser: what it accepts and rejects, the byte ranges it gives each node,
 * how settingOf splits a line, appends through the node editing path, and which tree nodeRoots
 * picks from a file's name and content. described flattens a forest into one line per case and
 * checks on every node what lineTree promises, and expectWellFormed checks the ranges against the
 * data's size.
 */
#include "doc/line_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/node_path.h"
#include "doc/node_roots.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

// "key=value" per line, kids in parentheses; "REJECTED" when the parser refuses.
std::string described(DocNodes nodes) {
  std::string out;
  for (const docNode& n : nodes) {
    if (!out.empty()) out += " | ";
    EXPECT_EQ(n.name, "line");
    EXPECT_EQ(n.inner, n.end);
    EXPECT_EQ(n.attrs.size(), 1u);
    // Guarding the empty span keeps the description going after a failed size check instead of
    // reading attrs[0].
    out += std::string(n.attrs.empty() ? "" : n.attrs[0].second) + "=" + std::string(n.text);
    if (!n.kids.empty()) out += "(" + described(n.kids) + ")";
  }
  return out;
}

std::string described(std::string_view data) {
  std::optional<DocForest> t = lineTree(data);
  if (!t) return "REJECTED";
  expectWellFormed(*t, data.size());
  return described(t->nodes());
}

TEST(LineTree, AcceptsAndRefuses) {
  // The accepted cases cover each separator, notes, trailing white space, a long heading and a
  // byte-order mark. The rejected ones cover a top-level non-setting followed by another top-level
  // line or ending the file, an indented non-setting, a lone long line, heading or section syntax,
  // a tab as the only separator, and no setting at all.
  struct Case {
    const char* data;
    const char* lines;
  } cases[] = {
      {"name My App\nversion: 1.2\nmode = fast\n", "name My=App | version=1.2 | mode=fast"},
      {"server\n  host = a\n  port 80\n", "server=(host=a | port=80)"},
      {"server: main\n  port 80", "server: main=(port=80)"},
      {"! note\n\na b\n  ! indented note\n\n", "a=b"},
      {"  first 1\nsecond 2", "first=1 | second=2"},  // an indented first line is top-level
      {"a: b: c\nx = y = z\n", "a=b: c | x=y = z"},
      {"key value  \t\r\n", "key=value"},
      {"the quick brown fox jumps\n  a 1", "the quick brown fox jumps=(a=1)"},
      {"\xEF\xBB\xBFname value", "name=value"},
      {"server\nother 1", "REJECTED"},
      {"a 1\nserver", "REJECTED"},
      {"server\n  just-one-word", "REJECTED"},
      {"the quick brown fox jumps", "REJECTED"},
      {"# heading line", "REJECTED"},
      {"[section]\nkey value", "REJECTED"},
      {"a\tb", "REJECTED"},
      {"! only a note\n\n", "REJECTED"},
      {"", "REJECTED"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.data), c.lines) << c.data;
}

TEST(LineTree, Ranges) {
  // "server" spans 0 to 6, "  host = a" 7 to 17, and "  port 80  " starts at 18 and ends at 27
  // once its trailing spaces are trimmed. "next 1" spans 30 to 36, and the parent ends where its
  // last child ends, at 27.
  std::string doc = "server\n  host = a\n  port 80  \nnext 1";
  std::optional<DocForest> t = lineTree(doc);
  ASSERT_TRUE(t);
  EXPECT_EQ(shapeOf(*t), "line@0:27:27(line@7:17:17 line@18:27:27) line@30:36:36");
}

TEST(LineTree, SettingOf) {
  // The first ": " comes after four words, so the line still splits, but the key is too long to be
  // a setting. ":x y" passes because ':' may start a key, and "word" has no separator.
  std::optional<Setting> s = settingOf("a b c d: e");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->key, "a b c d");
  EXPECT_EQ(s->value, "e");
  EXPECT_FALSE(s->setting);
  EXPECT_TRUE(settingOf(":x y")->setting);
  EXPECT_FALSE(settingOf("word"));
  EXPECT_FALSE(settingOf("#x y"));
}

// A line's inner is its end: content appended under a line goes right after it, and the body
// brings its own line feed and indentation.
TEST(LineTree, AppendUnderALine) {
  std::string doc = "alpha 1\nbeta 2\n";
  DocRoots d = nodeRoots("app.conf", doc);
  ASSERT_TRUE(d.editable);
  ASSERT_EQ(d.roots.size(), 2u);
  // The write lands right after "alpha 1", before its line feed, because the line's inner is its
  // end.
  Result<std::string> r = nodeWrite(d.roots, d.source, Steps{"line[0]", "line[0]"}, "\n  x 1");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "alpha 1\n  x 1\nbeta 2\n");
  // Reparsing shows the inserted indented line became a child of the first line.
  DocRoots again = nodeRoots("app.conf", *r);
  ASSERT_EQ(again.roots.size(), 2u);
  EXPECT_EQ(again.roots[0].kids.size(), 1u);
  // This write starts again from the original roots, not from r, so the new line follows "beta 2"
  // and the file keeps its final line feed.
  r = nodeWrite(d.roots, d.source, Steps{"line[2]"}, "gamma 3");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "alpha 1\nbeta 2\ngamma 3\n");
}

// Unlisted extensions: HTML-shaped text, then valid JSON, then a settings file, then Markdown.
TEST(LineTree, ContentDecidesTheTree) {
  struct Case {
    const char* path;
    const char* data;
    const char* first;  // name of the first root
  } cases[] = {
      {"app.conf", "name = value\n", "line"},
      {"notes.txt", "name = value\n", "p"},
      {"notes.conf", "name = value\n", "line"},
      {"x.data", "\xEF\xBB\xBF\n {\"a\": 1}", "object"},
      {"x.data", "[1, 2]", "array"},
      {"x.data", "1 2", "line"},  // not JSON: a setting "1" = "2"
      {"x.data", "{\"a\": 1", "p"},
      {"x.data", "<div>x</div>", "div"},
      {"x.data", "server\n\n# Title", "p"},
      {"README", "# Title\n\ntext", "h1"},
  };
  // "1 2" is not valid JSON and so becomes a setting. "{\"a\": 1" is neither JSON nor settings and
  // becomes a paragraph. "server\n\n# Title" fails as settings because "server" is a lone
  // non-setting, and is read as Markdown.
  for (const Case& c : cases) {
    DocRoots d = nodeRoots(c.path, c.data);
    EXPECT_TRUE(d.ok && d.editable) << c.data;
    ASSERT_FALSE(d.roots.empty()) << c.data;
    EXPECT_EQ(d.roots[0].name, c.first) << c.data;
  }
}

}  // namespace
}  // namespace corvane::doc
