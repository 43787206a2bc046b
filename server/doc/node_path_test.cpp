/*
 * Checks the path helpers on table rows and on small parsed HTML documents: step parsing and its
 * refusals, splitting a store path into a file and steps, walks that check each name, and the
 * offsets where new content would go. Each row gives an input, whether it succeeds and, when it
 * does, the fields to expect.
 */
#include "doc/node_path.h"

#include <gtest/gtest.h>

#include <set>

#include "doc/html_tree.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

TEST(NodePath, Steps) {
  struct Case {
    const char* seg;
    bool ok;
    const char* name;
    size_t index;
  } cases[] = {
      {"p[0]", true, "p", 0},
      {"DIV[2]", true, "div", 2},
      {"h2[10]", true, "h2", 10},
      {"a[b[3]", false, "", 0},
      {"p[]", false, "", 0},
      {"[0]", false, "", 0},
      {"p[-1]", false, "", 0},
      {"p[1", false, "", 0},
      {"p[x]", false, "", 0},
      {"p[1]x", false, "", 0},
      {"p[+1]", false, "", 0},
      {"p", false, "", 0},
      {"p[99999999999999999999999]", false, "", 0},
  };
  // Names come back lower-cased, as "DIV[2]" shows; a sign, a missing bracket or an index too
  // large for size_t is refused.
  for (const Case& c : cases) {
    std::optional<NodeStep> st = nodeStep(c.seg);
    ASSERT_EQ(st.has_value(), c.ok) << c.seg;
    if (!st) continue;
    EXPECT_EQ(st->name, c.name) << c.seg;
    EXPECT_EQ(st->index, c.index) << c.seg;
  }
  // Trailing slashes are dropped before the last segment is read, and a path with no '/' has no
  // step.
  EXPECT_TRUE(hasNodeStep("a.html/p[0]"));
  EXPECT_TRUE(hasNodeStep("a.html/p[0]//"));
  EXPECT_FALSE(hasNodeStep("p[0]"));
  EXPECT_FALSE(hasNodeStep("a/b.html"));
  EXPECT_FALSE(hasNodeStep(""));
}

TEST(NodePath, Split) {
  std::set<std::string> files{"site/index.html", "a", "a/b"};
  auto isFile = [&](std::string_view p) { return files.count(std::string(p)) > 0; };
  // Slashes at both ends are stripped before any prefix is matched against the file set.
  auto s = splitNodePath("/site/index.html/html[0]/body[1]/", isFile);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->file, "site/index.html");
  EXPECT_EQ(s->steps, (Steps{"html[0]", "body[1]"}));
  s = splitNodePath("site/index.html", isFile);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->steps.empty());
  // Both "a" and "a/b" are files; the longer one wins, and "c" is kept as a step without being
  // checked.
  s = splitNodePath("a/b/c", isFile);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->file, "a/b");
  EXPECT_EQ(s->steps, (Steps{"c"}));
  EXPECT_FALSE(splitNodePath("site", isFile));
  EXPECT_FALSE(splitNodePath("", isFile));
  EXPECT_FALSE(splitNodePath("///", isFile));
}

TEST(NodePath, WalkChecksNames) {
  std::string doc = "<html><head></head><body><h1>x</h1><p>y</p><div>z</div></body></html>";
  DocForest roots = htmlTree(doc);
  // The body's children are h1[0], p[1] and div[2], so "p[2]" reaches the div and fails the name
  // check.
  EXPECT_FALSE(nodeWalk(roots, Steps{"html[0]", "body[1]", "p[2]"}));
  auto w = nodeWalk(roots, Steps{"html[0]", "body[1]", "DIV[2]"});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->node->name, "div");
  EXPECT_EQ(w->kids.data(), w->node->kids.data());
  EXPECT_EQ(w->kids.size(), w->node->kids.size());
  EXPECT_FALSE(nodeWalk(roots, Steps{"html[0]", "body[2]"}));
  EXPECT_FALSE(nodeWalk(roots, Steps{"html[0]", "body"}));
  // No steps is a valid walk: a null node, with the roots as its kids; nodeFind at 199 needs at
  // least one step.
  auto none = nodeWalk(roots, Steps{});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->node, nullptr);
  EXPECT_EQ(none->kids.data(), roots.nodes().data());
  EXPECT_EQ(none->kids.size(), roots.size());
  auto f = nodeFind(roots, Steps{"html[0]", "body[1]", "p[1]"});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 1u);
  EXPECT_EQ(f->parent->name, "body");
  EXPECT_FALSE(nodeFind(roots, Steps{}));
}

TEST(NodePath, Slots) {
  std::string doc = "<ul><li>a</li></ul><div></div><p>open";
  DocForest roots = htmlTree(doc);
  struct Case {
    Steps steps;
    bool ok;
    size_t offset;
    bool atNode;
  } cases[] = {
      {{"ul[0]", "li[0]"}, true, 4, true},
      {{"ul[0]", "li[1]"}, true, 14, false},
      {{"ul[0]", "x[1]"}, true, 14, false},
      {{"ul[0]", "li[2]"}, false, 0, false},
      {{"ul[0]", "p[0]"}, false, 0, false},
      {{"div[1]", "p[0]"}, true, 24, false},
      {{"p[2]", "b[0]"}, true, doc.size(), false},
      {{"x[3]"}, true, doc.size(), false},
      {{}, false, 0, false},
  };
  for (const Case& c : cases) {
    auto s = nodeSlot(doc, roots, c.steps);
    ASSERT_EQ(s.has_value(), c.ok) << testing::PrintToString(c.steps);
    if (!s) continue;
    EXPECT_EQ(s->offset, c.offset) << testing::PrintToString(c.steps);
    EXPECT_EQ(s->atNode, c.atNode) << testing::PrintToString(c.steps);
  }
  // An empty document with no roots takes a first root at offset 0.
  auto empty = nodeSlot("", {}, Steps{"p[0]"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->offset, 0u);
}

}  // namespace
}  // namespace corvane::doc
