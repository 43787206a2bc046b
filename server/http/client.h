// Outgoing HTTP through libcurl: time limits, cancellation and streamed bodies.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/io.h"
#include "http/http.h"

namespace corvane::http {

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  HeaderMap headers;
  // The body to send, if any: read to its end (sent chunked when bodyLength < 0).
  Reader* body = nullptr;
  int64_t bodyLength = -1;
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  // Limit for the whole exchange; zero means none (event streams).
  std::chrono::milliseconds timeout{0};
  // Asked about every 100 ms while the exchange runs; true ends it with kCancelled.
  std::function<bool()> cancelled;
  int maxRedirects = 0;  // 0: redirects are answers, not followed
};

struct ClientResponse {
  int status = 0;
  HeaderMap headers;
  std::string finalURL;  // after redirects
};

// Runs one exchange. `onHead` gets the status and headers before any body byte; `onBody` gets
// the body in pieces as they arrive and may return false to stop. Returns the response head,
// or an error when the peer could not be reached (kIO), the time ran out (kTimeout) or the
// caller cancelled (kCancelled).
Result<ClientResponse> fetch(const ClientRequest& req,
                             const std::function<void(const ClientResponse&)>& onHead,
                             const std::function<bool(std::string_view)>& onBody);

struct FetchedResponse {
  ClientResponse head;
  std::string body;
  bool truncated = false;  // more than maxBody bytes were offered
};

// The same with the body collected, at most `maxBody` bytes of it.
Result<FetchedResponse> fetchAll(const ClientRequest& req, size_t maxBody = 16 << 20);

}  // namespace corvane::http
