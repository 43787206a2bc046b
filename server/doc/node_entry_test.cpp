/*
 * Checks the rows built from HTML and CSS trees: every field of a one-paragraph page, nested rows
 * and the walk into a child list, the label rules per kind, and the depth bound on a deep listing.
 */
#include "doc/node_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doc/css_tree.h"
#include "doc/html_tree.h"
#include "doc/node_roots.h"

namespace corvane::doc {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Steps = std::vector<std::string>;

TEST(NodeEntry, SixteenBytePage) {
  DocRoots d = nodeRoots("page.html", "<p id=\"x\">Hi</p>");
  auto rows = nodeEntries(d.roots, d.source, Steps{});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const treeEntry& e = (*rows)[0];
  EXPECT_EQ(e.name, "p[0]");
  EXPECT_FALSE(e.dir);
  // `<p id="x">Hi</p>` is 10 bytes of start tag, 2 of text and 4 of end tag.
  EXPECT_EQ(e.size, 16);
  EXPECT_EQ(e.at, 0);
  EXPECT_EQ(e.id, "067112c3b7cf94fc");
  EXPECT_EQ(e.text, "Hi");
  EXPECT_EQ(e.label, "p #x");
  EXPECT_FALSE(e.rule);
  EXPECT_THAT(e.attrs, ElementsAre(Pair("id", "x")));
  EXPECT_TRUE(e.kids.empty());
}

TEST(NodeEntry, SubtreeRows) {
  // The second item's empty id is skipped, so its label falls back to its class, "li .x".
  std::string doc = "<ul class=\"  menu main\">\n  <li> one </li><li id=\"\" class=x>2</li></ul>";
  DocForest roots = htmlTree(doc);
  auto rows = nodeEntries(roots, doc, Steps{});
  ASSERT_TRUE(rows);
  const treeEntry& ul = (*rows)[0];
  EXPECT_TRUE(ul.dir);
  EXPECT_EQ(ul.label, "ul .menu");
  ASSERT_EQ(ul.kids.size(), 2u);
  EXPECT_EQ(ul.kids[0].name, "li[0]");
  EXPECT_EQ(ul.kids[0].text, "one");
  EXPECT_EQ(ul.kids[0].at, int64_t(doc.find("<li>")));
  EXPECT_EQ(ul.kids[1].name, "li[1]");
  EXPECT_EQ(ul.kids[1].label, "li .x");

  auto below = nodeEntries(roots, doc, Steps{"ul[0]"});
  ASSERT_TRUE(below);
  EXPECT_EQ(below->size(), 2u);
  EXPECT_EQ((*below)[1].name, "li[1]");
  // The first step names the wrong kind, so the walk fails.
  EXPECT_FALSE(nodeEntries(roots, doc, Steps{"ol[0]"}));
}

TEST(NodeEntry, Labels) {
  std::string css =
      "@property --size { syntax: '<length>' } @keyframes spin {} "
      "@counter-style thumbs {} @media print { a { b: c } } /* note */";
  DocForest t = cssTree(css, 0);
  std::vector<std::string> labels;
  for (const docNode& n : t) labels.push_back(nodeLabel(n));
  EXPECT_THAT(labels, ElementsAre("@property --size", "@keyframes spin", "@counter-style thumbs",
                                  "@media print", "note"));
  // The @media group is root 3. Its child rule row is flagged as CSS and labelled by its trimmed
  // text.
  auto rows = nodeEntries(t, css, Steps{"group[3]"});
  ASSERT_TRUE(rows);
  EXPECT_TRUE((*rows)[0].rule);
  EXPECT_EQ((*rows)[0].label, "a");

  docNode line;
  line.name = "line";
  // The first "key" wins over the later duplicate, and "value" plays no part.
  const docAttr lineAttrs[] = {{"value", "v"}, {"key", "k"}, {"key", "second"}};
  line.attrs = lineAttrs;
  EXPECT_EQ(nodeLabel(line), "k");
  line.attrs = {};
  EXPECT_EQ(nodeLabel(line), "");
  docNode div;
  div.name = "div";
  // "ID" does not match "id", and a class of only spaces has no first word, so the bare name
  // remains.
  const docAttr divAttrs[] = {{"ID", "upper"}, {"class", "  "}};
  div.attrs = divAttrs;
  EXPECT_EQ(nodeLabel(div), "div");
}

// A listing of the deepest possible tree stops at the same depth as the parsers.
TEST(NodeEntry, DeepListingIsBounded) {
  // Each unclosed "<b>" nests inside the previous one. The loop counts rows down the first-child
  // chain, which stops at kMaxNodeDepth.
  std::string doc;
  for (int i = 0; i < 1000; i++) doc += "<b>";
  auto rows = nodeEntries(htmlTree(doc), doc, Steps{});
  ASSERT_TRUE(rows);
  int depth = 0;
  for (const treeEntry* e = &(*rows)[0]; e; e = e->kids.empty() ? nullptr : &e->kids[0]) depth++;
  EXPECT_EQ(depth, kMaxNodeDepth);
}

}  // namespace
}  // namespace corvane::doc
