#include "machine/desktop.h"

#include <chrono>
#include <cstdlib>

#include "base/process.h"
#include "base/strings.h"

namespace corvane {

namespace {

constexpr auto kSayLimit = std::chrono::minutes(5);

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return findProgram(path ? path : "", name);
}

}  // namespace

Result<std::string> say(const std::string& program, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.argv.push_back(program);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.keepStderr = false;
  spec.timeout = kSayLimit;
  return runOutput(spec);
}

std::string chooseFolder() {
  std::string zenity = onPath("zenity");
  if (zenity.empty()) return "";
  auto out = say(zenity, {"--file-selection", "--directory"});
  if (!out) return "";  // cancelled, or no display to show the dialog on
  std::string folder(trim(*out));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

void revealPath(const std::string& path) {
  // The file managers of this platform have no common "select this file"; the folder that
  // holds it is the nearest thing, and a folder shows its own parent with it inside.
  std::string clean = path;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  size_t slash = clean.rfind('/');
  std::string parent = slash == std::string::npos || slash == 0 ? "/" : clean.substr(0, slash);
  if (std::string gio = onPath("gio"); !gio.empty()) {
    if (say(gio, {"open", parent})) return;
  }
  if (std::string xdg = onPath("xdg-open"); !xdg.empty()) (void)say(xdg, {parent});
}

}  // namespace corvane
