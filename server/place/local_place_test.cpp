// The local place: what the user may do, which metadata the cloud keeps, the local copy of
// cloud chats, knocking on other places, and local URLs.
#include "place/local_place.h"

#include <gtest/gtest.h>

#include "http/test_util.h"
#include "place/serving_hooks.h"
#include "store/chat_paths.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using http::testing::FakeRequest;
using http::testing::RecordingWriter;
using store_testing::TempDir;

// Each test gets a fresh temporary folder and builds its localPlace directly on it, choosing the
// key, so nothing here depends on a registered place.
class LocalPlace : public ::testing::Test {
 protected:
  // Tests that install serving hooks would otherwise leave them in place for later tests; setting
  // an empty set after every test restores the defaults.
  void TearDown() override { setServingHooks({}); }
  // Making the folder a git working copy is what creates the git directory that chats and may()
  // look for, so calling it partway through a test shows the switch from refused to allowed.
  void gitInit() { store_testing::git(dir_.path(), {"init", "-q", "-b", "main"}); }
  TempDir dir_;
};

TEST_F(LocalPlace, ChatsNeedAGitDirectory) {
  localPlace p(dir_.path(), "k");
  EXPECT_FALSE(p.may(".plim/chats", 1));
  EXPECT_FALSE(p.may(".plim/chats/c1/m.json", 3));
  EXPECT_TRUE(p.may("a.txt", 3));
  RecordingWriter w;
  FakeRequest r;
  p.chats(w, r, "");
  EXPECT_EQ(w.status(), 404);

  gitInit();
  EXPECT_TRUE(p.may(".plim/chats", 1));
  RecordingWriter listed;
  p.chats(listed, r, "");
  // The empty listing is an object with an empty "rows" array, ending in a newline.
  EXPECT_EQ(listed.body(), "{\"rows\":[]}\n");
  RecordingWriter below;
  // A folder below the place is refused even now that the git directory exists, because chats
  // serve only the place itself.
  p.chats(below, r, "sub");
  EXPECT_EQ(below.status(), 404);
}

TEST_F(LocalPlace, AccountsGuardTheirPlacesOnly) {
  ServingHooks h;
  // houseAt answering true makes the folder count as an account folder, and mine answering false
  // makes that account someone else's.
  h.houseAt = [](const std::string&) { return true; };
  h.mine = [](const std::string&) { return false; };
  setServingHooks(h);
  localPlace p(dir_.path(), "@ann");
  // A top-level entry of an account folder is one of its places, so level 3 on it is refused,
  // while reading it, writing inside it and writing at the account root stay allowed.
  EXPECT_FALSE(p.may("notes", 3)) << "removing or renaming a place of someone else's account";
  EXPECT_TRUE(p.may("notes", 1));
  EXPECT_TRUE(p.may("notes/a.txt", 3));
  EXPECT_TRUE(p.may("", 3));
}

TEST_F(LocalPlace, SharesAreMembersDomainsAndCloudChats) {
  bool kept = false, house = false;
  ServingHooks h;
  h.cloudKept = [&](const std::string&) { return kept; };
  h.houseAt = [&](const std::string&) { return house; };
  setServingHooks(h);
  localPlace p(dir_.path(), "k");
  // Each path is checked three times with the hooks widened step by step: no cloud copy, a cloud
  // copy, then also an account folder; a ".plim/members" one level down counts only in an account
  // folder, and two levels down never.
  struct Case {
    std::string path;
    bool plain, withCloud, inAccount;
  } cases[] = {
      {".plim/members", true, true, true},        {".plim/domains/x", true, true, true},
      {".plim/chats", false, true, true},         {".plim/chats/c/m.json", false, true, true},
      {".plim/branch", false, false, false},      {"p/.plim/members", false, false, true},
      {"p/q/.plim/members", false, false, false}, {"members", false, false, false},
  };
  for (const auto& c : cases) {
    // The hooks capture kept and house by reference, so changing them between calls changes the
    // hooks' answers without installing them again.
    kept = false, house = false;
    EXPECT_EQ(p.shares(c.path), c.plain) << c.path;
    kept = true;
    EXPECT_EQ(p.shares(c.path), c.withCloud) << c.path;
    house = true;
    EXPECT_EQ(p.shares(c.path), c.inAccount) << c.path;
  }
}

