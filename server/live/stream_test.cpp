#include "live/stream.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "http/test_util.h"
#include "live/events.h"
#include "live/live_hooks.h"
#include "live/live_test_util.h"
#include "live/presence.h"
#include "live/subscribers.h"

namespace corvane {
namespace {

using live_testing::freshStream;
using live_testing::StreamWriter;
using nlohmann::json;
using namespace std::chrono_literals;

// One stream response served on its own thread, as a connection thread would serve it.
class Served {
 public:
  Served(std::string stream, std::string user, std::string session,
         std::optional<std::string> lastEventId = std::nullopt, StreamOptions opts = {}) {
    req_.headers.set("Accept", "text/event-stream");
    if (lastEventId) req_.headers.set("Last-Event-ID", *lastEventId);
    done_ = std::async(std::launch::async, [this, stream, user, session, opts] {
      serveStream(w_, req_, stream, user, session, opts);
    });
  }
  ~Served() { stop(); }
  // The client goes away; returns once the response has ended.
  void stop() {
    req_.done_.fire();
    if (done_.valid()) done_.wait();
  }
  // Whether the response ended on its own within `d`.
  bool endsWithin(std::chrono::milliseconds d) {
    return done_.wait_for(d) == std::future_status::ready;
  }
  StreamWriter& w() { return w_; }

 private:
  http::testing::FakeRequest req_;
  StreamWriter w_;
  std::future<void> done_;
};

TEST(Stream, OpeningFollowsTheLastEventId) {
  std::string longS = freshStream("long");
  for (int i = 0; i < 600; i++) emit(longS, "tree");
  std::string shortS = freshStream("short");
  for (int i = 0; i < 3; i++) emit(shortS, "tree");
  struct Case {
    std::string stream;
    std::optional<std::string> lastId;
    std::string first;
    size_t replayed;
  } cases[] = {
      {longS, std::nullopt, R"({"type":"connected","seq":600})", 0},
      {longS, "garbage", R"({"type":"connected","seq":600})", 0},
      {longS, "12x", R"({"type":"connected","seq":600})", 0},
      {longS, "", R"({"type":"connected","seq":600})", 0},
      {longS, "600", R"({"type":"connected","seq":600})", 0},
      {longS, "88", R"({"type":"connected","seq":88})", 512},
      {longS, "87", R"({"type":"reset","seq":600})", 0},
      {longS, "0", R"({"type":"reset","seq":600})", 0},  // 0 is a resume point too
      {longS, "700", R"({"type":"reset","seq":600})", 0},
      {shortS, "0", R"({"type":"connected","seq":0})", 3},
      {shortS, std::nullopt, R"({"type":"connected","seq":3})", 0},
      {shortS, " 2 ", R"({"type":"connected","seq":2})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream + " " + c.lastId.value_or("(none)"));
    Served s(c.stream, "you", "", c.lastId);
    ASSERT_TRUE(s.w().waitFor("\n\n"));
    s.stop();
    auto records = s.w().records();
    ASSERT_EQ(records.size(), 1 + c.replayed);
    EXPECT_EQ(records[0], c.first);
    int64_t expect = json::parse(records[0])["seq"].get<int64_t>();
    for (size_t i = 1; i < records.size(); i++) EXPECT_EQ(json::parse(records[i])["seq"], ++expect);
    EXPECT_EQ(s.w().status(), 200);
    EXPECT_EQ(s.w().header().get("Content-Type"), "text/event-stream");
    EXPECT_EQ(s.w().header().get("Cache-Control"), "no-cache");
  }
}

TEST(Stream, LiveEventsFollowTheOpeningAndJoiningCallsAttend) {
  std::string st = freshStream("follow");
  std::vector<std::string> attended;
  std::mutex mu;
  LiveHooks hooks;
  hooks.attend = [&](const std::string& s) {
    std::lock_guard lk(mu);
    attended.push_back(s);
  };
  setLiveHooks(hooks);
  {
    Served s(st, "you", "");
    ASSERT_TRUE(s.w().waitFor("connected"));
    emit(st, "tree", json{{"paths", {"a.md"}}});
    emit(st, "git");
    ASSERT_TRUE(s.w().waitFor("\"git\""));
    auto records = s.w().records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], R"({"paths":["a.md"],"seq":1,"type":"tree"})");
    EXPECT_EQ(records[2], R"({"seq":2,"type":"git"})");
    EXPECT_TRUE(listening(st));
  }
  setLiveHooks({});
  EXPECT_FALSE(listening(st));
  EXPECT_EQ(attended, std::vector<std::string>{st});
}

bool hasCursor(const std::string& stream, const std::string& session) {
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  auto it = t.cursors.find(stream);
  return it != t.cursors.end() && it->second.count(session);
}

TEST(Stream, HeartbeatFindsAClientThatVanishedAndCleansUp) {
  std::string st = freshStream("cut");
  Served watcher(st, "bob", "b");
  Served lost(st, "ann", "a", std::nullopt, StreamOptions{20ms});
  ASSERT_TRUE(lost.w().waitFor(":hb\n\n"));  // quiet streams beat
  writeCursor(st, "a", R"({"at":"notes.md","active":true})");
  ASSERT_TRUE(watcher.w().waitFor("notes.md"));
  EXPECT_TRUE(hasCursor(st, "a"));

  // The network goes dead: nothing closes, writes just fail. The request's done signal never
  // fires, so only the heartbeat write can find out.
  lost.w().cut();
  ASSERT_TRUE(lost.endsWithin(10s));
  EXPECT_FALSE(hasCursor(st, "a"));
  EXPECT_TRUE(listening(st));  // the watcher still follows
  // The watcher is told that ann left: its latest roster is empty again.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (watcher.w().records().back() != R"({"type":"presence","users":[]})") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << watcher.w().records().back();
    std::this_thread::sleep_for(5ms);
  }
}

