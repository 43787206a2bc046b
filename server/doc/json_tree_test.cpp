#include "doc/json_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "doc/node_path.h"
#include "doc/node_roots.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

std::string keyOf(const docNode& n) {
  for (const auto& [name, value] : n.attrs)
    if (name == "key") return std::string(value);
  return "";
}

// "name:key=text" for every node, depth first, for comparing whole trees in one line.
std::string described(DocNodes nodes) {
  std::string out;
  for (const docNode& n : nodes) {
    if (!out.empty()) out += ' ';
    out += std::string(n.name);
    if (!n.attrs.empty()) out += ":" + keyOf(n);
    if (!n.text.empty()) out += "=" + std::string(n.text);
    if (!n.kids.empty()) out += "(" + described(n.kids) + ")";
  }
  return out;
}

TEST(JsonTree, Kinds) {
  struct Case {
    const char* json;
    const char* tree;
  } cases[] = {
      {R"({"name": "x", "tags": ["a", "b"]})",
       "object(string:name=x array:tags(string=a string=b))"},
      {R"("a\"b")", "string=a\"b"},
      {R"("a\qb")", "string=\"a\\qb\""},  // a bad escape keeps the raw token
      {R"(["\u00e9\ud83d\ude00\ud800x"])", "array(string=\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx)"},
      {"[1 , 2]", "array(number=1 number=2)"},
      {"{a: 1}", "object"},
      {"[,]", "array(number)"},
      {"[null, true, false, -1.5e3, abc]",
       "array(null=null bool=true bool=false number=-1.5e3 number=abc)"},
      {R"({"k\n": {"": []}})", "object(object:k\n(array:))"},
      {"  \n ", ""},
      {"\xEF\xBB\xBF {\"a\": 1}", "object(number:a=1)"},
      {"[1] [2]", "array(number=1)"},  // text after the first value belongs to nothing
      {"[\"open", "array(string=\"open)"},
      {"{\"a\" 1, \"b\":", "object(number:a=1)"},
      {"1\f2", "number=1\f2"},  // a form feed does not end a bare token
  };
  for (const Case& c : cases) {
    DocForest t = jsonTree(c.json);
    EXPECT_EQ(described(t), c.tree) << c.json;
    expectWellFormed(t, std::string_view(c.json).size());
    for (const docNode& n : t) EXPECT_EQ(n.sep, ',');
  }
}

TEST(JsonTree, Ranges) {
  std::string doc = R"({"name": "x", "tags": ["a", "b"]})";
  DocForest t = jsonTree(doc);
  ASSERT_EQ(t.size(), 1u);
  // A member starts at its key's quote; containers' inner is their closing bracket.
  EXPECT_EQ(shapeOf(t),
            "object@0:32:33(string@1:12:12 array@14:31:32(string@23:26:26 "
            "string@28:31:31))");
  // An object that stops early covers what its loop read: here only the '{'.
  EXPECT_EQ(shapeOf(jsonTree("{a: 1}")), "object@0:1:1");
  EXPECT_EQ(shapeOf(jsonTree("[1, 2")), "array@0:5:5(number@1:2:2 number@4:5:5)");
}

std::string edit(std::string_view doc, const Steps& steps, std::string_view body) {
  DocRoots d = nodeRoots("data.json", std::string(doc));
  EXPECT_TRUE(d.editable);
  Result<std::string> r = nodeWrite(d.roots, d.source, steps, body);
  return r ? *r : "FAILED";
}

std::string removed(std::string_view doc, const Steps& steps) {
  DocRoots d = nodeRoots("data.json", std::string(doc));
  Result<std::string> r = nodeRemove(d.roots, d.source, steps);
  return r ? *r : "FAILED";
}

