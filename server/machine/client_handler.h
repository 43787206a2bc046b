// The web client's own files, served for every request that no other route takes, and the
// live-reload stream that keeps an open client in step with its files while it is developed.
#pragma once

#include <string>

#include "base/error.h"
#include "http/http.h"

namespace corvane {

// Live editing: on when CORVANE_EDITS is set and non-empty when the process starts. Tests
// switch it with setLiveEditing.
bool liveEditing();
void setLiveEditing(bool on);

// The client handler, in this order: methods other than GET are 405 "method not allowed";
// with live editing on, "/?edits" is the live-reload stream (serveEdits); a page of a place
// asking for a root-relative address is sent back into its place (backInPlace); a client
// file is served (plimAsset); anything else serves the page (appPage, sendPage), so the
// client's own routes load the app; without the page, 404 "404 page not found".
void serveClient(http::ResponseWriter& w, http::Request& r);

// The live-reload script put before the page's first "</head>" while live editing is on.
inline constexpr std::string_view kLiveReloadScript =
    "<script>new EventSource('/?edits').onmessage=e=>{const was=sessionStorage.src;"
    "sessionStorage.src=e.data;if(was&&was!==e.data)location.reload()}</script>";

// The client file "index.html", with the live-reload script while live editing is on.
// kNoSuchPath when the client has no page.
Result<std::string> appPage();

// 200 with the page as "text/html; charset=utf-8", "Cache-Control" "no-cache".
void sendPage(http::ResponseWriter& w, const std::string& page);

// A stamp of every client file's size and time, in base 36: it changes whenever a file is
// added, removed or written.
std::string srcStamp();

// The live-reload stream: an event with the stamp at once, then another whenever it changes
// (looked at every 300 ms), until the client goes.
void serveEdits(http::ResponseWriter& w, http::Request& r);

// Sends a place page's root-relative request back into its place: a GET whose Referer (same
// host) is a page below a place's base is answered 307 to that base + the request's path and
// query. "/hush.js" is never sent away: framed pages must get the client's own script. True
// when it answered.
bool backInPlace(http::ResponseWriter& w, http::Request& r);

// The base of the place that an escaped path lies in: "/api/explore/X" for
// "/api/explore/X/...", "/api/repo/ID/file/KEY" or "/api/users/NAME/file/KEY" for paths below
// those; "" for any other path.
std::string placeRoot(const std::string& path);

// Serves the client file that the path names (any path but "/"), with its cache rules; a path
// ending in "/index.html" is redirected to its folder. False when no such file is there.
bool plimAsset(http::ResponseWriter& w, http::Request& r);

}  // namespace corvane
