#include "doc/css_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(CssTree, NestingAndDeclarations) {
  DocForest a = cssTree("a { color: red; b { x: y } }", 0);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].name, "rule");
  EXPECT_EQ(a[0].text, "a");
  EXPECT_THAT(a[0].attrs, ElementsAre(Pair("color", "red")));
  ASSERT_EQ(a[0].kids.size(), 1u);
  EXPECT_EQ(a[0].kids[0].text, "b");
  EXPECT_THAT(a[0].kids[0].attrs, ElementsAre(Pair("x", "y")));

  DocForest b = cssTree("a { b { x: y } color: red; }", 0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_THAT(b[0].attrs, IsEmpty());
  ASSERT_EQ(b[0].kids.size(), 2u);
  EXPECT_EQ(b[0].kids[0].name, "rule");
  EXPECT_EQ(b[0].kids[1].name, "statement");
  EXPECT_EQ(b[0].kids[1].text, "color: red");
}

TEST(CssTree, Kinds) {
  struct Case {
    const char* css;
    const char* name;
    const char* text;
    size_t kids;
    size_t attrs;
  } cases[] = {
      {"@media (max-width: 600px) { .x { y: z } }", "group", "@media (max-width: 600px)", 1, 0},
      {"@supports (display: grid) { a { b: c } d { e: f } }", "group", "@supports (display: grid)",
       2, 0},
      {"@-webkit-keyframes spin { from { a: b } to { a: c } }", "keyframes", "spin", 2, 0},
      {"@KEYFRAMES Pulse{0%{a:b}}", "keyframes", "Pulse", 1, 0},
      {"@property --size { syntax: \"<length>\"; inherits: false }", "property", "--size", 0, 2},
      {"@counter-style thumbs { system: cyclic; symbols: x }", "counterstyle", "thumbs", 0, 2},
      {"@font-face { font-family: X; src: url(x.woff2) }", "fontface", "@font-face", 0, 2},
      {"@import url(a.css);", "statement", "@import url(a.css)", 0, 0},
      {"/* note */", "comment", "note", 0, 0},
      {"a { b: url(data:x;base64,AA) }", "rule", "a", 0, 1},
  };
  for (const Case& c : cases) {
    DocForest t = cssTree(c.css, 0);
    ASSERT_EQ(t.size(), 1u) << c.css;
    EXPECT_EQ(t[0].name, c.name) << c.css;
    EXPECT_EQ(t[0].text, c.text) << c.css;
    EXPECT_EQ(t[0].kids.size(), c.kids) << c.css;
    EXPECT_EQ(t[0].attrs.size(), c.attrs) << c.css;
  }
  // A ';' inside a value splits the declaration: only the part before it counts.
  EXPECT_THAT(cssTree("a { b: url(data:x;base64,AA) }", 0)[0].attrs,
              ElementsAre(Pair("b", "url(data:x")));
  EXPECT_TRUE(cssKeyframes("keyframes x"));
  EXPECT_TRUE(cssKeyframes("@-moz-keyframes x"));
  EXPECT_FALSE(cssKeyframes("@media"));
  EXPECT_FALSE(cssKeyframes("@-"));
}

TEST(CssTree, Offsets) {
  struct Case {
    const char* css;
    const char* shape;
  } cases[] = {
      {"/* note */ a{}", "comment@0:10:10 rule@11:13:14"},
      {"{ x: y } a{}", "rule@9:11:12"},
      {"  @charset \"x\";\n", "statement@2:15:15"},
      {"a{b{c:d}", "rule@0:8:8(rule@2:7:8)"},
      {"a { x: \"}\" } b {}", "rule@0:8:9 rule@9:16:17"},
      {"x { /* open", "rule@0:11:11"},
      {"/* open", ""},
      {"a{} trailing", "rule@0:2:3"},
      {"} a{}", "rule@0:4:5"},
      {";;a;", "statement@2:4:4"},
  };
  for (const Case& c : cases) EXPECT_EQ(shapeOf(cssTree(c.css, 0)), c.shape) << c.css;
  EXPECT_EQ(shapeOf(cssTree("a{}", 100)), "rule@100:102:103");
}

TEST(CssTree, Declarations) {
  EXPECT_THAT(cssDecls(" a : b ; :x; y:; {z}: 1; c: d: e"),
              ElementsAre(Pair("a", "b"), Pair("c", "d: e")));
}

TEST(CssTree, DeepNestingIsBoundedAndLinear) {
  const size_t n = 100000;
  std::string css;
  for (size_t i = 0; i < n; i++) css += "a{";
  for (size_t i = 0; i < n; i++) css += "}";
  DocForest t = cssTree(css, 0);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].end, css.size());
  expectWellFormed(t, css.size());
  int depth = 0;
  for (const docNode* p = &t[0]; p; p = p->kids.empty() ? nullptr : &p->kids[0]) depth++;
  EXPECT_EQ(depth, kMaxNodeDepth);

  // Unbalanced, and groups instead of rules.
  std::string open;
  for (size_t i = 0; i < n; i++) open += "@media x{";
  DocForest u = cssTree(open, 0);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].end, open.size());
  expectWellFormed(u, open.size());
  EXPECT_TRUE(cssTree("a{}", 0, 0).empty());

  // Many small nested blocks and a long tail without ';': no block looks past its own end.
  std::string wide;
  for (size_t i = 0; i < n; i++) wide += "a{b{}}";
  wide += std::string(1 << 20, 'x');
  DocForest w = cssTree(wide, 0);
  ASSERT_EQ(w.size(), n);
  EXPECT_EQ(w.back().kids.size(), 1u);
}

}  // namespace
}  // namespace corvane::doc
