/*
 * Tests plistTree: each case is drawn as a one-line picture of its nodes and checked for
 * well-formed byte ranges, and entry ranges are checked byte for byte. Edits, removals and moves
 * go through the node-path functions on real documents. A last test builds nesting far past any
 * depth limit. Most checks compare against literal strings, so any change to node kinds, keys,
 * `sep` or ranges shows up as a text mismatch.
 */
#include "doc/plist_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/node_path.h"
#include "doc/node_roots.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

// "name:key=text" depth first, with the sep byte after a '/', for whole trees in one line.
std::string described(DocNodes nodes) {
  // Siblings are joined by one space, and a node's kids follow it in parentheses, so the whole
  // forest fits on one line.
  std::string out;
  for (const docNode& n : nodes) {
    if (!out.empty()) out += ' ';
    out += std::string(n.name);
    for (const auto& [name, value] : n.attrs)
      if (name == "key") out += ":" + std::string(value);
    if (!n.text.empty()) out += "=" + std::string(n.text);
    // `sep` always follows a '/', even when it is not printable, so "number:a=1/;" is a number
    // with key "a", text "1" and ';' as its separator.
    out += std::string("/") + n.sep;
    if (!n.kids.empty()) out += "(" + described(n.kids) + ")";
  }
  return out;
}

TEST(PlistTree, Kinds) {
  struct Case {
    const char* plist;
    const char* tree;
  } cases[] = {
      {R"({ a = 1; b = (x, "y z"); })",
       "object/;(number:a=1/; array:b/;(string=x/, string=y z/,))"},
      {"\"hello\" = \"hola\";\nbye = adios;\n", "string:hello=hola/; string:bye=adios/;"},
      {"{ // note\n a /* x */ = 1e3; /* open", "object/;(number:a=1e3/;)"},
      {"(1.2.3, 0x, infinity, -2, .5)",
       "array/,(string=1.2.3/, string=0x/, string=infinity/, number=-2/, number=.5/,)"},
      {"{ \"k\\\"q\" = \"a\\qb\"; }", "object/;(string:k\"q=\"a\\qb\"/;)"},
      {"{ glyphs = ( { name = A; }, { name = B; } ); }",
       "object/;(array:glyphs/;(object/,(string:name=A/;) object/,(string:name=B/;)))"},
      {"", ""},
      {"// only a comment", ""},
      {"(a, =)", "array/,(string=a/,)"},
      {"{ a = 1 b = 2; }", "object/;(number:a=1/;)"},
      {"a = 1; ; b = 2;", "number:a=1/;"},
      {"\xEF\xBB\xBF{ a = 1; }", "object/;(number:a=1/;)"},
  };
  // The malformed inputs among the cases still have to give ranges that nest and stay within the
  // input's size.
  for (const Case& c : cases) {
    DocForest t = plistTree(c.plist);
    EXPECT_EQ(described(t), c.tree) << c.plist;
    expectWellFormed(t, std::string_view(c.plist).size());
  }
}

TEST(PlistTree, EntriesIncludeTheirTerminator) {
  std::string doc = R"({ a = 1; b = (x, "y z"); })";
  DocForest t = plistTree(doc);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].kids.size(), 2u);
  const docNode& a = t[0].kids[0];
  const docNode& b = t[0].kids[1];
  // An entry's range runs from its key's first byte through its ';', so removing it takes the
  // terminator along.
  EXPECT_EQ(doc.substr(a.start, a.end - a.start), "a = 1;");
  EXPECT_EQ(doc.substr(b.start, b.end - b.start), R"(b = (x, "y z");)");
  // The root's `inner` is where its loop stopped, here the closing '}' at the last byte.
  EXPECT_EQ(t[0].inner, doc.size() - 1);
  std::string table = "\"hello\" = \"hola\";\nbye = adios";
  DocForest s = plistTree(table);
  ASSERT_EQ(s.size(), 2u);
  // `"hello" = "hola";` is 7 + 3 + 6 + 1 = 17 bytes, so an end of 17 is one past its ';'.
  EXPECT_EQ(s[0].end, 17u);
  EXPECT_EQ(s[1].end, table.size());  // no ';', so the range ends with the value
}