TEST(Stream, ACursorStaysWhileAnotherResponseOfItsSessionFollows) {
  std::string st = freshStream("twice");
  auto first = std::make_unique<Served>(st, "ann", "x");
  auto second = std::make_unique<Served>(st, "ann", "x");
  ASSERT_TRUE(first->w().waitFor("connected"));
  ASSERT_TRUE(second->w().waitFor("connected"));
  writeCursor(st, "x", R"({"at":"a.md"})");
  first.reset();
  EXPECT_TRUE(hasCursor(st, "x"));
  second.reset();
  EXPECT_FALSE(hasCursor(st, "x"));
}

TEST(Stream, ACutOffFollowerGetsWhatWasQueuedThenEnds) {
  std::string st = freshStream("cutoff");
  // A writer that blocks keeps the response from draining its queue.
  class BlockingWriter : public StreamWriter {
   public:
    bool write(std::string_view b) override {
      bool ok = StreamWriter::write(b);
      if (b.find("\"seq\":1,") != std::string_view::npos) gate.get_future().wait();
      return ok;
    }
    std::promise<void> gate;
  };
  http::testing::FakeRequest req;
  BlockingWriter w;
  auto done = std::async(std::launch::async, [&] { serveStream(w, req, st, "you", ""); });
  ASSERT_TRUE(w.waitFor("connected"));
  emit(st, "tree");
  ASSERT_TRUE(w.waitFor("\"seq\":1,"));  // the response is now stuck writing event 1
  for (size_t i = 0; i < kQueueMessages + 1; i++) emit(st, "tree");
  EXPECT_FALSE(listening(st));  // cut off
  w.gate.set_value();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto records = w.records();
  // connected, event 1, then the 64 that fit in the queue; event 66 is for the reconnect.
  ASSERT_EQ(records.size(), 2 + kQueueMessages);
  EXPECT_EQ(json::parse(records.back())["seq"], 1 + int64_t(kQueueMessages));
}

// A client of the stream over real HTTP, applying the client rules: "reset" sets the last
// number, "connected" keeps the larger, anything else counts only when its number is higher.
class FollowingClient {
 public:
  explicit FollowingClient(int port) : port_(port) {}

  // Opens a connection, resuming from the last number once one was seen.
  bool connect() {
    conn_ = std::make_unique<http::testing::RawConn>(port_);
    if (!conn_->connected()) return false;
    std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (sawEvent_) req += "Last-Event-ID: " + std::to_string(last_) + "\r\n";
    req += "\r\n";
    headDone_ = false;
    ended_ = false;
    body_.clear();
    return conn_->send(req);
  }
  void close() { conn_.reset(); }

  // Reads what has arrived and applies every complete record. False when the connection ended.
  bool pump(std::chrono::milliseconds wait) {
    bool open = conn_->fill(wait) || !conn_->closedWithin(0ms);
    dechunk();
    open = open && !ended_;
    size_t end;
    while ((end = body_.find("\n\n")) != std::string::npos) {
      std::string rec = body_.substr(0, end);
      body_.erase(0, end + 2);
      if (rec.starts_with("data: ")) apply(json::parse(rec.substr(6)));
    }
    return open;
  }