TEST_F(LocalPlace, CloudChatsAreKeptLocallyForWhenTheCloudIsAway) {
  gitInit();
  const std::string msg = ".plim/chats/c1/m1.json";
  // The 200 GET keeps the answer, the 201 PUT keeps the request body, the 403 PUT keeps nothing,
  // and the GET of ".plim/chats" itself is not below ".plim/chats/" and is ignored.
  keepChat(dir_.path(), "GET", msg, 200, "", "{\"text\":\"hi\"}");
  keepChat(dir_.path(), "PUT", ".plim/chats/c1/m2.json", 201, "{\"text\":\"yo\"}", "");
  keepChat(dir_.path(), "PUT", ".plim/chats/c1/m3.json", 403, "{\"text\":\"no\"}", "");
  keepChat(dir_.path(), "GET", ".plim/chats", 200, "", "{}");
  const std::string chats = chatsIn(dir_.path());
  EXPECT_EQ(store_testing::readFile(chats + "/c1/m1.json"), "{\"text\":\"hi\"}");
  EXPECT_EQ(store_testing::readFile(chats + "/c1/m2.json"), "{\"text\":\"yo\"}");
  EXPECT_FALSE(std::filesystem::exists(chats + "/c1/m3.json"));

  // The cloud is unreachable (no cloud call answers): reads come from the local copy, writes
  // are refused.
  localPlace p(dir_.path(), "k");
  // No cloud hook is set, so the relay cannot reach the cloud and share falls back to the local
  // copy for this read.
  FakeRequest get("GET");
  get.rawPath = "/api/repo/k/file/me/" + msg;
  RecordingWriter read;
  p.share(read, get, msg);
  EXPECT_EQ(read.status(), 200);
  EXPECT_EQ(read.body(), "{\"text\":\"hi\"}");
  FakeRequest put("PUT", "{}");
  put.rawPath = get.rawPath;
  RecordingWriter refused;
  p.share(refused, put, msg);
  EXPECT_EQ(refused.status(), 404);
  EXPECT_EQ(refused.body(), "not on the cloud yet\n");

  // A 409 answer leaves the local copy as it was; only the 204 DELETE below removes the whole c1
  // folder.
  keepChat(dir_.path(), "DELETE", ".plim/chats/c1", 409, "", "");
  EXPECT_TRUE(std::filesystem::exists(chats + "/c1/m1.json"));
  keepChat(dir_.path(), "DELETE", ".plim/chats/c1", 204, "", "");
  EXPECT_FALSE(std::filesystem::exists(chats + "/c1"));
}

TEST_F(LocalPlace, KnockingOnAnUnknownAddressIsRefused) {
  localPlace p(dir_.path(), "k");
  FakeRequest r;
  RecordingWriter w;
  // The default hooks know no address, so neither this machine nor the cloud answers for
  // "@nobody".
  p.knock(w, r, "@nobody", "a.txt");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body(), "no such address\n");
}

TEST_F(LocalPlace, LocalURLsEscapeAccountNames) {
  ServingHooks h;
  // localBase supplies the server's address; the space in "@a b" becomes "%20" as one path
  // segment, while a plain key goes under /api/repo as it is.
  h.localBase = [] { return std::string("http://127.0.0.1:9"); };
  setServingHooks(h);
  EXPECT_EQ(localURL("@a b"), "http://127.0.0.1:9/api/users/a%20b/file/me");
  EXPECT_EQ(localURL("0b0c5f8e-1111-4222-8333-944455556666"),
            "http://127.0.0.1:9/api/repo/0b0c5f8e-1111-4222-8333-944455556666/file/me");
}

}  // namespace
}  // namespace corvane
