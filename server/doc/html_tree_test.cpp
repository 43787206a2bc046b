/*
 * Checks htmlTree, htmlOpenTag and decodeCharRefs against tables of inputs with their expected
 * trees, attributes and decoded strings, plus single inputs for raw text, style sheets and nesting
 * depth. The cases pin down the scanner's tolerant rules: implied ends, void and self-closing
 * tags, end tags that match nothing, unterminated markup and quotes, and the depth limit. One test
 * also requires the tree's own decoding of serializer references to agree with decodeCharRefs for
 * every value it lists.
 */
#include "doc/html_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doc/html_char_refs.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The shape of each parse, written as name@start:inner:end and children in parentheses.
TEST(HtmlTree, Shapes) {
  // In "<p>a<p>b" the second p closes the first where its '<' stands, so the first gets inner =
  // end = 4; the second has no end tag and stops at the end of the text, 8. In "<tr><td>a<tr>b"
  // the second tr closes the td and then the tr, both at 9.
  struct Case {
    const char* html;
    const char* shape;
  } cases[] = {
      {"<p>a<p>b", "p@0:4:4 p@4:8:8"},
      {"<ul><li>a<li>b</ul>", "ul@0:14:19(li@4:9:9 li@9:14:14)"},
      {"<tr><td>a<td>b", "tr@0:14:14(td@4:9:9 td@9:14:14)"},
      {"<tr><td>a<tr>b", "tr@0:9:9(td@4:9:9) tr@9:14:14"},
      {"<table><tr><th>a<tbody>", "table@0:23:23(tr@7:16:16(th@11:16:16) tbody@16:23:23)"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "dl@0:19:24(dt@4:9:9 dd@9:14:14 dt@14:19:19)"},
      {"<select><option>a<optgroup>b</select>", "select@0:28:37(option@8:17:17 optgroup@17:28:28)"},
      {"<br><br/><div/></br>x", "br@0:4:4 br@4:9:9 div@9:15:15"},
      {"<div><span>a</div>b", "div@0:12:18(span@5:12:12)"},
      {"<div></span></div>", "div@0:12:18"},
      {"<!DOCTYPE html><?xml version?><!-- <p> --><b></b>", "b@42:45:49"},
      {"<!--> <i></i>", "i@6:9:13"},
      {"<b><!-- never closed", "b@0:20:20"},
      {"<b><!doctype", "b@0:12:12"},
      {"<a></a", "a@0:6:6"},
      {"x<", ""},
      {"<div", "div@0:4:4"},
      {"<p>1 < 2</p>", "p@0:8:12"},
      {"<svg><g><circle r=\"1\"/><path d='M0 0'/></g></svg>",
       "svg@0:43:49(g@5:39:43(circle@8:23:23 path@23:39:39))"},
      // An unquoted value takes the slash: the tag is not self-closing.
      {"<g><circle r=1/></g>", "g@0:16:20(circle@3:16:16)"},
      {"<foo:bar x-y><my_el></my_el></foo:bar>", "foo:bar@0:28:38(my_el@13:20:28)"},
  };
  // Other rows: "</br>" matches no open element and is dropped; "<!-->" is a whole comment because
  // "-->" is searched from its third byte; "x<" ends at a lone '<' with no node; in "<p>1 < 2</p>"
  // the '<' before a space stays text.
  for (const Case& c : cases) {
    EXPECT_EQ(shapeOf(htmlTree(c.html)), c.shape) << c.html;
  }
}

TEST(HtmlTree, TextIsRawAndDirect) {
  // Text outside every element makes no node, and an element's text holds only what lies directly
  // inside it, with its references left undecoded.
  DocForest t = htmlTree("lead<p>a &amp; b<b>bold</b> c < d</p>tail");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "a &amp; b c < d");
  EXPECT_EQ(t[0].kids[0].text, "bold");
}

