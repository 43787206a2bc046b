// The machine server as its parent and its clients see it: the address line, the gate, the
// route table, the cloud forwarder and the end of its life.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "support/child.h"
#include "support/files.h"
#include "support/raw_http.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh temporary folder, used as the server's HOME, that is removed with its contents when the
// fixture is destroyed; the error_code overload keeps a failed removal from throwing.
class TempHome {
 public:
  TempHome() : path_(tempDir("corvane-home").string()) {}
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fake cloud and a machine server pointed at it, both on ports the system chose.
class Machine : public ::testing::Test {
 protected:
  // The fake cloud prints its address as its first line, and the server is then started pointing
  // at it, so the cloud must be up before start().
  void SetUp() override {
    cloud_ = std::make_unique<Child>(std::vector<std::string>{FAKE_CLOUD_BIN});
    auto cloudLine = cloud_->readLine();
    ASSERT_TRUE(cloudLine) << "fake cloud did not start";
    cloudAddress_ = *cloudLine;
    start(cloudAddress_);
  }

  // CORVANE_PORT=0 lets the system choose the port, and the first stdout line is the address the
  // port is parsed from. With no line, the test fails and shows the server's stderr.
  void start(const std::string& cloud) {
    server_ =
        std::make_unique<Child>(std::vector<std::string>{CORVANE_BIN, "serve"},
                                std::vector<std::string>{"CORVANE_PORT=0", "HOME=" + home_.path(),
                                                         "CORVANE_CLOUD=" + cloud});
    auto line = server_->readLine();
    ASSERT_TRUE(line) << "no address line; stderr: " << server_->stderrText();
    address_ = *line;
    port_ = portOf(address_);
  }

  // The host the server counts as its own, built from the chosen port; used below as an Origin the
  // gate lets through.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  TempHome home_;
  std::unique_ptr<Child> cloud_, server_;
  std::string cloudAddress_, address_;
  int port_ = 0;
};

TEST_F(Machine, PrintsTheChosenAddress) {
  EXPECT_TRUE(std::regex_match(address_, std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << address_;
  EXPECT_NE(port_, 0);
  // Waits 200 ms for a second stdout line; at start the address must be the only one.
  EXPECT_FALSE(server_->readLine(200ms)) << "the address must be the only line at start";
}

TEST_F(Machine, GateRefusesForeignPages) {
  // No Origin, or a same-host Origin, passes. A foreign Origin, the literal "null" Origin, or a
  // foreign Host paired with a matching foreign Origin is refused. "localhost" as the Host is
  // accepted.
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"", 200},
      {"Origin: http://" + host() + "\r\n", 200},
      {"Origin: http://evil.example\r\n", 403},
      {"Origin: null\r\n", 403},
      {"Host: evil.example:" + std::to_string(port_) +
           "\r\nOrigin: http://evil.example:" + std::to_string(port_) + "\r\n",
       403},
      {"Host: localhost:" + std::to_string(port_) + "\r\n", 200},
  };
  for (const auto& c : cases) {
    auto r = request(port_, "GET", "/", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers;
    // Every refusal carries the same plain-text body and nosniff header, whichever check failed.
    if (c.status == 403) {
      EXPECT_EQ(r.body, "not yours\n");
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    }
  }
}

TEST_F(Machine, RedirectsUncleanPaths) {
  // Each target is answered with 301 to its normalised path. Double slashes and dot segments
  // collapse, percent-encoded dots count as dots ("/api/%2e%2e/etc" climbs to "/etc"), the query
  // survives, and a bare "/api" gains a slash.
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/a//b", "/a/b"},        {"/api/x/../y?q=1", "/api/y?q=1"},
      {"/./views/", "/views/"}, {"/api/%2e%2e/etc", "/etc"},
      {"/api", "/api/"},
  };
  for (const auto& c : cases) {
    auto r = request(port_, "GET", c.target);
    EXPECT_EQ(r.status, 301) << c.target;
    EXPECT_EQ(r.header("location"), c.location) << c.target;
  }
}

// Any unknown GET path is served as the client app with 200, but PUT, DELETE or MOVE on such a
// path gets 405.
TEST_F(Machine, ClientRouteIsGetOnly) {
  EXPECT_EQ(request(port_, "GET", "/some/client/route").status, 200);
  for (const char* method : {"PUT", "DELETE", "MOVE"}) {
    auto r = request(port_, method, "/index.html", "", "x");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.body, "method not allowed\n");
  }
}

TEST_F(Machine, UnknownVerbsAreNotFound) {
  auto r = request(port_, "POST", "/no-such-verb", "", "x");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such path\n");
}

