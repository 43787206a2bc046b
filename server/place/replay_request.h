// A request whose body was already read (and possibly changed) by the time it is passed on: it
// carries the original's method, target, path, headers and done signal, and a body read from
// a string it owns.
#pragma once

#include <string>

#include "http/http.h"

namespace corvane {

class ReplayRequest : public http::Request {
 public:
  // `original` must outlive this request. Content-Length becomes the new body's size.
  ReplayRequest(const http::Request& original, std::string body)
      : original_(original), body_(std::move(body)), reader_(body_) {
    method = original.method;
    target = original.target;
    rawPath = original.rawPath;
    path = original.path;
    rawQuery = original.rawQuery;
    headers = original.headers;
    peer = original.peer;
    contentLength = int64_t(body_.size());
    headers.set("Content-Length", std::to_string(body_.size()));
    headers.del("Transfer-Encoding");
  }
  Reader& body() override { return reader_; }
  const OneShot& done() const override { return original_.done(); }

 private:
  const http::Request& original_;
  std::string body_;
  StringReader reader_;
};

}  // namespace corvane
