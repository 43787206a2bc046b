/*
 * Tests the event log only through its public calls and the subscriber table: what a published
 * event's text and number look like, how far back logSince can continue a client, how relayed
 * cloud text is republished, how a follower whose queue fills is cut off, the order followers see
 * under concurrent publishers, and which requests count as event streams. Each case takes its own
 * freshStream name, so cases never share one stream's numbering or history in the process-wide
 * tables.
 */
#include "live/events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "http/test_util.h"
#include "live/live_test_util.h"
#include "live/subscribers.h"

namespace corvane {
namespace {

using live_testing::freshStream;
using nlohmann::json;

// Keeps the numbers in the order logSince returned them, so one assertion checks both the count
// and the order.
std::vector<int64_t> seqsOf(const std::vector<loggedEvent>& events) {
  std::vector<int64_t> out;
  for (const auto& e : events) out.push_back(e.seq);
  return out;
}

TEST(Events, NumberingStartsAtOneAndTheEmptyStreamKeepsNothing) {
  std::string s = freshStream("numbering");
  emit("", "tree");
  // The empty name is no stream: the emit above returned before numbering, so nothing is recorded
  // and latest stays 0.
  EXPECT_EQ(logSince("", 0).latest, 0);
  emit(s, "tree", json{{"paths", {"a.txt"}}, {"type", "mine"}, {"seq", 99}, {"b", 1}});
  auto got = logSince(s, 0);
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].seq, 1);
  // Keys in ascending order; "type" and "seq" win over the producer's members of those names.
  EXPECT_EQ(got.events[0].msg, R"({"b":1,"paths":["a.txt"],"seq":1,"type":"tree"})");
  // A fields value that is not an object counts as empty, so only "seq" and "type" are left; since
  // 1 skips the first event, so at(0) is this second one.
  emit(s, "git", json("not an object"));
  EXPECT_EQ(logSince(s, 1).events.at(0).msg, R"({"seq":2,"type":"git"})");
}

TEST(Events, EventTextIsOneLineAndSafeInAPage) {
  std::string s = freshStream("text");
  // The path holds a newline and '<', and the lone byte 0xff is not valid UTF-8; the text must
  // still come out as one line with no '<' that parses back as an object.
  emit(s, "tree", json{{"paths", {"a\nb</script>"}}, {"bad", std::string("\xff", 1)}});
  std::string msg = logSince(s, 0).events.at(0).msg;
  EXPECT_EQ(msg.find('\n'), std::string::npos);
  EXPECT_EQ(msg.find('<'), std::string::npos);
  EXPECT_TRUE(json::parse(msg, nullptr, false).is_object()) << msg;
}

TEST(Events, HistoryKeepsTheLast512) {
  std::string s = freshStream("history");
  // 600 events are numbered 1 to 600 and the last 512 are kept, so 600 - 512 + 1 = 89 is the
  // oldest retained and since 88 is the lowest value that continues it.
  for (int i = 0; i < 600; i++) emit(s, "tree");
  struct Case {
    int64_t since;
    bool ok;
    size_t count;
    int64_t first;
  } cases[] = {
      {0, false, 0, 0},     // too far back: the client must start over
      {87, false, 0, 0},    // one below what would continue the oldest retained
      {88, true, 512, 89},  // exactly continues the oldest retained event
      {599, true, 1, 600},  // one behind
      {600, true, 0, 0},    // up to date
      {601, false, 0, 0},   // from before a restart
      {-5, false, 0, 0},    // nonsense
  };
  for (const auto& c : cases) {
    auto got = logSince(s, c.since);
    // latest reports the stream's last number even when ok is false, so the client can start over
    // from it.
    EXPECT_EQ(got.latest, 600) << c.since;
    EXPECT_EQ(got.ok, c.ok) << c.since;
    ASSERT_EQ(got.events.size(), c.count) << c.since;
    if (c.count) {
      EXPECT_EQ(got.events.front().seq, c.first);
      EXPECT_EQ(got.events.back().seq, 600);
    }
  }
  // A stream nobody published on continues only from 0.
  EXPECT_TRUE(logSince(freshStream("never"), 0).ok);
  // Nothing was published here, so latest is 0 and a client claiming to have seen 3 is ahead of
  // the stream.
  EXPECT_FALSE(logSince(freshStream("never"), 3).ok);
}

