// HTTP spoken by hand over a socket, for tests that must send exactly the bytes they mean
// (forged Host and Origin headers, broken requests) and watch a stream arrive piece by piece.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace corvane::testing {

struct RawResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // de-chunked
  std::string header(const std::string& lowerName) const;
};

class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes);
  // Reads until `needle` has arrived (true) or the time ran out / the peer closed (false).
  bool readUntil(const std::string& needle, std::chrono::milliseconds limit);
  // Reads one whole response (Content-Length, chunked, or until close).
  RawResponse readResponse(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the peer closed the connection within `limit`.
  bool closedByPeer(std::chrono::milliseconds limit);
  const std::string& received() const { return buf_; }
  void close();

 private:
  bool fill(std::chrono::milliseconds limit);
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

// One request on a fresh connection: "METHOD target HTTP/1.1", Host 127.0.0.1:port unless
// `headers` brings its own, the extra header lines ("Name: value\r\n" each), the body.
RawResponse request(int port, const std::string& method, const std::string& target,
                    const std::string& headers = "", const std::string& body = "");

}  // namespace corvane::testing
