/*
 * Google Test cases for the chat files: merging, landing, titles and listing, each run on real
 * files in a chats folder of a freshly made repository. It also covers neighbouring helpers:
 * signedBody, chatShare and sharePath, dropOldChats, the store hooks installed by
 * installChatHooks, and heardChat. Tests write files directly with put and check the bytes on disk
 * with slurp and stored, rather than reading back through the code under test.
 */
#include "live/chats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "git/git.h"
#include "git/git_test_util.h"
#include "live/chat_hooks.h"
#include "live/events.h"
#include "live/live_hooks.h"
#include "live/live_test_util.h"
#include "store/chat_paths.h"
#include "store/disk_store.h"

namespace corvane {
namespace {

using namespace testing_git;
using live_testing::freshStream;
using nlohmann::json;

// Registered at static initialisation, so the PrivateHome environment is set up once for the whole
// test binary.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The zero padding to 13 digits keeps file names in time order: messageName(42, "m1") is
// "0000000000042-m1.json".
std::string messageName(int64_t ms, const std::string& id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%013lld-%s.json", static_cast<long long>(ms), id.c_str());
  return buf;
}

Status merge(const std::string& folder, const std::string& id, const std::string& body) {
  StringReader in(body);
  return mergeChatMeta(folder, id, in);
}

// Members initialise in declaration order, and each uses the one before it: repo_ lives in tmp_,
// and chats_ in repo_. Reordering them breaks the fixture.
class ChatsTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path repo_ = makeRepo(tmp_.path() / "place");
  std::string chats_ = chatsIn(repo_.string());
  fs::path chat(const std::string& id) { return fs::path(chats_) / id; }
  // Throws if the file is not valid JSON, which fails the test.
  json stored(const std::string& id) { return json::parse(slurp(chat(id) / "chat.json")); }
};

// The first merge stamps "created". Later merges add "at", try to change the author, and send an
// "id". The expected record keeps "ann", drops "id", takes "Plan B", and keeps "state" from the
// first merge.
TEST_F(ChatsTest, MergesKeepEachWritersMembersAndTheFirstAuthor) {
  ASSERT_TRUE(merge(chats_, "c1", R"({"name":"Plan","author":"ann","state":"open"})"));
  int64_t created = stored("c1")["created"].get<int64_t>();
  // A millisecond wall-clock stamp; a seconds value would be about a thousand times smaller.
  EXPECT_GT(created, 1600000000000);
  ASSERT_TRUE(merge(chats_, "c1", R"({"at":1700000000000})"));
  ASSERT_TRUE(merge(chats_, "c1", R"({"author":"eve","id":"other","name":"Plan B"})"));
  EXPECT_EQ(stored("c1"), (json{{"at", 1700000000000},
                                {"author", "ann"},
                                {"created", created},
                                {"name", "Plan B"},
                                {"state", "open"}}));
  // "at" sorts first among at, author, created, name and state.
  EXPECT_TRUE(slurp(chat("c1") / "chat.json").starts_with(R"({"at":)"));  // ascending keys
  EXPECT_EQ(fs::status(chat("c1") / "chat.json").permissions() & fs::perms::all, fs::perms(0644));
  // A creation time the writer gives is kept.
  ASSERT_TRUE(merge(chats_, "c2", R"({"created":5})"));
  EXPECT_EQ(stored("c2")["created"], 5);
}

TEST_F(ChatsTest, AMergeThatCannotBeReadChangesNothing) {
  ASSERT_TRUE(merge(chats_, "c1", R"({"name":"Plan"})"));
  std::string before = slurp(chat("c1") / "chat.json");
  // Invalid JSON, an array, a bare string and an empty body: each fails with kBadInput, and the
  // file stays byte-identical.
  for (const char* body : {"not json", "[1,2]", "\"name\"", ""}) {
    auto s = merge(chats_, "c1", body);
    ASSERT_FALSE(s) << body;
    EXPECT_EQ(s.error().code, Errc::kBadInput);
  }
  EXPECT_EQ(slurp(chat("c1") / "chat.json"), before);
  for (const char* id : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(merge(chats_, id, R"({"name":"x"})")) << id;
    EXPECT_FALSE(landChat(chats_, id)) << id;
  }
  // An empty id would otherwise address "chat.json" at the top of the chats folder.
  EXPECT_FALSE(fs::exists(fs::path(chats_) / "chat.json"));
}

TEST_F(ChatsTest, LandingUpdatesTheDerivedFieldsAndKeepsEverythingElse) {
  // Holds unknown members ("color", "extra") and a stale pin, all of which landing must treat
  // correctly.
  put(chat("c1") / "chat.json",
      R"({"state":"open","created":1000,"color":"teal","extra":{"k":[1,2]},"pins":[{"id":"gone"}]})");
  put(chat("c1") / messageName(2000, "m1"),
      R"({"id":"m1","author":"ann","role":"user","text":"  Hello\n  there \t world  ","ts":2000})");
  put(chat("c1") / messageName(3000, "m2"),
      R"({"id":"m2","author":"bot","role":"assistant","text":"See","ts":3000,"at":"a.md#h1","quote":"Hi"})");
  // An unparsable message file and a non-".json" file are both skipped. That is why "updated" ends
  // at 3000, not 4000.
  put(chat("c1") / messageName(4000, "bad"), "{");
  put(chat("c1") / "notes.txt", "not a message");

  // Expected: the title is m1's text with its white space collapsed, the only pin is m2 (it has
  // "at"), "gone" is dropped, and the unknown members survive.
  auto landed = landChat(chats_, "c1");
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->updated, 3000);
  EXPECT_EQ(landed->name, "Hello there world");
  ASSERT_EQ(landed->pins.size(), 1u);
  EXPECT_EQ(landed->pins[0].id, "m2");
  auto j = stored("c1");
  EXPECT_EQ(j["color"], "teal");
  EXPECT_EQ(j["extra"], (json{{"k", {1, 2}}}));
  EXPECT_EQ(j["id"], "c1");
  EXPECT_EQ(j["updated"], 3000);
  EXPECT_EQ(j["name"], "Hello there world");
  EXPECT_EQ(
      j["pins"],
      json::parse(
          R"([{"id":"m2","author":"bot","role":"assistant","text":"See","ts":3000,"at":"a.md#h1","quote":"Hi"}])"));

  // A chat that has a name keeps it; one without pins has none stored.
  put(chat("c2") / "chat.json", R"({"state":"open","name":"Mine","created":7})");
  // Created 7 with one message at 8: "updated" becomes 8, the existing name stays, and with no
  // "at" message the "pins" member is absent.
  put(chat("c2") / messageName(8, "m"), R"({"id":"m","role":"user","text":"other","ts":8})");
  ASSERT_TRUE(landChat(chats_, "c2"));
  EXPECT_EQ(stored("c2")["name"], "Mine");
  EXPECT_FALSE(stored("c2").contains("pins"));
  EXPECT_EQ(stored("c2")["updated"], 8);
}

TEST_F(ChatsTest, LandingWithoutValidMetadataWritesNothing) {
  // No "chat.json": landing gives none and creates no file.
  put(chat("nometa") / messageName(1, "m"), R"({"id":"m","role":"user","text":"hi","ts":1})");
  EXPECT_FALSE(landChat(chats_, "nometa"));
  EXPECT_FALSE(fs::exists(chat("nometa") / "chat.json"));
  // Invalid metadata is left byte-identical, not rewritten.
  put(chat("broken") / "chat.json", "{not json");
  EXPECT_FALSE(landChat(chats_, "broken"));
  EXPECT_EQ(slurp(chat("broken") / "chat.json"), "{not json");
}

TEST(FirstWords, Titles) {
  std::string hundred(100, 'a');
  std::string accented;
  for (int i = 0; i < 100; i++) accented += "\xc3\xa9";  // é
  struct Case {
    std::string text;
    std::string title;
  } cases[] = {
      {"  one\n two\t\tthree  ", "one two three"},
      {std::string(80, 'b'), std::string(80, 'b')},
      {hundred, std::string(80, 'a') + "\u2026"},
      {accented, accented.substr(0, 160) + "\u2026"},  // cut between characters, not bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstWords(c.text), c.title) << c.text;
}

TEST_F(ChatsTest, ListingPutsTheMostRecentlyActiveFirst) {
  // a-quiet lands at 1000, b-busy at 5000 from its message, and c-new already has 2000. d-nometa
  // has no "chat.json", so it is left out. e-same ties with a-quiet at 1000 and follows it by id.
  put(chat("a-quiet") / "chat.json", R"({"state":"open","created":1000})");
  put(chat("b-busy") / "chat.json", R"({"state":"open","created":500})");
  put(chat("b-busy") / messageName(5000, "m"), R"({"id":"m","role":"user","text":"go","ts":5000})");
  put(chat("c-new") / "chat.json", R"({"state":"open","created":2000,"updated":2000})");
  put(chat("d-nometa") / messageName(9000, "m"), R"({"id":"m","text":"x","ts":9000})");
  put(chat("e-same") / "chat.json", R"({"state":"open","created":1000})");
  auto rows = listChats(chats_);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b-busy", "c-new", "a-quiet", "e-same"}));
  // b-busy had no name, so landing titled it from its message.
  EXPECT_EQ(rows[0].name, "go");
  EXPECT_EQ(stored("a-quiet")["updated"], 1000);  // landed on the way

  auto shared = chatsOf(chats_, "notes", {"ann", "bob"});
  ASSERT_EQ(shared.size(), 4u);
  // The dump shows to_json's member order, empty "author" and "pins" left out, and the filled-in
  // "home" and "members".
  nlohmann::ordered_json row = shared[0];
  EXPECT_EQ(
      row.dump(),
      R"({"id":"b-busy","state":"open","name":"go","created":500,"updated":5000,"home":"notes","members":["ann","bob"]})");
  // A chats folder that does not exist lists as empty.
  EXPECT_TRUE(listChats((tmp_.path() / "nowhere").string()).empty());
}

TEST(Signed, AuthorIsSetOnObjectsOnly) {
  struct Case {
    std::string body;
    std::string out;
  } cases[] = {
      {R"({"text":"hi","author":"me","ts":1})", R"({"text":"hi","author":"ann","ts":1})"},
      {R"({"text":"hi"})", R"({"text":"hi","author":"ann"})"},
      {"[1]", "[1]"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(signedBody(c.body, "ann"), c.out) << c.body;
}

TEST(SharePaths, ChatAndSharingPaths) {
  struct Case {
    std::string path;
    bool chat;
    std::string prefix, rest;
    bool share;
  } cases[] = {
      {".plim/chats", true, "", "chats", false},
      {".plim/chats/c1/chat.json", true, "", "chats/c1/chat.json", false},
      {"docs/.plim/chats/c1", true, "docs", "chats/c1", false},
      {".plim/chatsx", false, "", "", false},
      {"x.plim/chats", false, "", "", false},
      {".plim/members", false, "", "", true},
      {"a/.plim/domains/x.org", false, "", "", true},
      {".plim/membersx", false, "", "", false},
      {"notes.md", false, "", "", false},
  };
  for (const auto& c : cases) {
    auto got = chatShare(c.path);
    EXPECT_EQ(bool(got), c.chat) << c.path;
    if (got) {
      EXPECT_EQ(got->prefix, c.prefix) << c.path;
      EXPECT_EQ(got->rest, c.rest) << c.path;
    }
    EXPECT_EQ(sharePath(c.path), c.share) << c.path;
  }
}

TEST_F(ChatsTest, OldChatsLeaveTheWorkingTree) {
  // Not a repository: the leftovers go, and ".plim" with them once empty.
  fs::path plain = tmp_.path() / "plain";
  // With only chats inside, ".plim" goes too; with another file inside, only ".plim/chats" goes.
  put(plain / ".plim/chats/c/chat.json", "{}");
  dropOldChats(plain.string());
  EXPECT_FALSE(fs::exists(plain / ".plim"));
  put(plain / ".plim/chats/c/chat.json", "{}");
  put(plain / ".plim/keep.json", "{}");
  dropOldChats(plain.string());
  EXPECT_FALSE(fs::exists(plain / ".plim/chats"));
  EXPECT_TRUE(fs::exists(plain / ".plim/keep.json"));

  // A repository: untracked and ignored chat files go, tracked ones stay.
  put(repo_ / ".plim/chats/tracked.json", "{}");
  git(repo_, {"add", ".plim/chats/tracked.json"});
  git(repo_, {"commit", "-q", "-m", "old chats"});
  put(repo_ / ".plim/chats/c/chat.json", "{}");
  put(repo_ / ".gitignore", "*.log\n");
  put(repo_ / ".plim/chats/c/x.log", "ignored");
  put(repo_ / "mine.txt", "untracked work outside the chats");
  dropOldChats(repo_.string());
  EXPECT_TRUE(fs::exists(repo_ / ".plim/chats/tracked.json"));
  EXPECT_FALSE(fs::exists(repo_ / ".plim/chats/c"));
  EXPECT_TRUE(fs::exists(repo_ / "mine.txt"));
}

TEST_F(ChatsTest, OldChatsStayWhenGitCannotRun) {
  fs::path plain = tmp_.path() / "plain";
  put(plain / ".plim/chats/c/chat.json", "{}");
  // With git unusable, nothing is removed even from the plain folder. The real path is restored
  // right after, so the remaining tests run with it.
  std::string real = gitPath();
  setGitPath((tmp_.path() / "no-such-git").string());
  dropOldChats(plain.string());
  dropOldChats(repo_.string());
  setGitPath(real);
  EXPECT_TRUE(fs::exists(plain / ".plim/chats/c/chat.json"));
}

TEST_F(ChatsTest, OldChatsStayInAFolderGitRefuses) {
  // Changing owners needs root, so the test skips for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the repository to another user";
  put(repo_ / ".plim/chats/c/chat.json", "{}");
  // Owned by someone else, the repository is "dubious" to git, which then refuses to work.
  for (const auto& e : fs::recursive_directory_iterator(repo_))
    ASSERT_EQ(::lchown(e.path().c_str(), 12345, 12345), 0);
  ASSERT_EQ(::lchown(repo_.c_str(), 12345, 12345), 0);
  // Confirms git really refuses before dropOldChats is tried.
  ASSERT_FALSE(gitAtEnv({}, repo_.string(), {"status"}).second);
  dropOldChats(repo_.string());
  EXPECT_TRUE(fs::exists(repo_ / ".plim/chats/c/chat.json"));
}

TEST_F(ChatsTest, OldChatsNeverReachThroughALink) {
  fs::path plain = tmp_.path() / "plain";
  fs::path elsewhere = tmp_.path() / "elsewhere";
  put(elsewhere / "chats/c/chat.json", "{}");
  fs::create_directories(plain);
  // ".plim" is a link to another folder: the files behind it must stay, and the link itself too.
  fs::create_directory_symlink(elsewhere, plain / ".plim");
  dropOldChats(plain.string());
  EXPECT_TRUE(fs::exists(elsewhere / "chats/c/chat.json"));
  EXPECT_TRUE(fs::is_symlink(plain / ".plim"));
}

// Writing "chat.json" through the store merges it (so "created" appears), and writing a message
// lands the chat (so it gets its name). Two events follow, the second a "chat" event numbered 2.
// The hooks are cleared afterwards, so other tests see a plain store.
TEST_F(ChatsTest, TheStoreMergesLandsAndAnnounces) {
  std::string key = freshStream("place");
  StoreHooks hooks;
  installChatHooks(hooks);
  setStoreHooks(hooks);
  diskStore store(repo_.string(), key);
  StringReader meta(R"({"state":"open","author":"ann"})");
  ASSERT_TRUE(store.put(".plim/chats/c1/chat.json", meta));
  StringReader msg(R"({"id":"m1","author":"ann","role":"user","text":"First words","ts":42})");
  ASSERT_TRUE(store.put(".plim/chats/c1/" + messageName(42, "m1"), msg));
  setStoreHooks({});
  auto j = stored("c1");
  EXPECT_EQ(j["name"], "First words");
  EXPECT_TRUE(j.contains("created"));
  auto events = logSince(key, 0).events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].msg, R"({"chat":"c1","seq":2,"type":"chat"})");
}

TEST(HeardChat, ARepositoryByIdIsAnnouncedOnItsBranchesAndHouse) {
  std::string id = freshStream("repo");
  std::string house = freshStream("house");
  LiveHooks hooks;
  // Only "<id>@draft" resolves, to a repository with two branches in `house`.
  hooks.repoOf = [&](const std::string& s) -> std::optional<StreamRepo> {
    if (s != id + "@draft") return std::nullopt;
    return StreamRepo{house, "notes", id, {id + "@main", id + "@draft"}};
  };
  setLiveHooks(hooks);
  heardChat(id + "@draft", "c9");
  setLiveHooks({});
  // One heardChat call puts exactly one event on the bare id, each branch, and "@" plus the house.
  for (const auto& s : {id, id + "@main", id + "@draft", "@" + house})
    EXPECT_EQ(logSince(s, 0).latest, 1) << s;
}

}  // namespace
}  // namespace corvane
