#include "doc/css_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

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

// Every node field, so that two readings can be compared whole.
std::string dump(DocNodes nodes) {
  std::string out;
  for (const docNode& n : nodes) {
    out += std::string(n.name) + "@" + std::to_string(n.start) + ":" + std::to_string(n.inner) +
           ":" + std::to_string(n.end) + "[" + std::string(n.text) + "]";
    for (const auto& [property, value] : n.attrs)
      out += "{" + std::string(property) + "=" + std::string(value) + "}";
    out += "(" + dump(n.kids) + ")";
  }
  return out;
}

// A sheet read one way, inside an open node as in a style element, or on its own.
std::string readAs(CssSimd simd, std::string_view sheet, int depth, bool nested) {
  DocForest f;
  DocBuilder b(f);
  if (nested) {
    b.add("style", 0, 5, 5 + sheet.size());
    b.open();
  }
  cssTreeWith(simd, b, sheet, 5, depth);
  b.finish();
  return dump(f);
}

// The streaming reading (with each kind of SIMD) against the plain one on random sheets made
// of what the scanners react to, at every length up to a few 64-byte blocks, so that marks fall
// on every place of a block and near the end of the text. Half the sheets have no comments,
// which could send the streaming reading back to the plain one. Each sheet is an exact-size
// copy, so that a read past its end shows under a sanitizer.
TEST(CssTree, ReadingsAgree) {
  static const char* const kPieces[] = {"/*",
                                        "*/",
                                        "{",
                                        "}",
                                        ";",
                                        ":",
                                        " ",
                                        "\n",
                                        "\t",
                                        "\v",
                                        "/",
                                        "*",
                                        "a",
                                        ".b1",
                                        "&",
                                        "@media ",
                                        "@font-face",
                                        "@property p",
                                        "@counter-style c",
                                        "@keyframes k",
                                        "@-x-keyframes k",
                                        "@",
                                        "-",
                                        "url(a;b)",
                                        "c: d;",
                                        "e{f:g}",
                                        "  ",
                                        "k",
                                        "from",
                                        "\f",
                                        "\r",
                                        "h : i",
                                        "}}"};
  std::mt19937 rng(20240611);
  for (int i = 0; i < 4000; i++) {
    size_t length = i < 400 ? size_t(i) : rng() % 600;
    size_t first = i % 2 ? 0 : 2;  // the first two pieces open and close comments
    std::string text;
    while (text.size() < length) text += kPieces[first + rng() % (std::size(kPieces) - first)];
    text.resize(length);
    std::vector<char> exact(text.begin(), text.end());
    std::string_view sheet(exact.data(), exact.size());
    int depth = std::array{1, 2, 3, kMaxNodeDepth}[rng() % 4];
    bool nested = rng() % 2;
    std::string want = readAs(CssSimd::kPlainReading, sheet, depth, nested);
    for (CssSimd simd : {CssSimd::kNone, CssSimd::kSse2, CssSimd::kAvx2}) {
      ASSERT_EQ(readAs(simd, sheet, depth, nested), want)
          << int(simd) << " " << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace corvane::doc
