#include <gtest/gtest.h>

#include "doc/html_tree.h"
#include "doc/node_path.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

// Hand-written trees live as long as the test program.
DocForest& handMade() {
  static DocForest forest;
  return forest;
}

// A node of a hand-written tree, for formats whose parser lives elsewhere (JSON, plist):
// the edits only look at names, ranges and separators.
docNode node(const char* name, size_t start, size_t inner, size_t end, char sep,
             std::initializer_list<docNode> kids = {}) {
  docNode n;
  n.name = name;
  n.start = start;
  n.inner = inner;
  n.end = end;
  n.sep = sep;
  n.kids = handMade().keep(kids);
  return n;
}

DocNodes tree(std::initializer_list<docNode> roots) { return handMade().keep(roots); }

std::string write(std::string_view doc, const Steps& steps, std::string_view body) {
  Result<std::string> r = nodeWrite(htmlTree(doc), doc, steps, body);
  return r ? *r : "FAILED";
}

std::string remove(std::string_view doc, const Steps& steps) {
  Result<std::string> r = nodeRemove(htmlTree(doc), doc, steps);
  return r ? *r : "FAILED";
}

std::string move(std::string_view doc, const Steps& from, const Steps& to) {
  Result<std::string> r = nodeRelocate(htmlTree(doc), doc, from, to);
  return r ? *r : "FAILED";
}

const char* kList = "<ul>\n  <li>a</li>\n  <li>b</li>\n  <li>c</li>\n</ul>";

TEST(NodeEdit, WriteReplacesOrAppends) {
  EXPECT_EQ(write(kList, {"ul[0]", "li[1]"}, "<li id=x>B</li>"),
            "<ul>\n  <li>a</li>\n  <li id=x>B</li>\n  <li>c</li>\n</ul>");
  EXPECT_EQ(write(kList, {"ul[0]", "LI[3]"}, "<li>d</li>"),
            "<ul>\n  <li>a</li>\n  <li>b</li>\n  <li>c</li>\n  <li>d</li>\n</ul>");
  // The name of an append's step is not compared with the body.
  EXPECT_EQ(write("<p>x</p>", {"p[0]", "zz[0]"}, "<b>y</b>"), "<p>x<b>y</b></p>");
  EXPECT_EQ(write("<div>\n  <p>a</p>\n</div>", {"div[0]", "p[1]"}, "<p>b</p>"),
            "<div>\n  <p>a</p>\n  <p>b</p>\n</div>");
  EXPECT_EQ(write("<main><p>open", {"main[0]", "p[1]"}, "<p>b</p>"), "<main><p>open<p>b</p>");
  EXPECT_EQ(write("<main><p>open", {"main[0]", "p[0]", "b[0]"}, "<b>!</b>"),
            "<main><p>open<b>!</b>");
  EXPECT_EQ(write("", {"p[0]"}, "<p>new</p>"), "<p>new</p>");
  EXPECT_EQ(write(kList, {"ul[0]", "li[4]"}, "<li>d</li>"), "FAILED");
  EXPECT_EQ(write(kList, {"ol[0]", "li[0]"}, "<li>d</li>"), "FAILED");
  EXPECT_EQ(write(kList, {}, "x"), "FAILED");
}

TEST(NodeEdit, RemoveTakesOneSeparator) {
  EXPECT_EQ(remove(kList, {"ul[0]", "li[1]"}), "<ul>\n  <li>a</li>\n  <li>c</li>\n</ul>");
  EXPECT_EQ(remove(kList, {"ul[0]", "li[0]"}), "<ul>\n  <li>b</li>\n  <li>c</li>\n</ul>");
  EXPECT_EQ(remove("<ul>\n  <li>a</li>\n</ul>", {"ul[0]", "li[0]"}), "<ul>\n  \n</ul>");
  EXPECT_EQ(remove(kList, {"ul[0]", "li[3]"}), "FAILED");
}

// Text and comments between elements belong to the document: removing or moving an element
// takes only its own bytes, and an append copies only white space.
TEST(NodeEdit, NeighbouringContentSurvives) {
  const char* doc = "<div><p>a</p> and <!-- c --> <p>b</p>, <p>c</p></div>";
  EXPECT_EQ(remove(doc, {"div[0]", "p[1]"}), "<div><p>a</p> and <!-- c --> , <p>c</p></div>");
  EXPECT_EQ(remove(doc, {"div[0]", "p[0]"}), "<div> and <!-- c --> <p>b</p>, <p>c</p></div>");
  EXPECT_EQ(move(doc, {"div[0]", "p[0]"}, {"div[0]", "p[3]"}),
            "<div> and <!-- c --> <p>b</p>, <p>c</p><p>a</p></div>");
  EXPECT_EQ(move(doc, {"div[0]", "p[2]"}, {"div[0]", "p[0]"}),
            "<div><p>c</p><p>a</p> and <!-- c --> <p>b</p>, </div>");
  EXPECT_EQ(write(doc, {"div[0]", "p[3]"}, "<p>d</p>"),
            "<div><p>a</p> and <!-- c --> <p>b</p>, <p>c</p> <p>d</p></div>");
}

