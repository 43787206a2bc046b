// What the plim command sends, worked out from its words alone: no environment, no network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::cli {

// One request to the place, before the place's base address is known.
struct PlimRequest {
  std::string method = "GET";
  std::string path;    // place-relative, as the user wrote it (a leading "/" is dropped later)
  std::string base;    // blob id for the "Base" header; empty: no header
  std::string body;    // "-" alone: standard input is sent instead
  bool watch = false;  // asks for the event stream ("Accept: text/event-stream")
};

// The requests for the command words (the words after "plim"), in the order they are sent.
// `startMs` is the command's start time (milliseconds since the epoch); `newID` gives fresh
// chat and message ids. NAME, SAY and CHAT with too few words fail with kBadInput and the
// usage line as text ("plim say ..."); every other input gives at least one request.
Result<std::vector<PlimRequest>> plimRequests(const std::vector<std::string>& words,
                                              int64_t startMs,
                                              const std::function<std::string()>& newID);

// The path of a chat message file: ".plim/chats/" + chat + "/" + 13-digit time + "-" + id +
// ".json".
std::string messagePath(std::string_view chat, int64_t ms, std::string_view id);

// The path made safe to put in a URL: each segment percent-escaped on its own, "/" kept. Letters,
// digits and "-._~!$&'()*+,;=:@[]" stay readable (so node steps such as "p[2]" do too); every
// other byte, "%", "#", "?" and blanks among them, becomes %XX.
std::string escapePath(std::string_view path);

}  // namespace corvane::cli