TEST(JsonTree, EditsCarryKeysAndSeparators) {
  std::string doc = R"({"name": "x", "tags": ["a", "b"]})";
  EXPECT_EQ(removed(doc, {"object[0]", "string[0]"}), R"({"tags": ["a", "b"]})");
  EXPECT_EQ(removed(doc, {"object[0]", "array[1]"}), R"({"name": "x"})");
  EXPECT_EQ(edit(doc, {"object[0]", "array[1]", "string[0]"}, "\"z\""),
            R"({"name": "x", "tags": ["z", "b"]})");
  // One member and no white space around it: the separator is the ',' alone.
  EXPECT_EQ(edit(R"({"a": 1})", {"object[0]", "number[1]"}, R"("b": 2)"), R"({"a": 1,"b": 2})");
  // Spread over lines: the white space before the member comes after the ',', and the closing
  // brace stays on its own line.
  EXPECT_EQ(edit("{\n  \"a\": 1\n}", {"object[0]", "number[1]"}, R"("b": 2)"),
            "{\n  \"a\": 1,\n  \"b\": 2\n}");
  // With three or more, an append reuses exactly the bytes between the first two.
  EXPECT_EQ(edit("[1,\n   2, 3]", {"array[0]", "number[3]"}, "4"), "[1,\n   2, 3,\n   4]");
  EXPECT_EQ(edit("[]", {"array[0]", "number[0]"}, "4"), "[4]");
  EXPECT_EQ(edit("[1]", {"array[0]", "number[2]"}, "4"), "FAILED");
  EXPECT_EQ(edit("  ", {"object[0]"}, "{}"), "  {}");
}

// Nesting far past the node limit neither recurses nor loses bytes: the deep values stay inside
// the deepest built node, and the scan goes on with the members after them.
TEST(JsonTree, DeepNestingStaysInsideItsAncestor) {
  const size_t depth = 200000;
  std::string doc = "{\"deep\": " + std::string(depth, '[') + "1" + std::string(depth, ']') +
                    ", \"after\": true}";
  DocForest t = jsonTree(doc);
  expectWellFormed(t, doc.size());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].end, doc.size());
  ASSERT_EQ(t[0].kids.size(), 2u);
  EXPECT_EQ(keyOf(t[0].kids[1]), "after");
  const docNode* n = &t[0];
  int levels = 1;
  while (!n->kids.empty()) {
    n = &n->kids[0];
    levels++;
  }
  EXPECT_EQ(levels, kMaxNodeDepth);
  EXPECT_EQ(n->name, "array");
  EXPECT_GT(n->end - n->start, depth);  // the deepest node holds the rest of the nesting
}

struct Validity {
  const char* text;
  bool valid;
};

const Validity kValidity[] = {
    {"{}", true},
    {" [1, -0.5e+3, \"a\\u00e9\", true, false, null, {\"k\": []}] ", true},
    {"\"x\"", true},
    {"0", true},
    {"[1,]", false},
    {"{\"a\" 1}", false},
    {"{\"a\":1,}", false},
    {"[01]", false},
    {"[1.]", false},
    {"[.5]", false},
    {"[+1]", false},
    {"[1e]", false},
    {"\"a\\x\"", false},
    {"\"tab\there\"", false},
    {"\"\\ud800\"", true},
    {"[1] [2]", false},
    {"[", false},
    {"", false},
    {"nul", false},
    {"{\"a\":{\"b\":[[[]]]}}", true},
    {"name = value", false},
    {"[\"a\",\n\"b\"]", true},
};

TEST(JsonValid, Grammar) {
  for (const Validity& c : kValidity) EXPECT_EQ(jsonValid(c.text), c.valid) << c.text;
  // Depth is no limit for the checker, and costs it no stack.
  std::string deep = std::string(500000, '[') + std::string(500000, ']');
  EXPECT_TRUE(jsonValid(deep));
  EXPECT_FALSE(jsonValid(deep.substr(1)));
}

// The same verdicts from python3's json module, where it is installed.
TEST(JsonValid, AgreesWithPython) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string dir = ::testing::TempDir();
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(kValidity); i++) {
    files.push_back(dir + "/json_case_" + std::to_string(i));
    std::ofstream(files.back(), std::ios::binary) << kValidity[i].text;
  }
  // One python run judges every case and prints one verdict per line.
  std::string cmd =
      "python3 -c 'import json,sys\n"
      "for f in sys.argv[1:]:\n"
      "  try: json.loads(open(f,\"rb\").read()); print(1)\n"
      "  except Exception: print(0)'";
  for (const std::string& f : files) cmd += " '" + f + "'";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  for (size_t i = 0; i < files.size(); i++) {
    int verdict = std::fgetc(out);
    std::fgetc(out);  // the line feed
    ASSERT_TRUE(verdict == '0' || verdict == '1');
    EXPECT_EQ(jsonValid(kValidity[i].text), verdict == '1') << kValidity[i].text;
    std::remove(files[i].c_str());
  }
  pclose(out);
}

}  // namespace
}  // namespace corvane::doc