// Answers "FAILED" when the write fails, so a failure shows up as a mismatch in the caller's
// EXPECT_EQ.
std::string edit(std::string_view doc, const Steps& steps, std::string_view body) {
  DocRoots d = nodeRoots("Info.plist", std::string(doc));
  EXPECT_TRUE(d.editable);
  Result<std::string> r = nodeWrite(d.roots, d.source, steps, body);
  return r ? *r : "FAILED";
}

// An entry already ends with its ';', so appending after the only entry adds none, whatever
// its value's kind; after an entry without its ';' one goes in front of the new one.
TEST(PlistTree, AppendAfterASingleEntry) {
  EXPECT_EQ(edit("{\n  a = 1;\n}", {"object[0]", "number[1]"}, "b = 2;"),
            "{\n  a = 1;\n  b = 2;\n}");
  EXPECT_EQ(edit("{\n  a = (1, 2);\n}", {"object[0]", "number[1]"}, "b = 2;"),
            "{\n  a = (1, 2);\n  b = 2;\n}");
  // The entry has no ';', so one is put in before the new entry.
  EXPECT_EQ(edit("{ a = 1 }", {"object[0]", "number[1]"}, "b = 2;"), "{ a = 1; b = 2; }");
  EXPECT_EQ(edit("(\n  x\n)", {"array[0]", "string[1]"}, "y"), "(\n  x,\n  y\n)");
  EXPECT_EQ(edit("{ a = 1; b = 2; }", {"object[0]", "number[2]"}, "c = 3;"),
            "{ a = 1; b = 2; c = 3; }");
  // A top-level strings table, with no container, takes an appended entry the same way.
  EXPECT_EQ(edit("\"a\" = \"b\";\n", {"string[1]"}, "c = d;"), "\"a\" = \"b\";\nc = d;\n");
  // A comment between the first two entries: the entries still carry their own ';'.
  EXPECT_EQ(edit("{\n a = 1;\n// c\n b = 2;\n}", {"object[0]", "number[2]"}, "c = 3;"),
            "{\n a = 1;\n// c\n b = 2;\n c = 3;\n}");
}

TEST(PlistTree, RemoveAndMoveKeepTheRest) {
  DocRoots d = nodeRoots("x.glyphs", "{\n  a = 1;\n  b = (x, y);\n  c = z;\n}");
  Result<std::string> r = nodeRemove(d.roots, d.source, Steps{"object[0]", "array[1]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\n  a = 1;\n  c = z;\n}");
  // It is given the original roots and source, not the removal's result, so `b` is still there and
  // only `a` moves to the end.
  r = nodeRelocate(d.roots, d.source, Steps{"object[0]", "number[0]"}, Steps{"object[0]", "x[3]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\n  b = (x, y);\n  c = z;\n  a = 1;\n}");
}

TEST(PlistTree, DeepNestingStaysInsideItsAncestor) {
  // At this depth a recursive parser would risk exhausting the stack, and only kMaxNodeDepth
  // levels get nodes.
  const size_t depth = 100000;
  std::string doc = "{ deep = " + std::string(depth, '(') + std::string(depth, ')') +
                    "; after = { x = (a /* ( */, { y = 1; }) }; }";
  DocForest t = plistTree(doc);
  expectWellFormed(t, doc.size());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].end, doc.size());
  ASSERT_EQ(t[0].kids.size(), 2u);
  EXPECT_EQ(described(t[0].kids.subspan(1)),
            "object:after/;(array:x/;(string=a/, object/,(number:y=1/;)))");
  // Braces that are never closed: every frame stays open to the end of the input, and the ranges
  // must still be valid.
  std::string deep(depth, '{');
  expectWellFormed(plistTree(deep), deep.size());
}

}  // namespace
}  // namespace corvane::doc
