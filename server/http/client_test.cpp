/*
 * Runs fetch and fetchAll against a local Server that each test starts on a free loopback port.
 * handle records the method, the lowercased headers and any body into Seen under its mutex, then
 * answers by path. The tests check that headers pass through as given, that methods are sent as
 * given, streamed request and response bodies, a single head delivery, redirects, the body cap and
 * the error code for each kind of failure. The go_ OneShot holds back the rest of the /stream
 * reply until the client has received its first piece.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/strings.h"
#include "http/http.h"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;

// What the test server saw of the last request.
struct Seen {
  // Guards the fields, because the handler writes them while the test body reads them on another
  // thread.
  std::mutex mu;
  std::string method, headers, body;
};

// Endless-looking generated body handed out in uneven pieces.
class CountingReader : public Reader {
 public:
  explicit CountingReader(size_t total) : left_(total) {}
  Result<size_t> read(char* buf, size_t n) override {
    // No more than 7000 bytes per call, so curl's buffer fills in uneven pieces. Once left_
    // reaches zero the call returns 0, which ends the body.
    size_t k = std::min({n, left_, size_t(7000)});
    for (size_t i = 0; i < k; i++) buf[i] = char('a' + (left_ - i) % 26);
    left_ -= k;
    return k;
  }

 private:
  size_t left_;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port "0" lets the system choose a free port, which address() then reports.
    auto s = Server::listen("127.0.0.1", "0");
    ASSERT_TRUE(s);
    server_ = std::move(*s);
    server_->serve([this](ResponseWriter& w, Request& r) { handle(w, r); });
  }

  std::string url(const std::string& path) { return "http://" + server_->address() + path; }

  void handle(ResponseWriter& w, Request& r) {
    {
      std::lock_guard lk(seen_.mu);
      seen_.method = r.method;
      seen_.headers.clear();
      // Names are lowercased so the tests can search for them with one spelling.
      for (const auto& [k, v] : r.headers.all()) seen_.headers += toLower(k) + ": " + v + "\n";
    }
    if (r.path == "/echo") {
      // /echo answers with the body's length as text, so "payload" comes back as "7".
      auto body = readAll(r.body());
      std::lock_guard lk(seen_.mu);
      // "<broken>" marks a body the server could not read.
      seen_.body = body.value_or("<broken>");
      w.header().set("X-Reply", "yes");
      w.write(std::to_string(seen_.body.size()));
    } else if (r.path == "/stream") {
      w.write("first;");
      w.flush();
      // The rest is sent only after the client fires go_, or after five seconds.
      go_.waitFor(5s);
      w.write("second");
    } else if (r.path == "/slow") {
      // /slow sends nothing until the request ends or five seconds pass, which the timeout and
      // cancel cases rely on.
      r.done().waitFor(5s);
    } else if (r.path == "/empty") {
      w.header().set("X-Empty", "1");
      // A 204 answer has no body, so fetch itself must deliver the head once the transfer ends.
      w.writeHeader(204);
    } else if (r.path == "/hop") {
      w.header().set("X-Hop", "1");
      // X-Hop is set on the redirect only, so its absence shows which head was delivered.
      redirect(w, r, "/target", 302);
    } else if (r.path == "/target") {
      w.write("arrived");
    } else if (r.path == "/big") {
      w.write(std::string(100, 'b'));
    }
  }

  std::string seenHeaders() {
    std::lock_guard lk(seen_.mu);
    return seen_.headers;
  }

  std::unique_ptr<Server> server_;
  Seen seen_;
  OneShot go_;
};

TEST_F(ClientTest, SendsTheCallersHeadersAndNothingElse) {
  ClientRequest req;
  req.url = url("/echo");
  req.method = "PUT";
  req.headers.add("X-Mine", "1");
  // An empty value must still arrive, as "x-empty: ".
  req.headers.add("X-Empty", "");
  StringReader body("payload");
  req.body = &body;
  auto r = fetchAll(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(r->head.headers.get("X-Reply"), "yes");
  EXPECT_EQ(r->body, "7");
  std::string h = seenHeaders();
  EXPECT_NE(h.find("x-mine: 1\n"), std::string::npos);
  EXPECT_NE(h.find("x-empty: \n"), std::string::npos);
  // headerList switches off curl's own Accept and Expect, and none of the three headers may appear
  // unless the caller asks for them.
  EXPECT_EQ(h.find("accept:"), std::string::npos) << h;
  EXPECT_EQ(h.find("expect:"), std::string::npos) << h;
  EXPECT_EQ(h.find("user-agent:"), std::string::npos) << h;

  // A caller's own Accept is sent as given.
  req.headers.add("Accept", "text/event-stream");
  StringReader again("x");
  // The first reader is used up, so the second request needs a fresh body.
  req.body = &again;
  ASSERT_TRUE(fetchAll(req));
  EXPECT_NE(seenHeaders().find("accept: text/event-stream\n"), std::string::npos);
}

TEST_F(ClientTest, MethodsAsGiven) {
  // MOVE checks that an unknown method is sent verbatim.
  for (std::string m : {"MOVE", "DELETE", "POST", "GET"}) {
    ClientRequest req;
    req.url = url("/echo");
    req.method = m;
    auto r = fetchAll(req);
    ASSERT_TRUE(r) << m;
    // A POST without a body still says where it ends.
    if (m == "POST") {
      EXPECT_NE(seenHeaders().find("content-length: 0"), std::string::npos);
    }
    std::lock_guard lk(seen_.mu);
    EXPECT_EQ(seen_.method, m);
    // No method here carries a caller body, so the server sees an empty one.
    EXPECT_EQ(seen_.body, "");
  }

  ClientRequest head;
  head.url = url("/big");
  head.method = "HEAD";
  auto r = fetchAll(head);
  ASSERT_TRUE(r);
  // HEAD reports the length the body would have, while no body bytes arrive.
  EXPECT_EQ(r->head.headers.get("Content-Length"), "100");
  EXPECT_EQ(r->body, "");
}

TEST_F(ClientTest, StreamsTheRequestBody) {
  // -1 sends the body chunked; a known length sends Content-Length. 5 << 20 is 5242880 bytes.
  for (int64_t length : {int64_t(-1), int64_t(5 << 20)}) {
    ClientRequest req;
    req.url = url("/echo");
    req.method = "POST";
    CountingReader body(5 << 20);
    req.body = &body;
    req.bodyLength = length;
    auto r = fetchAll(req);
    ASSERT_TRUE(r) << r.error().message;
    // The echo answers with the byte count it received, "5242880".
    EXPECT_EQ(r->body, std::to_string(5 << 20));
    EXPECT_NE(seenHeaders().find(length < 0 ? "transfer-encoding: chunked" : "content-length: "),
              std::string::npos);
  }
}

TEST_F(ClientTest, StreamsTheResponseBodyAndGivesTheHeadFirst) {
  ClientRequest req;
  req.url = url("/stream");
  std::vector<std::string> events;
  auto r = fetch(
      req,
      [&](const ClientResponse& head) { events.push_back("head " + std::to_string(head.status)); },
      [&](std::string_view piece) {
        events.push_back(std::string(piece));
        go_.fire();  // the server sends the rest only after this arrived
        return true;
      });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  // The head comes before the first piece, and "second" only after go_ has fired.
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "first;", "second"}));
}

TEST_F(ClientTest, HeadOnceEvenWithoutABody) {
  ClientRequest req;
  req.url = url("/empty");
  int heads = 0;
  auto r = fetch(
      req,
      [&](const ClientResponse& head) {
        heads++;
        EXPECT_EQ(head.status, 204);
        EXPECT_EQ(head.headers.get("X-Empty"), "1");
      },
      [](std::string_view) { return true; });
  ASSERT_TRUE(r);
  EXPECT_EQ(heads, 1);
}

TEST_F(ClientTest, RedirectsAreAnswersUnlessFollowed) {
  ClientRequest req;
  req.url = url("/hop");
  auto r = fetchAll(req);
  ASSERT_TRUE(r);
  // With maxRedirects at 0, the 302 is itself the answer.
  EXPECT_EQ(r->head.status, 302);
  EXPECT_EQ(r->head.headers.get("Location"), "/target");

  req.maxRedirects = 3;
  int heads = 0;
  auto followed = fetch(
      req, [&](const ClientResponse&) { heads++; }, [](std::string_view) { return true; });
  ASSERT_TRUE(followed);
  // When redirects are followed, onHead fires once, for the final answer only.
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(followed->status, 200);
  EXPECT_FALSE(followed->headers.has("X-Hop"));  // the final answer's headers only
  EXPECT_EQ(followed->finalURL, url("/target"));
}

TEST_F(ClientTest, BodyLimitAndEarlyStop) {
  ClientRequest req;
  req.url = url("/big");
  // The server offers 100 bytes and the limit is 10, so the first 10 are kept and truncated is
  // set.
  auto r = fetchAll(req, 10);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->body, std::string(10, 'b'));
}

TEST_F(ClientTest, Failures) {
  ClientRequest slow;
  slow.url = url("/slow");
  // The handler waits up to five seconds, so the 300 ms limit ends the exchange as kTimeout.
  slow.timeout = 300ms;
  auto t = fetchAll(slow);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, Errc::kTimeout) << t.error().message;

  ClientRequest cancel;
  cancel.url = url("/slow");
  auto start = std::chrono::steady_clock::now();
  // Becomes true after 200 ms; because fetch checks at least every 100 ms, it ends well before the
  // handler's five seconds.
  cancel.cancelled = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
  auto c = fetchAll(cancel);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code, Errc::kCancelled) << c.error().message;

  // A port nobody listens on any more.
  auto gone = Server::listen("127.0.0.1", "0");
  ASSERT_TRUE(gone);
  std::string addr = (*gone)->address();
  (*gone)->close();
  ClientRequest refused;
  refused.url = "http://" + addr + "/";
  auto f = fetchAll(refused);
  ASSERT_FALSE(f);
  // A refused connection maps to kIO.
  EXPECT_EQ(f.error().code, Errc::kIO) << f.error().message;

  ClientRequest file;
  // Only http and https are allowed, so a file URL fails as an unsupported protocol and maps to
  // kBadInput.
  file.url = "file:///etc/passwd";
  auto g = fetchAll(file);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().code, Errc::kBadInput) << g.error().message;
}

}  // namespace
}  // namespace corvane::http
