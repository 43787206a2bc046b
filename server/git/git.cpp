/*
 * Locates the machine's git program and runs it as a child process for repository operations.
 * gitProgram takes the mutex-guarded remembered path or, while that is empty, searches with
 * localGit and stores the hit. runGit puts that path in front of the arguments and adds the extra
 * environment and the ten-minute limit. gitEnv turns failures into errors. gitAtEnv runs inside a
 * folder via -C and reports output plus a success flag; hasStaged, upstreamOf and setRemote build
 * on it.
 */
#include "git/git.h"

#include <cstdlib>
#include <mutex>

#include "base/process.h"
#include "base/strings.h"

namespace corvane {

namespace {

constexpr auto kGitLimit = std::chrono::minutes(10);
// A candidate that cannot even print its version in this time is not a git we want.
constexpr auto kProbeLimit = std::chrono::seconds(30);

// Guards the remembered path; gitPath and setGitPath take it around every read and write.
std::mutex gitPathMu;
// A function-local static, so it is constructed on first use.
std::string& rememberedGitPath() {
  static std::string path;
  return path;
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool runsVersion(const std::string& path) {
  ProcessSpec spec;
  spec.argv = {path, "--version"};
  // The probe only needs the exit status.
  spec.keepStderr = false;
  spec.timeout = kProbeLimit;
  auto r = runProcess(spec);
  // A start failure, a time-out or a non-zero status all reject the candidate.
  return r && !r->timedOut && r->exitCode == 0;
}

// The remembered git, looked for again while none is known.
Result<std::string> gitProgram() {
  std::string path = gitPath();
  if (path.empty()) {
    path = localGit();
    if (path.empty()) return fail(Errc::kNotFound, "git not found");
    // Only a non-empty result is stored, so a failed search is repeated on the next run rather
    // than remembered.
    setGitPath(path);
  }
  return path;
}

Result<ProcessResult> runGit(const Env& extra, Args args) {
  auto prog = gitProgram();
  // The not-found error is passed on unchanged.
  if (!prog) return tl::unexpected(prog.error());
  ProcessSpec spec;
  spec.argv.reserve(args.size() + 1);
  spec.argv.push_back(*prog);
  for (auto& a : args) spec.argv.push_back(std::move(a));
  spec.extraEnv = extra;
  spec.timeout = kGitLimit;
  return runProcess(spec);
}

}  // namespace

std::string gitPath() {
  std::lock_guard lk(gitPathMu);
  return rememberedGitPath();
}

void setGitPath(std::string path) {
  std::lock_guard lk(gitPathMu);
  rememberedGitPath() = std::move(path);
}

std::string lookIn(const std::string& folders, const std::string& name) {
  return findProgram(folders, name);
}

std::string localGit() {
  std::vector<std::string> fixed;
  // Folders built from unset variables are left out: joined onto nothing they would name a
  // folder relative to wherever the server happens to run.
  if (std::string pf = envOr("ProgramFiles"); !pf.empty()) fixed.push_back(pf + "/Git/cmd");
  if (std::string home = envOr("HOME"); !home.empty())
    fixed.push_back(home + "/AppData/Local/Programs/Git/cmd");
  fixed.push_back("/opt/homebrew/bin");
  fixed.push_back("/usr/local/bin");
  fixed.push_back("/usr/bin");
  // PATH is searched first, so a git there is preferred over the fixed folders. Both lookups run
  // before the loop, since the list is built first; only the probing stops early. A found git that
  // fails --version falls through to the next candidate.
  for (const std::string& candidate :
       {lookIn(envOr("PATH"), "git"), lookIn(join(fixed, ":"), "git")})
    if (!candidate.empty() && runsVersion(candidate)) return candidate;
  return "";
}

Result<std::string> gitEnv(const Env& extra, const Args& args) {
  auto r = runGit(extra, args);
  if (!r) return tl::unexpected(r.error());
  // Error texts name the subcommand, e.g. "git push: exit status 128" when git wrote nothing to
  // standard error.
  std::string what = args.empty() ? "git" : "git " + args.front();
  if (r->timedOut) return fail(Errc::kTimeout, what + ": time limit passed");
  if (r->exitCode != 0) {
    std::string text(trim(r->err));
    // A signal number, when set, is reported instead of the exit status.
    if (text.empty())
      text = r->signal ? "killed by signal " + std::to_string(r->signal)
                       : "exit status " + std::to_string(r->exitCode);
    return fail(Errc::kFailed, what + ": " + text);
  }
  return std::move(r->out);
}

std::pair<std::string, bool> gitAtEnv(const Env& extra, const std::string& folder,
                                      const Args& args) {
  Args full;
  full.reserve(args.size() + 2);
  full.push_back("-C");
  full.push_back(folder);
  full.insert(full.end(), args.begin(), args.end());
  auto r = runGit(extra, std::move(full));
  if (!r) return {"", false};
  // A run that started but failed still returns its trimmed output, paired with false.
  return {std::string(trim(r->out)), !r->timedOut && r->exitCode == 0};
}

std::string gitSay(const std::string& folder, const Args& args) {
  auto [text, ok] = gitAtEnv({}, folder, args);
  return ok ? text : "";
}

bool hasStaged(const std::string& folder) {
  return !gitAtEnv({}, folder, {"diff", "--cached", "--name-only"}).first.empty();
}

std::string upstreamOf(const std::string& folder) {
  bool hasCorvane = false;
  // Each remote name is compared whole, so only a remote named exactly "corvane" counts.
  for (const auto& remote : fields(gitAtEnv({}, folder, {"remote"}).first))
    if (remote == "corvane") hasCorvane = true;
  if (!hasCorvane) return "";
  auto [branch, ok] = gitAtEnv({}, folder, {"rev-parse", "--abbrev-ref", "HEAD"});
  // A failed rev-parse or empty output means no upstream.
  if (!ok || branch.empty()) return "";
  return "corvane/" + branch;
}

void setRemote(const std::string& folder, const std::string& name, const std::string& url) {
  // The exit status of get-url decides whether the remote exists and so whether to set-url or add
  // it.
  if (gitAtEnv({}, folder, {"remote", "get-url", name}).second) {
    gitAtEnv({}, folder, {"remote", "set-url", name, url});
  } else {
    gitAtEnv({}, folder, {"remote", "add", name, url});
  }
}

}  // namespace corvane