  int64_t last() const { return last_; }
  const std::vector<int64_t>& taken() const { return taken_; }
  int resets() const { return resets_; }
  int records() const { return records_; }
  std::vector<std::string> faults;

 private:
  void dechunk() {
    std::string& p = conn_->pending();
    if (!headDone_) {
      size_t end = p.find("\r\n\r\n");
      if (end == std::string::npos) return;
      p.erase(0, end + 4);
      headDone_ = true;
    }
    for (;;) {
      size_t eol = p.find("\r\n");
      if (eol == std::string::npos) return;
      size_t size = std::stoul(p.substr(0, eol), nullptr, 16);
      if (p.size() < eol + 2 + size + 2) return;
      body_ += p.substr(eol + 2, size);
      p.erase(0, eol + 2 + size + 2);
      if (size == 0) ended_ = true;  // the last chunk: the response is over
    }
  }

  void apply(const json& rec) {
    records_++;
    std::string type = rec.value("type", "");
    int64_t seq = rec.value("seq", int64_t(-1));
    if (type == "reset") {
      resets_++;
      gapAllowed_ = true;
      last_ = seq;
      sawEvent_ = true;
    } else if (type == "connected") {
      last_ = std::max(last_, seq);
    } else if (seq > last_) {
      if (seq != last_ + 1 && !gapAllowed_)
        faults.push_back("gap from " + std::to_string(last_) + " to " + std::to_string(seq));
      if (rec.value("n", int64_t(-1)) != seq) faults.push_back("payload of " + std::to_string(seq));
      gapAllowed_ = false;
      taken_.push_back(seq);
      last_ = seq;
      sawEvent_ = true;
    }
  }

  int port_;
  std::unique_ptr<http::testing::RawConn> conn_;
  bool headDone_ = false;
  bool ended_ = false;
  std::string body_;
  int64_t last_ = 0;
  bool sawEvent_ = false;
  bool gapAllowed_ = false;
  std::vector<int64_t> taken_;
  int resets_ = 0;
  int records_ = 0;
};

TEST(Stream, ReconnectsAtRandomMomentsLoseAndRepeatNothing) {
  constexpr int kEvents = 2000;
  constexpr int kReconnects = 100;
  std::string st = freshStream("reconnect");
  auto server = http::Server::listen("127.0.0.1", "0");
  ASSERT_TRUE(server) << server.error().message;
  (*server)->serve(
      [st](http::ResponseWriter& w, http::Request& r) { serveStream(w, r, st, "you", ""); });

  FollowingClient client((*server)->port());
  ASSERT_TRUE(client.connect());
  while (client.records() == 0) ASSERT_TRUE(client.pump(5s));  // following before the writer

  std::thread writer([&] {
    for (int i = 1; i <= kEvents; i++) {
      emit(st, "tree", json{{"n", i}});
      if (i % 4 == 0) std::this_thread::sleep_for(2ms);
    }
  });

  // The moments to drop the connection: after random numbers of events, plus a random pause
  // so that the drop often comes with records in flight or half read.
  std::mt19937 rng(20240611);
  std::vector<int64_t> points;
  for (int i = 0; i < kReconnects; i++) points.push_back(1 + int64_t(rng() % (kEvents - 1)));
  std::sort(points.begin(), points.end());
  size_t next = 0;
  int reconnects = 0;
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while ((client.last() < kEvents || next < points.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    if (next < points.size() && client.last() >= points[next]) {
      next++;
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
      client.close();
      reconnects++;
      if (!client.connect()) {
        ADD_FAILURE() << "reconnect refused";
        break;
      }
      continue;
    }
    // The server ends a response whose follower fell too far behind: resume like a browser.
    if (!client.pump(5ms) && !client.connect()) {
      ADD_FAILURE() << "reconnect refused";
      break;
    }
  }
  writer.join();
  (*server)->close();

  RecordProperty("resets", client.resets());
  RecordProperty("taken", int(client.taken().size()));
  EXPECT_EQ(reconnects, kReconnects);
  EXPECT_EQ(next, points.size());
  EXPECT_EQ(client.last(), kEvents);
  EXPECT_TRUE(client.faults.empty()) << client.faults.front();
  // Every number was taken once, in order; only a "reset" may excuse missing ones.
  const auto& taken = client.taken();
  for (size_t i = 1; i < taken.size(); i++) ASSERT_LT(taken[i - 1], taken[i]);
  if (client.resets() == 0) {
    EXPECT_EQ(taken.size(), size_t(kEvents));
  }
}

}  // namespace
}  // namespace corvane