TEST(HtmlTree, RawTextElements) {
  // Raw text ends only at "</" plus the element's own name, matched without regard to case, so
  // "</p>" and "<b>" inside stay text and the elements get no children.
  std::string doc = "<SCRIPT>if (a<b) x(\"</p>\")</SCRIPT><title>A <b> t</TITLE>";
  DocForest t = htmlTree(doc);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].name, "script");
  EXPECT_EQ(t[0].text, "if (a<b) x(\"</p>\")");
  EXPECT_TRUE(t[0].kids.empty());
  EXPECT_EQ(doc.substr(t[0].inner, t[0].end - t[0].inner), "</SCRIPT>");
  EXPECT_EQ(t[1].text, "A <b> t");
  EXPECT_TRUE(t[1].kids.empty());

  // With no end tag the content runs to the end of the text: inner = end = 25, the length of the
  // whole input.
  DocForest open = htmlTree("<textarea><p>never closed");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].text, "<p>never closed");
  EXPECT_EQ(open[0].inner, 25u);
  EXPECT_EQ(open[0].end, 25u);

  // An end tag without its '>' runs to the end of the text.
  DocForest cut = htmlTree("<script>x</script");
  // inner is the "</" at 9; with no '>' after it, end is the text's length, 17.
  EXPECT_EQ(cut[0].inner, 9u);
  EXPECT_EQ(cut[0].end, 17u);
}

TEST(HtmlTree, StyleContentIsCssWithFileOffsets) {
  std::string doc = "<html><style>a{color:red}</style></html>";
  DocForest t = htmlTree(doc);
  const docNode& style = t[0].kids[0];
  ASSERT_EQ(style.kids.size(), 1u);
  const docNode& rule = style.kids[0];
  EXPECT_EQ(rule.name, "rule");
  EXPECT_EQ(rule.start, doc.find("a{"));
  EXPECT_EQ(doc.substr(rule.start, rule.end - rule.start), "a{color:red}");
  EXPECT_THAT(rule.attrs, ElementsAre(Pair("color", "red")));
  // A style element with CSS children keeps no text of its own.
  EXPECT_EQ(style.text, "");

  DocForest empty = htmlTree("<style></style>");
  EXPECT_TRUE(empty[0].kids.empty());
  EXPECT_EQ(empty[0].text, "");
  // Content that makes no CSS nodes is kept as text.
  EXPECT_EQ(htmlTree("<style> junk </style>")[0].text, " junk ");
}

TEST(HtmlTree, Attributes) {
  // The rows show the edges: an unquoted value or a name takes a following '/', so only a '/' read
  // between attributes makes the tag self-closing; a name that starts at '=' is empty and its
  // attribute is dropped; a quoted value ends at the first matching quote, leaving `d"` as a name.
  struct Case {
    const char* tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool selfClosing;
  } cases[] = {
      {"<a href=/x/y>", {{"href", "/x/y"}}, false},
      {"<a title=\"a &amp; b\" data-X='1' hidden>",
       {{"title", "a & b"}, {"data-X", "1"}, {"hidden", ""}},
       false},
      {"<a b = \"c\" d=e/>", {{"b", "c"}, {"d", "e/"}}, false},
      {"<br/>", {}, true},
      {"<img src=a.png />", {{"src", "a.png"}}, true},
      {"<p a/>", {{"a/", ""}}, false},
      {"<p =x y>", {{"y", ""}}, false},
      {"<p a=\"b c=\"d\">", {{"a", "b c="}, {"d\"", ""}}, false},
  };
  for (const Case& c : cases) {
    HtmlOpenTag tag = htmlOpenTag(c.tag, 0);
    EXPECT_EQ(tag.attrs, c.attrs) << c.tag;
    EXPECT_EQ(tag.selfClosing, c.selfClosing) << c.tag;
    EXPECT_EQ(tag.end, std::string_view(c.tag).size()) << c.tag;
  }
  // A space after '<' means no tag starts there, so the name is empty.
  EXPECT_EQ(htmlOpenTag("< p>", 0).name, "");
  EXPECT_EQ(htmlOpenTag("<DIV>", 0).name, "div");
}

TEST(HtmlTree, MissingQuoteSwallowsTheRest) {
  std::string doc = "<div title=\"oops><p>lost</p></div>";
  // The unmatched quote makes the value run to the end of the text, so the tag never closes, the
  // div has no children and inner = end = the text's length.
  DocForest t = htmlTree(doc);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].attrs[0].second, "oops><p>lost</p></div>");
  EXPECT_TRUE(t[0].kids.empty());
  EXPECT_EQ(t[0].end, doc.size());
  EXPECT_EQ(t[0].inner, doc.size());
}