TEST_F(Machine, ForwardsToTheCloudWithoutHopHeadersOrCors) {
  auto r = request(port_, "PUT", "/api/users/bob/file/me/a%2Fb%3Fc%25d.txt?x=1&bad=%zz&y=%20",
                   "Authorization: Bearer tok\r\n"
                   "X-Forwarded-For: 10.0.0.1\r\nForwarded: for=10.0.0.1\r\n"
                   "X-Forwarded-Host: evil\r\nX-Forwarded-Proto: https\r\n"
                   "X-Custom: kept\r\n",
                   "payload");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("x-cloud"), "yes");
  EXPECT_EQ(r.header("access-control-allow-origin"), "");
  EXPECT_EQ(r.header("access-control-allow-credentials"), "");
  const std::string& b = r.body;
  EXPECT_NE(b.find(R"("method":"PUT")"), std::string::npos) << b;
  EXPECT_NE(b.find(R"("path":"/api/users/bob/file/me/a%2Fb%3Fc%25d.txt")"), std::string::npos) << b;
  EXPECT_NE(b.find(R"("query":"x=1\u0026y=%20")"), std::string::npos) << b;
  EXPECT_NE(b.find(R"("body":"payload")"), std::string::npos) << b;
  EXPECT_NE(b.find(R"(["Authorization","Bearer tok"])"), std::string::npos) << b;
  EXPECT_NE(b.find(R"(["X-Custom","kept"])"), std::string::npos) << b;
  // The pattern "Forwarded\"" includes the closing quote, so it matches only a header named
  // Forwarded and not the X-Forwarded ones.
  for (const char* gone :
       {"X-Forwarded-For", "Forwarded\"", "X-Forwarded-Host", "X-Forwarded-Proto"})
    EXPECT_EQ(b.find(gone), std::string::npos) << gone << " reached the cloud: " << b;
  std::string cloudHost = cloudAddress_.substr(7);
  EXPECT_NE(b.find("[\"Host\",\"" + cloudHost + "\"]"), std::string::npos) << b;
}

// The machine remembers the token in any of its forms, and the cloud, which judges it, gets the
// header exactly as the client sent it.
TEST_F(Machine, TokenFormsPassToTheCloudUnchanged) {
  // Lowercase, bare and doubled schemes alike must arrive byte for byte.
  for (std::string form : {"Bearer tok1", "bearer tok2", "tok3", "Bearer bearer tok4"}) {
    auto r = request(port_, "GET", "/api/whoami", "Authorization: " + form + "\r\n");
    ASSERT_EQ(r.status, 200) << form;
    EXPECT_NE(r.body.find("[\"Authorization\",\"" + form + "\"]"), std::string::npos) << r.body;
  }
}

TEST_F(Machine, PlaceBaseWithoutSlashGoesToTheCloud) {
  auto r = request(port_, "GET", "/api/users/bob/file/me");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(R"("path":"/api/users/bob/file/me")"), std::string::npos) << r.body;
}

TEST_F(Machine, ForwardedStreamArrivesBeforeTheCloudEnds) {
  RawConnection c(port_);
  ASSERT_TRUE(c.send("GET /api/stream?hold=20000 HTTP/1.1\r\nHost: " + host() +
                     "\r\nAccept: text/event-stream\r\n\r\n"));
  // The cloud holds the response open for 20 s after its first event; seeing the event well
  // before that shows that it was flushed through rather than buffered.
  EXPECT_TRUE(c.readUntil("\"first\"", 10s)) << c.received();
  // The cloud's final event must not have arrived yet, so the first event was not held back until
  // the end.
  EXPECT_EQ(c.received().find("\"last\""), std::string::npos);
  EXPECT_EQ(c.received().find("Access-Control-Allow-Origin"), std::string::npos);
}

// The server lives only as long as its stdin: closing stdin must end it with status 0 within 10 s.
TEST_F(Machine, ExitsWhenStandardInputEnds) {
  server_->closeStdin();
  EXPECT_EQ(server_->wait(10s), 0);
}

// Points the server at a port taken from freePort, where no fake cloud is started.
class MachineWithoutCloud : public Machine {
 protected:
  void SetUp() override { start("http://127.0.0.1:" + std::to_string(freePort())); }
};

TEST_F(MachineWithoutCloud, AnswersBadGatewayAndLogs) {
  auto r = request(port_, "GET", "/api/anything");
  // With nothing at the cloud address, the answer is 502 with an empty body, and stderr gets a
  // line stamped YYYY/MM/DD HH:MM:SS.
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "");
  std::string err = server_->stderrText(1s);
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"))) << err;
}

// The first process holds a port and prints an address even without the "serve" argument. A second
// process on that same port, and one given a non-numeric port, must each exit with 1, print
// nothing on stdout and log a stamped line.
TEST(MachineStart, ListenFailureExitsOneWithALogLine) {
  Child first({CORVANE_BIN}, {"CORVANE_PORT=0"});
  auto line = first.readLine();
  ASSERT_TRUE(line);
  for (std::string port : {line->substr(line->rfind(':') + 1), std::string("not-a-port")}) {
    Child second({CORVANE_BIN, "serve"}, {"CORVANE_PORT=" + port});
    EXPECT_EQ(second.wait(10s), 1) << port;
    EXPECT_FALSE(second.readLine(100ms)) << "nothing on standard output";
    std::string err = second.stderrText();
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .+)"))) << err;
  }
}

TEST(MachineStart, PlimRoleIsChosenByArgumentOrName) {
  // No server listens on the port named, so the command fails; what matters is that the
  // program acted as the command rather than as a server (no address line).
  std::string noServer = "CORVANE_PORT=" + std::to_string(freePort());
  Child byArg({CORVANE_BIN, "plim", "ls"}, {noServer});
  EXPECT_EQ(byArg.wait(10s), 1);
  EXPECT_FALSE(byArg.readLine(100ms));
  EXPECT_FALSE(byArg.stderrText().empty());

  // This run goes through a link named plim, so the program's own name picks the command even
  // though "serve" is passed as the argument.
  std::string dir = tempDir("corvane-plim").string();
  ASSERT_FALSE(dir.empty());
  fs::create_symlink(CORVANE_BIN, dir + "/plim");
  Child byName({dir + "/plim", "serve"}, {noServer});
  EXPECT_EQ(byName.wait(10s), 1);
  EXPECT_FALSE(byName.readLine(100ms));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::testing