TEST(Events, RelayKeepsEverythingButTheNumber) {
  std::string s = freshStream("relay");
  // Neither this text nor the array below is a JSON object, so both are dropped without using up a
  // number.
  relayEvent(s, "not json");
  relayEvent(s, "[1,2]");
  relayEvent(s, R"({"type":"presence","users":[{"who":"ann"}],"seq":77})");
  // A "type" that is not a string becomes "", while every other member is kept.
  relayEvent(s, R"({"type":5,"name":"x"})");
  auto got = logSince(s, 0);
  // The two dropped texts used no number, so the two relayed events are 1 and 2.
  ASSERT_EQ(seqsOf(got.events), (std::vector<int64_t>{1, 2}));
  // The cloud's "seq" 77 is replaced by the local number, and the keys come out in ascending
  // order.
  EXPECT_EQ(got.events[0].msg, R"({"seq":1,"type":"presence","users":[{"who":"ann"}]})");
  EXPECT_EQ(got.events[1].msg, R"({"name":"x","seq":2,"type":""})");
}

TEST(Events, AFollowerThatFallsBehindIsCutOffWithItsQueueIntact) {
  std::string s = freshStream("slow");
  auto slow = subscribe(s, sub{"ann", ""});
  auto quick = subscribe(s, sub{"bob", ""});
  EXPECT_TRUE(listening(s));
  // Fills both queues to exactly kQueueMessages, so neither has any room left.
  for (size_t i = 0; i < kQueueMessages; i++) emit(s, "tree");
  // Drains bob's queue completely, so only ann's is still full when the next event arrives.
  while (quick->pop(std::chrono::milliseconds(0))) {
  }
  emit(s, "tree");  // the 65th: no room left for ann
  EXPECT_TRUE(slow->closed());
  EXPECT_FALSE(quick->closed());
  // What was queued before the cut still drains, in order, then the queue ends.
  for (int64_t n = 1; n <= int64_t(kQueueMessages); n++) {
    auto m = slow->pop(std::chrono::milliseconds(0));
    ASSERT_TRUE(m);
    EXPECT_EQ(json::parse(*m)["seq"], n);
  }
  // The cut did not discard ann's 64 queued messages, but once they are drained the closed queue
  // yields nothing more.
  EXPECT_FALSE(slow->pop(std::chrono::milliseconds(0)));
  EXPECT_EQ(json::parse(*quick->pop(std::chrono::milliseconds(0)))["seq"], 65);
  unsubscribe(s, slow, "");
  // listening stays true while any follower is left and turns false only when the last one leaves.
  EXPECT_TRUE(listening(s));
  unsubscribe(s, quick, "");
  EXPECT_FALSE(listening(s));
}

TEST(Events, ConcurrentPublishersReachEveryFollowerInNumberOrder) {
  std::string s = freshStream("order");
  std::vector<std::shared_ptr<EventQueue>> queues;
  for (int i = 0; i < 3; i++) queues.push_back(subscribe(s, sub{"u", ""}));
  std::atomic<bool> stop{false};
  std::vector<std::vector<int64_t>> seen(queues.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < queues.size(); i++) {
    readers.emplace_back([&, i] {
      for (;;) {
        // The 20 ms timeout lets an idle reader wake up and check stop and closed.
        auto m = queues[i]->pop(std::chrono::milliseconds(20));
        if (m) {
          seen[i].push_back(json::parse(*m)["seq"].get<int64_t>());
        } else if (stop || queues[i]->closed()) {
          break;
        }
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; w++)
    writers.emplace_back([&] {
      for (int i = 0; i < 500; i++) emit(s, "tree");
    });
  for (auto& t : writers) t.join();
  // Set only after every writer has joined, so no event can arrive after the readers decide to
  // stop.
  stop = true;
  for (auto& t : readers) t.join();
  for (const auto& got : seen) {
    ASSERT_FALSE(got.empty());
    // The queues subscribed before the first emit on a fresh stream, so each of them starts at 1.
    EXPECT_EQ(got.front(), 1);
    // A follower may be cut off when it falls behind, but never sees numbers out of order or
    // with a gap before that.
    for (size_t k = 1; k < got.size(); k++) ASSERT_EQ(got[k], got[k - 1] + 1);
  }
  for (auto& q : queues) unsubscribe(s, q, "");
}

TEST(Events, LiveRequests) {
  struct Case {
    const char* method;
    const char* accept;
    bool live;
  } cases[] = {
      {"GET", "text/event-stream", true},   {"GET", "text/html, text/event-stream;q=0.9", true},
      {"GET", "application/json", false},   {"GET", "", false},
      {"POST", "text/event-stream", false}, {"get", "text/event-stream", false},
  };
  for (const auto& c : cases) {
    http::testing::FakeRequest r(c.method);
    // An empty accept leaves the header unset rather than setting it to "".
    if (*c.accept) r.headers.set("Accept", c.accept);
    // The method must match "GET" exactly ("get" fails), and the Accept header only has to contain
    // "text/event-stream", even among other types or with a q parameter.
    EXPECT_EQ(live(r), c.live) << c.method << " " << c.accept;
  }
}

}  // namespace
}  // namespace corvane
