/*
 * Drives a real Server over loopback sockets: tests send raw HTTP/1.1 bytes through RawConn and
 * check the parsed RawResponse. Each test builds the fixture's server with start(), which binds a
 * free port and installs one handler; port() is only valid after that. Handlers run on server
 * threads, so any state they share with the test body goes through a mutex, atomics or OneShot
 * signals. Every wait has a timeout, so a failing case stalls for seconds rather than hanging the
 * suite.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "http/http.h"
#include "http/test_util.h"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;
using testing::RawConn;
using testing::RawResponse;

// A real server on a free port; each test installs the handler it needs.
class ServerTest : public ::testing::Test {
 protected:
  // Port "0" lets the system pick a free port, so tests never collide. ASSERT_TRUE returns from
  // this void helper on failure, leaving server_ null, so later port() calls in that test would
  // dereference null.
  void start(Handler h, ServerOptions opts = {}) {
    auto s = Server::listen("127.0.0.1", "0", opts);
    ASSERT_TRUE(s) << s.error().message;
    server_ = std::move(*s);
    server_->serve(std::move(h));
  }
  int port() const { return server_->port(); }

  // Owns the server for the fixture's lifetime; tests that never call start() leave it empty.
  std::unique_ptr<Server> server_;
};

// The answer body is method, space, decoded path, " ? ", raw query; for "GET /a%20b?x=1" that
// gives "GET /a b ? x=1", with an empty query still leaving the trailing "? ".
Handler echoPath() {
  return [](ResponseWriter& w, Request& r) {
    w.header().set("Content-Type", "text/plain");
    w.write(r.method + " " + r.path + " ? " + r.rawQuery);
  };
}

TEST_F(ServerTest, AddressIsTheBoundPortAndListeningAtOnce) {
  auto s = Server::listen("127.0.0.1", "0");
  ASSERT_TRUE(s);
  EXPECT_GT((*s)->port(), 0);
  EXPECT_EQ((*s)->address(), "127.0.0.1:" + std::to_string((*s)->port()));
  // Connecting before serve() is queued, not refused; the request is answered once serving.
  RawConn c((*s)->port());
  ASSERT_TRUE(c.connected());
  c.send("GET /early HTTP/1.1\r\nHost: x\r\n\r\n");
  (*s)->serve(echoPath());
  EXPECT_EQ(c.read().body, "GET /early ? ");
}

TEST_F(ServerTest, ListenErrorsCarryTheSystemText) {
  start(echoPath());
  struct Case {
    std::string port;
    std::string text;
  };
  // Each port must fail with a message containing the system's wording: the fixture's own port is
  // taken, "abc" and "-1" are not service names, and 99999 is above 65535.
  for (const Case& c : std::vector<Case>{{std::to_string(port()), "Address already in use"},
                                         {"abc", "Servname not supported"},
                                         {"99999", "invalid port"},
                                         {"-1", "Servname not supported"}}) {
    auto s = Server::listen("127.0.0.1", c.port);
    ASSERT_FALSE(s) << c.port;
    EXPECT_NE(s.error().message.find(c.text), std::string::npos) << s.error().message;
  }
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  start(echoPath());
  RawConn c(port());
  c.send("GET /a%20b?x=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  RawResponse r1 = c.read();
  EXPECT_EQ(r1.status, 200);
  EXPECT_EQ(r1.body, "GET /a b ? x=1");
  // The answer is length-delimited rather than chunked, and the length matches the 14-byte body.
  EXPECT_EQ(r1.headers.get("Content-Length"), std::to_string(r1.body.size()));
  // Pipelined: two requests in one write.
  c.send("GET /b HTTP/1.1\r\nHost: x\r\n\r\nDELETE /c HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "GET /b ? ");
  EXPECT_EQ(c.read().body, "DELETE /c ? ");
}

TEST_F(ServerTest, ArbitraryMethodsReachTheHandler) {
  start(echoPath());
  RawConn c(port());
  for (std::string m : {"MOVE", "PROPFIND", "MKCOL", "PATCH"}) {
    c.send(m + " /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(c.read().body, m + " /x ? ");
  }
}

TEST_F(ServerTest, RequestFieldsAsSent) {
  std::mutex mu;
  std::string seen;
  // The handler writes `seen` on a server thread; the test reads it under the same mutex only
  // after the answer has arrived.
  start([&](ResponseWriter& w, Request& r) {
    std::lock_guard lk(mu);
    seen = r.target + "|" + r.rawPath + "|" + r.path + "|" + r.rawQuery + "|" +
           r.headers.get("x-thing") + "|" + std::to_string(r.contentLength) + "|" +
           std::to_string(r.peer.rfind("127.0.0.1:", 0) == 0);
  });
  RawConn c(port());
  c.send("PUT /d%2Fe/f?q=%41 HTTP/1.1\r\nHost: x\r\nX-Thing: v\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(c.read().status, 200);
  std::lock_guard lk(mu);
  // Traced: target is kept raw, rawPath stops at '?', path decodes %2F to '/' (giving /d/e/f),
  // query stays "q=%41", the header lookup ignores case, the length is 3, and the peer starts with
  // the loopback address, printed as 1.
  EXPECT_EQ(seen, "/d%2Fe/f?q=%41|/d%2Fe/f|/d/e/f|q=%41|v|3|1");
}

TEST_F(ServerTest, MalformedRequestsGetClearAnswers) {
  start(echoPath());
  struct Case {
    std::string request;
    int status;
  };
  // A 70 KiB header value exceeds the server's header limit, which must yield 431 rather than 400.
  std::string big(70 * 1024, 'a');
  for (const Case& k : std::vector<Case>{
           {"garbage\r\n\r\n", 400},
           {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n", 431},
           {"GET nothing-absolute HTTP/1.1\r\nHost: x\r\n\r\n", 400},
           {"GET /bad%zzescape HTTP/1.1\r\nHost: x\r\n\r\n", 400},
           {"GET /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
       }) {
    RawConn c(port());
    c.send(k.request);
    RawResponse r = c.read();
    EXPECT_EQ(r.status, k.status) << k.request.substr(0, 40);
    EXPECT_EQ(r.headers.get("Content-Type"), "text/plain; charset=utf-8");
    // After any of these errors the server closes the connection instead of trying to parse
    // further bytes.
    EXPECT_TRUE(c.closedWithin(5s));
  }
}

TEST_F(ServerTest, IdleConnectionsAreClosed) {
  ServerOptions opts;
  opts.idleTimeout = 200ms;
  start(echoPath(), opts);
  RawConn silent(port());
  // A connection that never sends anything and one that has finished a request are both closed
  // once idle for 200 ms.
  EXPECT_TRUE(silent.closedWithin(5s));

  RawConn used(port());
  used.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(used.read().status, 200);
  EXPECT_TRUE(used.closedWithin(5s));
}

TEST_F(ServerTest, ChunkedStreamingDeliversFlushedBytesWhileTheHandlerRuns) {
  OneShot go;
  start([&](ResponseWriter& w, Request& r) {
    w.header().set("Content-Type", "text/event-stream");
    w.write("data: one\n\n");
    w.flush();
    // Bounded wait so the handler still ends if the test fails before firing.
    go.waitFor(5s);  // the test fires this only after it received the first chunk
    w.write("data: two\n\n");
  });
  RawConn c(port());
  c.send("GET /s HTTP/1.1\r\nHost: x\r\n\r\n");
  // The first chunk must arrive while the handler is still blocked; pending() holds the bytes
  // received so far, so the chunked header can be checked there.
  ASSERT_TRUE(c.waitFor("data: one\n\n", 4s));
  EXPECT_NE(c.pending().find("Transfer-Encoding: chunked"), std::string::npos);
  go.fire();
  RawResponse r = c.read();
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.body, "data: one\n\ndata: two\n\n");
}

TEST_F(ServerTest, DoneFiresWhenTheClientGoes) {
  OneShot started, finished;
  std::atomic<bool> fired{false};
  start([&](ResponseWriter& w, Request& r) {
    w.writeHeader(200);
    w.flush();
    started.fire();
    // True only if done() was signalled before 5 s passed, which here can only come from the
    // client closing.
    fired = r.done().waitFor(5s);
    finished.fire();
  });
  RawConn c(port());
  c.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(started.waitFor(5s));
  c.close();
  // Waits longer than the handler's 5 s so it finishes in either case, and `fired` then tells
  // which case happened.
  ASSERT_TRUE(finished.waitFor(10s));
  EXPECT_TRUE(fired);
}

TEST_F(ServerTest, PipelinedRequestIsNotAHangUp) {
  std::atomic<int> firedCount{0};
  start([&](ResponseWriter& w, Request& r) {
    // The second pipelined request is already buffered while /hold waits; it must not count as a
    // hang-up, so done() times out after 1.5 s and /next is answered after that.
    if (r.path == "/hold" && r.done().waitFor(1500ms)) firedCount++;
    w.write(r.path);
  });
  RawConn c(port());
  c.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "/hold");
  EXPECT_EQ(c.read().body, "/next");
  EXPECT_EQ(firedCount, 0);
}

TEST_F(ServerTest, UploadBodyStreamsToTheHandler) {
  OneShot firstPiece;
  std::atomic<size_t> total{0};
  start([&](ResponseWriter& w, Request& r) {
    char buf[4096];
    for (;;) {
      auto n = r.body().read(buf, sizeof buf);
      // Stops on a read failure (empty result) or on 0, which marks the end of the body.
      if (!n || *n == 0) break;
      total += *n;
      firstPiece.fire();
    }
    w.write(std::to_string(total.load()));
  });
  // The rest of the body is sent only after the handler saw the first piece: a server that
  // collected the whole body before calling the handler would never get there.
  const size_t kSize = 3 << 20;
  RawConn c(port());
  c.send("PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n");
  c.send(std::string(1000, 'x'));
  ASSERT_TRUE(firstPiece.waitFor(5s));
  c.send(std::string(kSize - 1000, 'y'));
  EXPECT_EQ(c.read().body, std::to_string(kSize));

  // The same for a chunked body.
  total = 0;
  c.send(
      "PUT /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
      "6\r\n world\r\n0\r\n\r\n");
  // The chunk sizes 5 and 6 add up to 11 bytes.
  EXPECT_EQ(c.read().body, "11");
}

TEST_F(ServerTest, ExpectContinueIsAnsweredWhenTheBodyIsRead) {
  // readAll failing makes the body "?", which would fail the comparison below.
  start([](ResponseWriter& w, Request& r) { w.write(readAll(r.body()).value_or("?")); });
  RawConn c(port());
  c.send("PUT /x HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // The interim 100 answer comes only once the handler reads the body, and the client sends the
  // body only after seeing it.
  ASSERT_TRUE(c.waitFor("HTTP/1.1 100 Continue\r\n\r\n"));
  // Drops the interim answer from the buffer so read() parses the final one.
  c.pending().erase(0, c.pending().find("\r\n\r\n") + 4);
  c.send("hello");
  EXPECT_EQ(c.read().body, "hello");
}

TEST_F(ServerTest, UnreadBodyIsSkippedBeforeTheNextRequest) {
  start(echoPath());
  RawConn c(port());
  std::string body(200 * 1024, 'z');
  // echoPath never reads the 200 KiB body; the server must discard it to find the next request.
  c.send("POST /ignored HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body + "GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "POST /ignored ? ");
  EXPECT_EQ(c.read().body, "GET /after ? ");
}

TEST_F(ServerTest, HandlerExceptions) {
  start([](ResponseWriter& w, Request& r) {
    if (r.path == "/late") {
      w.write("partial");
      w.flush();
    }
    throw std::runtime_error("boom");
  });
  RawConn c(port());
  c.send("GET /early HTTP/1.1\r\nHost: x\r\n\r\n");
  RawResponse r = c.read();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "internal server error\n");
  EXPECT_EQ(r.headers.get("X-Content-Type-Options"), "nosniff");
  // The connection survives an answered failure...
  c.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  r = c.read();
  // ...but an answer broken off in the middle is cut, never completed.
  EXPECT_EQ(r.status, 200);
  // The flushed partial answer cannot be finished after the throw, so it stays incomplete and the
  // connection is closed.
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(c.closedWithin(5s));
}

TEST_F(ServerTest, HeadAndBodilessStatusesCarryNoBody) {
  start([](ResponseWriter& w, Request& r) {
    if (r.path == "/204") w.writeHeader(204);
    if (r.path == "/304") w.writeHeader(304);
    // For 204 and 304 this write must be dropped, since those statuses carry no body.
    w.write("some body");
  });
  RawConn c(port());
  c.send("HEAD /x HTTP/1.1\r\nHost: x\r\n\r\n");
  // Read as an answer to HEAD: the headers report the 9 bytes of "some body", but no body follows.
  RawResponse r = c.read(true);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.get("Content-Length"), "9");
  for (std::string s : {"204", "304"}) {
    c.send("GET /" + s + " HTTP/1.1\r\nHost: x\r\n\r\n");
    r = c.read();
    EXPECT_EQ(r.status, std::stoi(s));
    EXPECT_FALSE(r.headers.has("Transfer-Encoding"));
  }
  // Nothing stray may sit on the connection: the next answer starts right away.
  c.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "some body");
}

TEST_F(ServerTest, HeaderValuesCannotSplitTheAnswer) {
  start([](ResponseWriter& w, Request& r) {
    // The CR LF inside the value must not start a new header line.
    w.header().set("Location", "/a\r\nSet-Cookie: evil=1");
    w.writeHeader(302);
  });
  RawConn c(port());
  c.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  RawResponse r = c.read();
  EXPECT_EQ(r.status, 302);
  EXPECT_FALSE(r.headers.has("Set-Cookie"));
}

TEST_F(ServerTest, Http10ClientsGetTheirBodyUntilClose) {
  start([](ResponseWriter& w, Request& r) {
    w.write("streamed");
    w.flush();
  });
  RawConn c(port());
  // A 1.0 client cannot take chunked encoding, so the flushed body is sent plain and ends when the
  // connection closes.
  c.send("GET /x HTTP/1.0\r\n\r\n");
  RawResponse r = c.read();
  EXPECT_EQ(r.body, "streamed");
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(r.headers.has("Transfer-Encoding"));
}

TEST_F(ServerTest, CloseStopsAccepting) {
  start(echoPath());
  int p = port();
  server_->close();
  RawConn c(p);
  // After close() the port no longer accepts connections.
  EXPECT_FALSE(c.connected());
}

}  // namespace
}  // namespace corvane::http