TEST(HtmlTree, CharacterReferences) {
  // Legacy names without a semicolon decode unless an '=', a letter or a digit follows, as
  // "&copy=2" and "&copyx" show; unknown names, a bare '&' and empty numeric references stay as
  // written; zero, a surrogate and two out-of-range values each become a replacement.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&copy 2024", "\xC2\xA9 2024"},
      {"?a=1&copy=2", "?a=1&copy=2"},
      {"&copyx", "&copyx"},
      {"&NotANamedRef; & &;", "&NotANamedRef; & &;"},
      {"&#65;&#x42;&#X43", "ABC"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#;&#x;", "&#;&#x;"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
      {"&", "&"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeCharRefs(c.in), c.out) << c.in;
}

// The tree decodes the references serializers write on its own and hands the rest to
// decodeCharRefs: both must give what decodeCharRefs gives for the whole value.
TEST(HtmlTree, AttributeValuesDecodeAsTheReferenceTableSays) {
  // Values such as "&amp", "&AMP;" or "&amp;&copy;" leave the tree's one-pass decoding for
  // decodeCharRefs, while "&lt;&lt;lt;" and "&amp;amp;" stay on it; each value sits inside single
  // quotes, so none may contain one.
  for (const char* value : {"a&amp;b",
                            "&amp;&lt;&gt;&quot;",
                            "&amp",
                            "&amp=1",
                            "&ampx;",
                            "&AMP;",
                            "&amp;&copy;",
                            "&copy;&amp;",
                            "x&lt",
                            "&#38;&amp;",
                            "&quot",
                            "&gt;&",
                            "&",
                            "&&amp;;",
                            "&lt;&lt;lt;",
                            "&amp;amp;",
                            "/n?a=1&amp;b=2&c=3",
                            "&quot;&apos;",
                            "&",
                            "e&"}) {
    std::string html = "<a t='" + std::string(value) + "'>";
    DocForest t = htmlTree(html);
    ASSERT_EQ(t.size(), 1u) << value;
    ASSERT_EQ(t[0].attrs.size(), 1u) << value;
    EXPECT_EQ(t[0].attrs[0].second, decodeCharRefs(value)) << value;
  }
}

// Ten nested levels or a hundred thousand: no recursion, no lost bytes, bounded depth.
TEST(HtmlTree, DeepNestingIsBounded) {
  const size_t n = 100000;
  std::string doc;
  for (size_t i = 0; i < n; i++) doc += "<div>";
  doc += "x";
  for (size_t i = 0; i < n; i++) doc += "</div>";
  size_t outerEnd = doc.size();
  doc += "<i></i>";
  DocForest t = htmlTree(doc);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].start, 0u);
  EXPECT_EQ(t[0].end, outerEnd);
  EXPECT_EQ(t[1].name, "i");
  // Following the first child down must reach exactly kMaxNodeDepth nodes: the deeper divs make
  // none, and their end tags pop them before any built div is matched.
  int depth = 0;
  for (const docNode* n = &t[0]; n; n = n->kids.empty() ? nullptr : &n->kids[0]) {
    depth++;
    EXPECT_TRUE(n->kids.size() <= 1);
  }
  EXPECT_EQ(depth, kMaxNodeDepth);
  expectWellFormed(t, doc.size());

  // Unclosed, and with end tags that match nothing: still linear, still one tree.
  std::string open;
  // Every div stays open and no end tag names an open element, so the single tree stops at the end
  // of the text.
  for (size_t i = 0; i < n; i++) open += "<div>";
  for (size_t i = 0; i < n; i++) open += "</b>";
  DocForest u = htmlTree(open);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].end, open.size());
  expectWellFormed(u, open.size());
}

TEST(HtmlTree, DeepStyleStaysInsideTheLimit) {
  std::string doc;
  // The style opens at depth kMaxNodeDepth - 1, so cssTreeInto gets a limit of 0, makes no rule
  // nodes, and the sheet stays as the style's text.
  for (int i = 0; i < kMaxNodeDepth - 1; i++) doc += "<i>";
  doc += "<style>a{b{c{d:e}}}</style>";
  DocForest t = htmlTree(doc);
  const docNode* n = &t[0];
  int depth = 1;
  while (!n->kids.empty()) {
    n = &n->kids[0];
    depth++;
  }
  EXPECT_EQ(n->name, "style");
  EXPECT_EQ(depth, kMaxNodeDepth);
  EXPECT_EQ(n->text, "a{b{c{d:e}}}");
}

}  // namespace
}  // namespace corvane::doc