TEST(NodeEdit, Move) {
  EXPECT_EQ(move(kList, {"ul[0]", "li[1]"}, {"ul[0]", "li[1]"}), kList);
  EXPECT_EQ(move("<p>a</p>\n<p>b</p>", {"p[0]"}, {"p[2]"}), "<p>b</p>\n<p>a</p>");
  EXPECT_EQ(move(kList, {"ul[0]", "li[2]"}, {"ul[0]", "li[0]"}),
            "<ul>\n  <li>c</li>\n  <li>a</li>\n  <li>b</li>\n</ul>");
  EXPECT_EQ(move(kList, {"ul[0]", "li[0]"}, {"ul[0]", "li[3]"}),
            "<ul>\n  <li>b</li>\n  <li>c</li>\n  <li>a</li>\n</ul>");
  EXPECT_EQ(
      move("<div><p>a</p></div><div>\n  <i>x</i>\n</div>", {"div[0]", "p[0]"}, {"div[1]", "b[1]"}),
      "<div></div><div>\n  <i>x</i>\n  <p>a</p>\n</div>");
  // Into itself: through the slot inside its range, or its own child list at its very edge.
  EXPECT_EQ(move(kList, {"ul[0]"}, {"ul[0]", "li[1]"}), "FAILED");
  EXPECT_EQ(move("<p>a<p>b", {"p[0]"}, {"p[0]", "b[0]"}), "FAILED");
  EXPECT_EQ(move("<br><i></i>", {"br[0]"}, {"br[0]", "b[0]"}), "FAILED");
  EXPECT_EQ(move(kList, {"ul[0]", "li[5]"}, {"ul[0]", "li[0]"}), "FAILED");
  EXPECT_EQ(move(kList, {"ul[0]", "li[0]"}, {"ul[0]", "li[9]"}), "FAILED");
}

// {"a": 1} and the same object spread over lines, as the JSON tree ranges it: a member runs
// from its key to its value, siblings are separated by ','.
TEST(NodeEdit, SeparatorOfASingleSibling) {
  std::string flat = "{\"a\": 1}";
  DocNodes t = tree({node("object", 0, 7, 8, 0, {node("number", 1, 7, 7, ',')})});
  Result<std::string> r = nodeWrite(t, flat, Steps{"object[0]", "number[1]"}, "\"b\": 2");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\"a\": 1,\"b\": 2}");

  std::string spread = "{\n  \"a\": 1\n}";
  DocNodes s = tree({node("object", 0, 11, 12, 0, {node("number", 4, 10, 10, ',')})});
  r = nodeWrite(s, spread, Steps{"object[0]", "number[1]"}, "\"b\": 2");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\n  \"a\": 1,\n  \"b\": 2\n}");

  // A plist entry carries its own ';': the append must not double it.
  std::string plist = "{\n  a = 1;\n}";
  DocNodes p = tree({node("dict", 0, 11, 12, ';', {node("string", 4, 10, 10, ';')})});
  r = nodeWrite(p, plist, Steps{"dict[0]", "string[1]"}, "b = 2;");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\n  a = 1;\n  b = 2;\n}");
}

// {"a":[1],"b":[2]} and friends: a value moved into another list takes that list's separator,
// none when it is empty, so two values never fuse. Within one list, the separator travels.
TEST(NodeEdit, MoveAcrossListsUsesTheDestinationSeparator) {
  std::string src = "{\"a\":[1],\"b\":[2]}";
  DocNodes t = tree({node("object", 0, 16, 17, 0,
                          {node("array", 1, 7, 8, ',', {node("number", 6, 7, 7, ',')}),
                           node("array", 9, 15, 16, ',', {node("number", 14, 15, 15, ',')})})});
  Steps one{"object[0]", "array[0]", "number[0]"};
  auto r = nodeRelocate(t, src, one, Steps{"object[0]", "array[1]", "number[1]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\"a\":[],\"b\":[2,1]}");
  r = nodeRelocate(t, src, one, Steps{"object[0]", "array[1]", "number[0]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\"a\":[],\"b\":[1,2]}");

  std::string toEmpty = "{\"a\":[1, 3],\"b\":[]}";
  DocNodes e = tree({node("object", 0, 18, 19, 0,
                          {node("array", 1, 10, 11, ',',
                                {node("number", 6, 7, 7, ','), node("number", 9, 10, 10, ',')}),
                           node("array", 12, 17, 18, ',')})});
  r = nodeRelocate(e, toEmpty, Steps{"object[0]", "array[0]", "number[1]"},
                   Steps{"object[0]", "array[1]", "number[0]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{\"a\":[1],\"b\":[3]}");

  std::string list = "[1, 2, 3]";
  DocNodes l = tree({node(
      "array", 0, 8, 9, 0,
      {node("number", 1, 2, 2, ','), node("number", 4, 5, 5, ','), node("number", 7, 8, 8, ',')})});
  r = nodeRelocate(l, list, Steps{"array[0]", "number[0]"}, Steps{"array[0]", "number[3]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "[2, 3, 1]");
  r = nodeRelocate(l, list, Steps{"array[0]", "number[2]"}, Steps{"array[0]", "number[0]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "[3, 1, 2]");
  r = nodeRemove(l, list, Steps{"array[0]", "number[1]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "[1, 3]");
}

// A tree that does not belong to the source can never make an edit read outside it.
TEST(NodeEdit, ForeignTreeIsRefused) {
  DocForest t = htmlTree("<p>a long paragraph</p><p>b</p>");
  EXPECT_FALSE(nodeRemove(t, "<p>", Steps{"p[1]"}));
  EXPECT_FALSE(nodeReplace(t, "<p>", Steps{"p[0]"}, "x"));
  EXPECT_FALSE(nodeRelocate(t, "<p>", Steps{"p[1]"}, Steps{"p[0]"}));
  EXPECT_EQ(nodeJoin("<p>", t), "");
}

}  // namespace
}  // namespace corvane::doc
