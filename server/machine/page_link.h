// Link cards: the title and preview image of a web page, for a link that the client shows.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Describes the page at `url` (an http or https address) in lines of text, each ending in a
// line feed: "link: " + url, then "name: " + the title when the page has one (its "og:title",
// else its <title>), then "image: " + its "og:image" resolved against the address the page
// was finally fetched from. Never fails: the whole exchange (at most 10 redirects) is limited
// to 5 seconds and 1 MiB of body, and whatever cannot be fetched or found is left out, down to
// the "link: " line alone. Thread-safe; blocks for at most about 5 seconds.
std::string pageLink(const std::string& url);

// The lines for a page whose body is `body`, fetched from `url` and found at `finalURL`.
std::string describePage(const std::string& url, const std::string& finalURL,
                         std::string_view body);

}  // namespace corvane
