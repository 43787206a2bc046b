// The one place that starts git. Everything in the server that touches a repository runs the
// machine's git program through these functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvane {

using Env = std::vector<std::string>;  // "NAME=value" entries
using Args = std::vector<std::string>;

// The remembered git executable, filled by the first run (localGit) and kept once non-empty.
// While it is empty every run looks for git again. Thread-safe.
std::string gitPath();
void setGitPath(std::string path);

// The full path of a git executable that runs ("--version" succeeds), or "". Looks along PATH,
// then along a fixed list of usual install folders (ending with /usr/bin). Folders built from
// unset variables (ProgramFiles, HOME) are left out.
std::string localGit();
// The first runnable `name` in the ":"-separated folder list, or "". Relative folders are
// skipped, so the answer is always a full path.
std::string lookIn(const std::string& folders, const std::string& name);

// Runs git with exactly these arguments in the server's folder, environment plus `extra`,
// under a 10-minute limit. Returns standard output; failure (start, exit status, time-out)
// is an error whose text carries git's standard error.
Result<std::string> gitEnv(const Env& extra, const Args& args);
// Runs git -C folder args... under the same limit. Returns (trimmed standard output, ok = exit
// status 0). Output of a failed run is still returned; a run that could not start gives
// ("", false).
std::pair<std::string, bool> gitAtEnv(const Env& extra, const std::string& folder,
                                      const Args& args);
// git's trimmed output in `folder`, "" on failure.
std::string gitSay(const std::string& folder, const Args& args);

// True when "git diff --cached --name-only" prints anything in folder.
bool hasStaged(const std::string& folder);
// "corvane/<branch>" when the folder has a remote named exactly "corvane" and a current
// branch; "" otherwise.
std::string upstreamOf(const std::string& folder);
// Points remote `name` at url, adding it when missing.
void setRemote(const std::string& folder, const std::string& name, const std::string& url);

// The environment that lets git authenticate to the cloud for one house without prompting:
// clears the user's credential helpers and installs ours, which answers only "get" requests for
// the cloud host (settings::cloudHost(), any port) and its subdomains. Eight entries, in order:
// GIT_TERMINAL_PROMPT=0, GIT_CONFIG_COUNT=2, the two credential.helper keys and values (the
// second value is !"<script path>"), then PLIM_CRED_TOKEN and PLIM_CRED_OWNER, which carry the
// secrets to the script so neither is ever shell text. The script lives in a fresh private
// folder "plim-cred-XXXXXX" under the temporary folder and is never removed while the server
// runs. Empty when token is empty or the helper cannot be written.
Env credEnv(const std::string& owner, const std::string& token);
// Writes the helper script "plim-cred" (mode 0700) into `folder` and returns the environment;
// empty on failure, and when the folder's path holds a character that would mean something
// inside double quotes in the shell (" \ $ ` or a control character) or when owner or token
// holds a line break.
Env credHelper(const std::string& folder, const std::string& owner, const std::string& token);

}  // namespace corvane

namespace corvane {

// Plain files of a repository, read without running git.
// The folder's git directory: folder/.git, or where a ".git" file's "gitdir: " line points.
std::string gitDirOf(const std::string& folder);
// The common git directory (a linked worktree's configuration lives there): the "commondir"
// file's path taken onto the git directory, as is when absolute.
std::string gitHome(const std::string& folder);
// One value of the repository configuration ("corvane", "id"), or "": a deliberately small
// reader (no includes, escapes or continuation lines), first match wins, case-sensitive.
std::string gitConf(const std::string& folder, const std::string& section, const std::string& key);
// The current branch from HEAD: the branch name, "HEAD" when detached, "" when unreadable.
std::string gitHead(const std::string& folder);

}  // namespace corvane
