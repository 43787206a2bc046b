/*
 * Tests how cursor posts become presence broadcasts, rosters and "who is here" lists, with time
 * driven by a manual clock so that each fold and lapse can be checked exactly. The fixture's
 * follow subscribes a queue and records it, and TearDown unsubscribes every recorded follower with
 * its session and clears the hooks. This keeps cursors and followers from leaking into the next
 * test. Broadcasts arrive 80 ms after the first post of a burst, and activity lapses 60 s after
 * the last active post; each test drains queues after advancing the clock past those points.
 */
#include "live/presence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "live/events.h"
#include "live/live_hooks.h"
#include "live/live_test_util.h"
#include "live/subscribers.h"

namespace corvane {
namespace {

using live_testing::freshStream;
using live_testing::ManualClockScope;
using nlohmann::json;
using namespace std::chrono_literals;

// Everything queued for a follower so far.
std::vector<std::string> drain(const std::shared_ptr<EventQueue>& q) {
  // Pops with a zero wait until the queue is empty, so it never blocks and returns only what was
  // already queued.
  std::vector<std::string> out;
  while (auto m = q->pop(0ms)) out.push_back(*m);
  return out;
}

// streamRoster reads the shared tables, so the subscriber lock is taken for reading around it, as
// the other direct table reads here do.
std::string rosterFor(const std::string& stream, const std::string& session) {
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  return streamRoster(stream, session);
}

class PresenceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Unsubscribing with the session also lets a session's cursor be forgotten. Without this, a
    // later test on a reused stream could see stale followers.
    for (auto& [stream, q, session] : subs_) unsubscribe(stream, q, session);
    setLiveHooks({});
  }
  std::shared_ptr<EventQueue> follow(const std::string& stream, const std::string& user,
                                     const std::string& session) {
    // Every follower goes through here so that TearDown can undo it. A second call with the same
    // session adds a second queue for that session.
    auto q = subscribe(stream, sub{user, session});
    subs_.push_back({stream, q, session});
    return q;
  }

  ManualClockScope clock_;
  std::vector<std::tuple<std::string, std::shared_ptr<EventQueue>, std::string>> subs_;
};

TEST_F(PresenceTest, RostersLeaveOutTheOwnSessionAndSessionlessFollowers) {
  std::string s = freshStream("roster");
  auto ann = follow(s, "ann", "s-ann");
  auto ann2 = follow(s, "ann", "s-ann");  // a second tab of one session counts once
  auto bob = follow(s, "bob", "s-bob");
  // An empty session carries no presence: this follower gets rosters but never appears in one.
  auto local = follow(s, "you", "");
  writeCursor(s, "s-bob", R"({"at":"b.md","active":true})");
  // 80 ms is the fold window, counted from the post.
  clock_->advance(80ms);

  auto annSees = drain(ann);
  ASSERT_EQ(annSees.size(), 1u);
  EXPECT_EQ(
      annSees[0],
      R"({"type":"presence","users":[{"session":"s-bob","user":"bob","cursor":{"at":"b.md","active":true},"active":true}]})");
  // Both queues of session s-ann get the same roster. Bob sees ann with a null cursor and inactive
  // because she never posted.
  EXPECT_EQ(drain(ann2), annSees);
  EXPECT_EQ(
      drain(bob),
      std::vector<std::string>{
          R"({"type":"presence","users":[{"session":"s-ann","user":"ann","cursor":null,"active":false}]})"});
  // The sessionless follower sees both, sorted by session.
  auto all = json::parse(drain(local).at(0))["users"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["session"], "s-ann");
  EXPECT_EQ(all[1]["session"], "s-bob");
  // A stream with no cursors yields an empty JSON array, not an empty string.
  EXPECT_EQ(rosterFor(freshStream("empty"), ""), "[]");
}

TEST_F(PresenceTest, ABurstOfPostsFoldsIntoOneBroadcast) {
  std::string s = freshStream("fold");
  auto ann = follow(s, "ann", "a");
  auto bob = follow(s, "bob", "b");
  writeCursor(s, "a", R"({"at":"1.md"})");
  clock_->advance(10ms);
  writeCursor(s, "a", R"({"at":"2.md"})");
  clock_->advance(10ms);
  writeCursor(s, "a", R"({"at":"3.md"})");
  clock_->advance(59ms);
  // Posts came at 0, 10 and 20 ms. The window runs from the first post, not the last, so the
  // broadcast is due at 80 ms.
  EXPECT_TRUE(drain(bob).empty());  // 79 ms after the first post: still folding
  clock_->advance(1ms);
  auto got = drain(bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("3.md"), std::string::npos);
  // The sender's own queue also gets the broadcast, carrying bob's roster.
  EXPECT_EQ(drain(ann).size(), 1u);
  clock_->advance(10s);
  // No post was active, so no lapse is scheduled and no broadcast follows.
  EXPECT_TRUE(drain(bob).empty());  // nothing active, nothing to re-send
}

