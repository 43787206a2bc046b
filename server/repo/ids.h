// Ids and names shared by the whole server: random place, chat and message ids, random hex
// tokens, addresses of the form name@branch, the rule for valid place and branch names, and two
// small file helpers. Everything here is stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane {

// A fresh random version-4 UUID in lower case ("8-4-4-4-12" hexadecimal digits), from the
// system's cryptographically secure source.
std::string newRepoID();
// n random bytes as 2n lower-case hexadecimal digits.
std::string randHex(size_t n);

// The part of an address before the first "@" (all of it when there is none).
std::string baseOf(std::string_view address);
// The part after the first "@" ("" when there is none): "notes@draft@x" gives "draft@x".
std::string branchOf(std::string_view address);

// Not empty, no "/", "\", "@", blank or control character, no leading "." and no "..": safe as
// one folder name and as one segment of an address.
bool validNamePart(std::string_view name);
// A valid name part, optionally followed by "@" and a second valid name part (a branch).
bool validRepoName(std::string_view name);

// The file's lines trimmed of white space, blank lines dropped, sorted ascending. A missing or
// unreadable file gives none.
std::vector<std::string> readLines(const std::string& path);
// Removes a file; one that does not exist is not an error.
Status removeIfExists(const std::string& path);

}  // namespace corvane
