/*
 * Frames text/event-stream output on a ResponseWriter, flushing after each record so the client
 * receives it at once.
 */
#include "http/sse.h"

#include <string>

namespace corvane::http {

bool startEventStream(ResponseWriter& w) {
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Cache-Control", "no-cache");
  // The stream has no known length, so a Content-Length set earlier must not go out.
  w.header().del("Content-Length");
  w.writeHeader(200);
  return w.flush();
}

bool writeEvent(ResponseWriter& w, std::string_view data) {
  std::string record;
  record.reserve(data.size() + 8);
  // The format ends a line at CR, LF or CRLF; each becomes a new "data:" line.
  size_t start = 0;
  // Running to i == size emits the last line even when it is empty: "a\r\nb" gives "data: a\ndata:
  // b\n", and "" gives "data: \n".
  for (size_t i = 0; i <= data.size(); i++) {
    if (i < data.size() && data[i] != '\n' && data[i] != '\r') continue;
    record += "data: ";
    record.append(data.substr(start, i - start));
    record += '\n';
    if (i + 1 < data.size() && data[i] == '\r' && data[i + 1] == '\n') i++;
    start = i + 1;
  }
  record += '\n';
  return w.write(record) && w.flush();
}

bool writeEventComment(ResponseWriter& w, std::string_view text) {
  std::string record = ":";
  for (char c : text) record += (c == '\n' || c == '\r') ? ' ' : c;
  record += "\n\n";
  return w.write(record) && w.flush();
}

}  // namespace corvane::http