TEST_F(PresenceTest, ActivityLapsesAfterSixtySecondsWithoutAnotherPost) {
  std::string s = freshStream("lapse");
  auto bob = follow(s, "bob", "b");
  follow(s, "ann", "a");
  writeCursor(s, "a", R"({"at":"x.md","active":true})");
  clock_->advance(80ms);
  ASSERT_EQ(json::parse(drain(bob).at(0))["users"][0]["active"], true);

  // The clock now stands at 59 s, which is 1 s short of the lapse.
  clock_->advance(59s - 80ms);  // 59 s after the post
  EXPECT_TRUE(drain(bob).empty());
  EXPECT_EQ(json::parse(rosterFor(s, "b"))[0]["active"], true);
  // An inactive post in between changes the cursor but not the time of activity.
  writeCursor(s, "a", R"({"at":"y.md","active":false})");
  clock_->advance(80ms);
  auto mid = json::parse(drain(bob).at(0))["users"][0];
  EXPECT_EQ(mid["cursor"]["at"], "y.md");
  EXPECT_EQ(mid["active"], true);

  // Activity dates from the first post at 0 s, so the lapse comes at 60 s and its broadcast 80 ms
  // later, at 60.08 s. This falls within the 2 s advance.
  clock_->advance(2s);  // past 60.1 s and the fold after it
  auto lapsed = drain(bob);
  ASSERT_EQ(lapsed.size(), 1u);
  EXPECT_EQ(json::parse(lapsed[0])["users"][0]["active"], false);
  {
    auto& t = liveTables();
    std::shared_lock lk(t.mu);
    // -1ms is what nextDecay returns when no session in the stream is still due to lapse.
    EXPECT_EQ(nextDecay(s), -1ms);
  }
  clock_->advance(5min);
  EXPECT_TRUE(drain(bob).empty());
  // Nothing is left scheduled on the clock once the lapse has been sent.
  EXPECT_EQ(clock_->pending(), 0u);
}

TEST_F(PresenceTest, NextDecayIsTheSoonestLapse) {
  std::string s = freshStream("decay");
  writeCursor(s, "a", R"({"active":true})");
  clock_->advance(20s);
  writeCursor(s, "b", R"({"active":true})");
  writeCursor(s, "c", R"({"active":false})");
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  // Session a lapses at 60 s and b at 80 s, while c was never active. At 20 s, the soonest lapse
  // is 60 − 20 = 40 s away.
  EXPECT_EQ(nextDecay(s), 40s);
  EXPECT_EQ(nextDecay(freshStream("none")), -1ms);
}

TEST_F(PresenceTest, CursorsAreStoredAsOneLineOrAsNull) {
  std::string s = freshStream("bodies");
  auto bob = follow(s, "bob", "b");
  follow(s, "ann", "a");
  struct Case {
    std::string body;
    std::string stored;
  } cases[] = {
      {"{\n  \"at\": \"a.md\",\n  \"sel\": [\"x\"],\n  \"active\": true\n}",
       R"({"at":"a.md","sel":["x"],"active":true})"},
      {R"({"hover":null,"fx":0.25})", R"({"hover":null,"fx":0.25})"},
      {"not json", "null"},
      {"[1,2]", "null"},
      {R"({"at":"a.md","active":"yes"})", "null"},
      {"", "null"},
  };
  // All six posts fall within 6 × 80 ms of the first active one, so "active" stays true even for
  // the posts stored as null.
  for (const auto& c : cases) {
    writeCursor(s, "a", c.body);
    clock_->advance(80ms);
    auto got = drain(bob);
    ASSERT_EQ(got.size(), 1u) << c.body;
    // The first post was active, and later ones leave that in force.
    EXPECT_EQ(got[0], R"({"type":"presence","users":[{"session":"a","user":"ann","cursor":)" +
                          c.stored + R"(,"active":true}]})")
        << c.body;
  }
  // An empty stream name stores no cursor at all.
  writeCursor("", "a", R"({"at":"x"})");  // no stream: nothing kept
  std::shared_lock lk(liveTables().mu);
  EXPECT_EQ(liveTables().cursors.count(""), 0u);
}

