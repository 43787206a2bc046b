/*
 * Tests the Markdown block scanner by rendering each forest as a compact string of block names,
 * attribute values, texts and children. It then checks byte ranges through shapeOf and each line
 * test on its own. Last, it makes edits through nodeRoots, nodeWrite and nodeRemove to show that
 * appended blocks and items copy the gap found between existing siblings.
 */
#include "doc/md_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/node_path.h"
#include "doc/node_roots.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

// "name[lang]=text" per block, kids in parentheses, blocks separated by " | ".
std::string described(DocNodes nodes) {
  // Recurses into kids, so nested lists would show as nested parentheses. Only attribute values
  // are printed, which is why a fence's lang appears as "pre[js]", and an empty text adds no "=".
  std::string out;
  for (const docNode& n : nodes) {
    if (!out.empty()) out += " | ";
    out += std::string(n.name);
    for (const auto& [name, value] : n.attrs) out += "[" + std::string(value) + "]";
    if (!n.text.empty()) out += "=" + std::string(n.text);
    if (!n.kids.empty()) out += "(" + described(n.kids) + ")";
  }
  return out;
}

// The cases pin the edges of the grammar. Front matter counts only at the very first byte, so
// "\n---" gives hr, p, hr, and an unclosed one falls back to hr and p. Closing "##" marks stay in
// the heading text, and seven '#' make a paragraph line. "Title\n---" is a paragraph and a rule.
// An indented "- b" joins the same flat list, a blank line splits a list, and a trailing CR is
// trimmed.
TEST(MdTree, Blocks) {
  struct Case {
    const char* md;
    const char* blocks;
  } cases[] = {
      {"---\ntitle: x\n---\n# A", "head=title: x | h1=A"},
      {"\n---\ntitle: x\n---", "hr | p=title: x | hr"},
      {"---\nno end", "hr | p=no end"},
      {"```js\nlet a;\nlet b;\n```\nafter", "pre[js]=let a;\nlet b; | p=after"},
      {"```\nopen\n\n", "pre=open"},
      {"## Title ##\n#Title\n####### x", "h2=Title ## | p=#Title\n####### x"},
      {"- a\n  - b\n* c\n1. d\n\n2) e", "ul(li=a | li=b | li=c) | ol(li=d) | ol(li=e)"},
      {"- a\n\n- b", "ul(li=a) | ul(li=b)"},
      {"Title\n---", "p=Title | hr"},
      {"> a\n> b", "blockquote=a\nb"},
      {"> a\nb", "blockquote=a | p=b"},
      {"a\n> b", "p=a | blockquote=b"},
      {"para  \n  two\t\n# h", "p=para\ntwo | h1=h"},
      {"<!-- hidden\nstill -->rest\nshown", "p=shown"},
      {"  <!-- not hidden -->", "p=<!-- not hidden -->"},
      {"<!-- open\n# x", ""},
      {"* * *\n___\n- - -", "hr | hr | hr"},
      {"a\r\n\r\nb\r\n", "p=a | p=b"},
      {"p\n```\ncode", "p=p | pre=code"},
      {"", ""},
  };
  for (const Case& c : cases) {
    DocForest t = mdTree(c.md);
    EXPECT_EQ(described(t), c.blocks) << c.md;
    expectWellFormed(t, std::string_view(c.md).size());
  }
}

// Shapes read name@start:inner:end. For the front matter, "---" is bytes 0 to 2, the LF is 3, "t:
// x" starts at 4 (inner) and the closing "---" ends at 12. "# Head" starts at 14, its text at 16,
// and it ends at 20.
TEST(MdTree, Ranges) {
  std::string doc = "---\nt: x\n---\n\n# Head\n\n- a\n- bb\n\n```\nc\n```";
  EXPECT_EQ(shapeOf(mdTree(doc)),
            "head@0:4:12 h1@14:16:20 ul@22:22:30(li@22:24:25 li@26:28:30) pre@32:36:41");
  // An unclosed fence runs to the end of the text; a last line without a line feed ends there.
  EXPECT_EQ(shapeOf(mdTree("```\nx")), "pre@0:4:5");
  // With no second line, inner falls at the end of the text.
  EXPECT_EQ(shapeOf(mdTree("```")), "pre@0:3:3");
  // An unclosed fence keeps the file's final line feeds out of its range.
  EXPECT_EQ(shapeOf(mdTree("```\nx\n\n")), "pre@0:4:5");
  EXPECT_EQ(shapeOf(mdTree("```\n")), "pre@0:3:3");
}

// A tab is not a leading space. In " # x" the text starts at 3, past the space, the mark and the
// space after it, and in "  12) x" it starts at 6.
TEST(MdTree, LineTests) {
  EXPECT_EQ(mdFence("  ``` js "), std::optional<std::string_view>("js"));
  EXPECT_FALSE(mdFence("~~~"));
  EXPECT_FALSE(mdFence("\t```"));
  EXPECT_TRUE(mdQuoted("   >x"));
  EXPECT_FALSE(mdQuoted("a > b"));
  ASSERT_TRUE(mdHeading("### x"));
  EXPECT_EQ(mdHeading("### x")->level, 3);
  EXPECT_EQ(mdHeading(" # x")->text, 3u);
  EXPECT_FALSE(mdHeading("#"));
  EXPECT_FALSE(mdHeading("#x"));
  EXPECT_TRUE(mdRule(" - - - "));
  EXPECT_FALSE(mdRule("--"));
  EXPECT_FALSE(mdRule("-*-"));
  ASSERT_TRUE(mdBullet("  12) x"));
  EXPECT_EQ(mdBullet("  12) x")->kind, "ol");
  EXPECT_EQ(mdBullet("  12) x")->text, 6u);
  EXPECT_EQ(mdBullet("+ x")->kind, "ul");
  EXPECT_FALSE(mdBullet("-x"));
  EXPECT_FALSE(mdBullet("1.x"));
  EXPECT_FALSE(mdBullet("-"));
}

// The roots are h1, p and ul. Appending p[3] at the list's end copies the "\n\n" gap between the
// first two blocks, while li[2] copies the "\n" between items. Removing p[1] also takes the gap
// before it.
TEST(MdTree, AppendReusesTheBlockSeparator) {
  std::string doc = "# A\n\nSome text.\n\n- x\n- z\n";
  DocRoots d = nodeRoots("notes.md", doc);
  ASSERT_TRUE(d.editable);
  Result<std::string> r = nodeWrite(d.roots, d.source, Steps{"p[3]"}, "New.");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "# A\n\nSome text.\n\n- x\n- z\n\nNew.\n");
  r = nodeWrite(d.roots, d.source, Steps{"ul[2]", "li[2]"}, "- y");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "# A\n\nSome text.\n\n- x\n- z\n- y\n");
  r = nodeRemove(d.roots, d.source, Steps{"p[1]"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "# A\n\n- x\n- z\n");
}

}  // namespace
}  // namespace corvane::doc
