/*
 * Writes the three small answers a place handler sends: a plain-text error, a JSON body and an
 * empty 204. Each sets its own headers before the status goes out.
 */
#include "place/answers.h"

#include <string>

namespace corvane {

void answerError(http::ResponseWriter& w, int status, std::string_view message) {
  http::HeaderMap& h = w.header();
  std::string body(message);
  body += '\n';
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Content-Length", std::to_string(body.size()));
  w.writeHeader(status);
  w.write(body);
}

void answerJSON(http::ResponseWriter& w, std::string_view jsonText) {
  http::HeaderMap& h = w.header();
  h.set("Content-Type", "application/json");
  h.set("Content-Length", std::to_string(jsonText.size()));
  // A status a caller already wrote is kept; 200 is written only when none is out yet.
  if (w.status() == 0) w.writeHeader(200);
  w.write(jsonText);
}

void answerNoContent(http::ResponseWriter& w) {
  // Length or type set earlier for other content is removed, so the 204 carries neither.
  w.header().del("Content-Length");
  w.header().del("Content-Type");
  w.writeHeader(204);
}

}  // namespace corvane