TEST_F(PresenceTest, WhoIsHere) {
  // One person follows (as local places do, without a session): every session's cursor is
  // theirs, the most recently active one shown.
  std::string one = freshStream("here-one");
  follow(one, "you", "");
  writeCursor(one, "tab1", R"({"at":"old.md","active":true})");
  clock_->advance(1s);
  // tab2 is the latest active post; tab3 posted later but is not active, so it is not the one
  // shown.
  writeCursor(one, "tab2",
              R"({"at":"new.md","sel":["new.md",{"at":"new.md/h1","quote":"Hi"}],"active":true})");
  clock_->advance(1s);
  writeCursor(one, "tab3", R"({"at":"idle.md"})");
  auto here = hereIn(one);
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0].who, "you");
  EXPECT_EQ(here[0].at, "new.md");
  ASSERT_EQ(here[0].sel.size(), 2u);
  EXPECT_EQ(here[0].sel[0].at, "new.md");  // a bare string is a point's "at"
  EXPECT_EQ(here[0].sel[0].quote, "");
  EXPECT_EQ(here[0].sel[1].quote, "Hi");

  // Two people: a session that follows is its follower's; one that does not is nobody's.
  std::string two = freshStream("here-two");
  follow(two, "zoe", "z");
  follow(two, "amy", "m");
  writeCursor(two, "z", R"({"at":"z.md"})");
  // "stray" has no follower in this stream, so its active cursor belongs to nobody and is left
  // out.
  writeCursor(two, "stray", R"({"at":"stray.md","active":true})");
  writeCursor(two, "m", R"({"at":5})");  // unreadable cursor: amy is listed without one
  here = hereIn(two);
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[0].who, "amy");
  EXPECT_EQ(here[0].at, "");
  EXPECT_EQ(here[1].who, "zoe");
  EXPECT_EQ(here[1].at, "z.md");

  EXPECT_TRUE(hereIn(freshStream("nobody")).empty());
  // These three entries show that hereOf finds the stream through the entry's id only. The same
  // name as a key, with or without "@", finds nothing.
  treeEntry byId, byHouse, plain;
  byId.id = one;
  byHouse.key = "@" + one;
  plain.key = one;
  EXPECT_EQ(hereOf(byId).size(), 1u);
  EXPECT_TRUE(hereOf(byHouse).empty());
  EXPECT_TRUE(hereOf(plain).empty());
}

TEST_F(PresenceTest, ABridgedStreamGetsItsPresenceFromTheCloud) {
  std::string s = freshStream("bridged");
  LiveHooks hooks;
  // When the hook reports the stream as bridged away, no local presence broadcast is made for it.
  hooks.bridgedAway = [s](const std::string& stream) { return stream == s; };
  setLiveHooks(hooks);
  auto bob = follow(s, "bob", "b");
  writeCursor(s, "a", R"({"at":"a.md","active":true})");
  clock_->advance(5min);
  EXPECT_TRUE(drain(bob).empty());
}

TEST_F(PresenceTest, HousePresenceGoesToWhoMaySeeTheRepository) {
  std::string repoStream = freshStream("repo-id");
  std::string house = "@" + freshStream("acme");
  LiveHooks hooks;
  // The repository stream's owner is the house name without its leading "@".
  hooks.repoOf = [&](const std::string& stream) -> std::optional<StreamRepo> {
    if (stream != repoStream) return std::nullopt;
    return StreamRepo{house.substr(1), "notes", repoStream, {}};
  };
  // Only ann may see "notes", so only her house follower should get the repository's presence.
  hooks.maySee = [](const std::string& user, const std::string&, const std::string& name) {
    return user == "ann" && name == "notes";
  };
  setLiveHooks(hooks);
  auto annHouse = follow(house, "ann", "h1");
  auto eveHouse = follow(house, "eve", "h2");
  follow(repoStream, "bob", "b");
  writeCursor(repoStream, "b", R"({"at":"r.md"})");
  clock_->advance(80ms);
  auto got = drain(annHouse);
  ASSERT_EQ(got.size(), 1u);
  auto rec = json::parse(got[0]);
  // The house record names the repository stream it came from.
  EXPECT_EQ(rec["repo"], repoStream);
  EXPECT_EQ(rec["users"][0]["cursor"]["at"], "r.md");
  EXPECT_TRUE(drain(eveHouse).empty());
}

}  // namespace
}  // namespace corvane
