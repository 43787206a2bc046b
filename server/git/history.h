// Reading a place's history with git: the log of a path as JSON, and the small readers of git
// output that listings and reads share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "git/git.h"

namespace corvane {

// Runs git with these arguments in one repository and returns its standard output (a store's
// `git` operation).
using GitRunner = std::function<Result<std::string>(const Args&)>;

// The history of `path` ("" for the whole place) as reachable from `ref`, newest first: a JSON
// array of commit records (hash, date, author, email, decoration, subject, chat, body, ahead,
// files). Always answers; a failed git run gives "[]".
std::string gitLog(const GitRunner& git, const std::string& ref, const std::string& path);

}  // namespace corvane
