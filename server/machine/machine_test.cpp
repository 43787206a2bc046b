/*
 * Tests the machine gate (Host and Origin rules, token parsing, the remembered token), request
 * path cleaning and query cleaning. The last test runs a real local server as the cloud, points
 * the wiring at it, and checks that a forwarded event stream stays open until the place lands. The
 * machine token is process-wide state, so the token test relies on whatever earlier tests left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "http/test_util.h"
#include "machine/forwarder.h"
#include "machine/gate.h"
#include "machine/routes.h"
#include "machine/wiring.h"
#include "sync/roots.h"

namespace corvane {
namespace {

using http::testing::FakeRequest;
using FakeWriter = http::testing::RecordingWriter;

TEST(Gate, HostAndOrigin) {
  struct Case {
    const char* host;
    const char* origin;  // nullptr: no Origin header
    bool pass;
  } cases[] = {
      {"127.0.0.1:7333", nullptr, true},
      {"localhost:7333", nullptr, true},
      {"127.0.0.1:7333", "http://127.0.0.1:7333", true},
      {"localhost:7333", "http://localhost:7333", true},
      {"127.0.0.1:7333", "http://evil.example", false},
      {"127.0.0.1:7333", "null", false},  // a sandboxed frame's opaque origin
      {"127.0.0.1:7333", "", false},
      {"127.0.0.1:7333", "http://localhost:7333", false},
      {"evil.example:7333", "http://evil.example:7333", false},  // DNS rebinding
      {"127.0.0.1:7334", nullptr, false},
      {"127.0.0.1", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    FakeRequest r;
    r.headers.set("Host", c.host);
    if (c.origin) r.headers.set("Origin", c.origin);
    FakeWriter w;
    EXPECT_EQ(fromThisMachine(w, r, 7333), c.pass) << c.host << " " << (c.origin ? c.origin : "-");
    if (!c.pass) {
      EXPECT_EQ(w.status(), 403);
      EXPECT_EQ(w.body(), "not yours\n");
    }
  }
}

TEST(Gate, TokenForms) {
  // "Bearer bearer tok" shows each prefix removed at most once, "Bearer " first. Trimming happens
  // before the prefixes are looked for.
  for (const char* h : {"Bearer tok", "bearer tok", "tok", "  Bearer tok  ", "Bearer bearer tok"}) {
    FakeRequest r;
    r.headers.set("Authorization", h);
    EXPECT_EQ(tokenFromRequest(r), "tok") << h;
  }
  FakeRequest none;
  EXPECT_EQ(tokenFromRequest(none), "");
}

TEST(Gate, MachineTokenKeepsLastNonEmpty) {
  signedIn("one");
  // An empty token leaves the remembered one in place.
  signedIn("");
  EXPECT_EQ(machineToken(), "one");
  signedIn("two");
  EXPECT_EQ(machineToken(), "two");
}

TEST(Routes, CleanRequestPath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"//a", "/a"},
      {"/a//b/", "/a/b/"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../a", "/a"},
      {"/a/%2e%2e/b", "/b"},
      {"/a/%2E/b", "/a/b"},
      {"/a/..b", "/a/..b"},
      {"/a%2Fb", "/a%2Fb"},  // an escaped slash is part of a name, not a separator
      {"/a/..", "/"},
  };
  // Escaped dot segments ("%2e%2e") are resolved like plain ones, while "%2F" stays part of a
  // name.
  for (const auto& c : cases) EXPECT_EQ(cleanRequestPath(c.in), c.out) << c.in;
}

TEST(Forwarder, CleanQueryDropsBrokenPairs) {
  EXPECT_EQ(cleanQuery("a=1&b=%20x"), "a=1&b=%20x");
  // "%zz" does not decode, so the whole "a=%zz" pair goes.
  EXPECT_EQ(cleanQuery("a=%zz&b=2"), "b=2");
  EXPECT_EQ(cleanQuery("a=1;b=2&c=3"), "c=3");
  EXPECT_EQ(cleanQuery(""), "");
}

// A live stream of a place that is not here goes to the cloud, and is cut as soon as the place
// lands on this machine so that the client reconnects and is served locally.
TEST(PlaceRoute, ForwardedStreamEndsWhenThePlaceLands) {
  // Port "0" lets the system choose a free port. address() then reports the one actually bound.
  auto cloud = http::Server::listen("127.0.0.1", "0");
  ASSERT_TRUE(cloud);
  (*cloud)->serve([](http::ResponseWriter& w, http::Request& r) {
    w.header().set("Content-Type", "text/event-stream");
    w.write("data: first\n\n");
    w.flush();
    // The fake cloud holds the stream open for up to 30 seconds, so a quick end can only come from
    // the place landing.
    r.done().waitFor(std::chrono::seconds(30));
  });
  setenv("CORVANE_CLOUD", ("http://" + (*cloud)->address()).c_str(), 1);
  wireSubsystems();

  FakeRequest r;
  r.method = "GET";
  r.rawPath = r.path = "/api/repo/k-land/file/me/";
  r.target = r.rawPath;
  r.headers.set("Host", "127.0.0.1:7333");
  r.headers.set("Accept", "text/event-stream");
  FakeWriter w;
  // serveMachine blocks while the stream is open, so it runs on its own thread.
  auto served = std::async(std::launch::async, [&] { serveMachine(w, r, 7333); });
  // Polls for up to about 10 seconds until the first event has been relayed.
  for (int i = 0; i < 1000 && w.bodyNow().find("first") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(w.bodyNow().find("first"), std::string::npos);
  // Still running after 300 ms shows the stream is held open rather than ended.
  EXPECT_EQ(served.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  // Landing "k-land", the id in the requested path, must end the forwarded stream within 10
  // seconds.
  landed("k-land");
  EXPECT_EQ(served.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace corvane
