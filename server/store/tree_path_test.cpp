/*
 * Table-driven tests of the path rules: how cleanTreePath trims and refuses paths, how inGit
 * matches ".git" segments, and how chatFile splits a chat path into an id and the rest. Each row
 * pairs an input with its expected answer; a nullptr or false marks a refusal.
 */
#include "store/tree_path.h"

#include <gtest/gtest.h>

#include "store/chat_paths.h"

namespace corvane {
namespace {

TEST(CleanTreePath, Table) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"/a/b/", "a/b"},   {"a/b", "a/b"},      {"//a//", "a"},
      {"a/..b", "a/..b"},  // only whole ".." segments are refused
      {"..b/c", "..b/c"}, {"a/../b", nullptr}, {"../x", nullptr},
      {"x/..", nullptr},  {"..", nullptr},     {"/../", nullptr},
      {"///", nullptr},   {"", nullptr},       {"a\nb", nullptr},
      {"a\tb", nullptr},
  };
  // Giving the length 6 keeps the embedded NUL; a plain literal would end at ".git", which passes.
  EXPECT_FALSE(cleanTreePath(std::string_view(".git\0x", 6))) << "a NUL would cut the name";
  for (const auto& c : cases) {
    auto got = cleanTreePath(c.in);
    if (c.out) {
      // ASSERT ends the test here, so the next line never dereferences an empty optional.
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    } else {
      // value_or("") shows what a wrongly accepted path was cleaned into.
      EXPECT_FALSE(got) << c.in << " gave " << got.value_or("");
    }
  }
}

TEST(InGit, Table) {
  struct Case {
    const char* path;
    bool in;
  } cases[] = {
      {".git", true},        {".git/config", true}, {"x/.git", true},       {"a/.git/b", true},
      {".gitignore", false}, {"a.git/b", false},    {"a/.gitkeep", false},  {"x.git", false},
      {"", false},           {"git", false},        {"a/.github/x", false}, {".git/", true},
  };
  // ".git/" counts as inside, because inGit matches the ".git/" prefix without trimming.
  for (const auto& c : cases) EXPECT_EQ(inGit(c.path), c.in) << c.path;
}

TEST(ChatFile, Table) {
  struct Case {
    const char* path;
    bool ok;
    const char* id;
    const char* rest;
  } cases[] = {
      {".plim/chats/abc/chat.json", true, "abc", "chat.json"},
      {".plim/chats/abc/0000000000001-m.json", true, "abc", "0000000000001-m.json"},
      {".plim/chats/abc", true, "abc", ""},
      {".plim/chats/abc/", true, "abc", ""},
      {".plim/chats/", false, "", ""},
      {".plim/chats", false, "", ""},
      {".plim/chats//x", false, "", ""},
      {"x/.plim/chats/abc/chat.json", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = chatFile(c.path);
    ASSERT_EQ(bool(got), c.ok) << c.path;
    // A refused path has no id or rest to compare.
    if (!got) continue;
    EXPECT_EQ(got->id, c.id) << c.path;
    EXPECT_EQ(got->rest, c.rest) << c.path;
  }
}

}  // namespace
}  // namespace corvane
