/*
 * Maps accounts to folders on this machine and links outside folders into them as symbolic links.
 * houseDoors holds two replaceable functions; its defaults are defaultHouseDir
 * (HOME/Corvane/OWNER) and accountOnly, which finds only whole-account addresses. linkInto first
 * reuses any link in the account folder that already resolves to the target. Otherwise it makes a
 * new link at the name freeName picks, built from houseName and an lstat-based existence test.
 */
#include "machine/house_link.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/os_files.h"
#include "git/git.h"
#include "repo/ids.h"

namespace corvane {

namespace {

// HOME wins when set and non-empty. Otherwise the password database entry of the real user id is
// used, and "" when neither gives a folder.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "";
}

// realpath with a null buffer allocates the result, so it is copied and then freed. Failures carry
// the path and the errno text.
Result<std::string> realFolder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return tl::unexpected(Error{Errc::kIO, path + ": " + std::strerror(errno)});
  std::string out(real);
  ::free(real);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  // Any lstat failure other than ENOENT (EACCES, for example) counts as taken, so freeName never
  // settles on a name it could not check. A dangling link counts as existing too.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Addresses without a house behind them are not on this machine.
Result<std::string> accountOnly(const std::string& address, const std::string&) {
  // "@studio" gives the account folder of "studio", while "@studio/notes" is kNoSuchPath. The
  // token argument is not used.
  auto [owner, rest] = addressParts(address);
  if (!validNamePart(owner)) return tl::unexpected(Error{Errc::kBadInput, "bad request"});
  if (!rest.empty()) return tl::unexpected(Error{Errc::kNoSuchPath, "not on this machine"});
  return houseDoors().houseDir(owner);
}

}  // namespace

HouseDoors& houseDoors() {
  // A function-local static, so it is built once on first use.
  static HouseDoors doors{defaultHouseDir, accountOnly};
  return doors;
}

Result<std::string> defaultHouseDir(const std::string& owner) {
  if (!validNamePart(owner)) return tl::unexpected(Error{Errc::kBadInput, "bad request"});
  std::string home = homeFolder();
  if (home.empty()) return tl::unexpected(Error{Errc::kNotFound, "no home folder"});
  // With HOME "/home/u" and owner "studio" this is "/home/u/Corvane/studio".
  std::string dir = home + "/Corvane/" + owner;
  if (auto ok = makeDirs(dir, 0755); !ok) return tl::unexpected(ok.error());
  return dir;
}

std::pair<std::string, std::string> addressParts(const std::string& address) {
  std::string_view a = address;
  // Only one leading '@' is dropped: "@@a" gives owner "@a".
  if (!a.empty() && a[0] == '@') a.remove_prefix(1);
  size_t slash = a.find('/');
  if (slash == std::string_view::npos) return {std::string(a), ""};
  return {std::string(a.substr(0, slash)), std::string(a.substr(slash + 1))};
}

std::string houseName(const std::string& name) {
  std::string n = name;
  // "@my notes/" becomes "-my-notes-" and is then trimmed to "my-notes". A name of only "-" and
  // "." characters, such as "..", gives "Folder".
  for (char& c : n) {
    if (c == '/' || c == '\\' || c == '@' || c == ' ') c = '-';
  }
  size_t b = n.find_first_not_of("-.");
  if (b == std::string::npos) return "Folder";
  size_t e = n.find_last_not_of("-.");
  return n.substr(b, e - b + 1);
}

std::string freeName(const std::string& folder, const std::string& name) {
  std::string n = houseName(name);
  std::string path = folder + "/" + n;
  // Suffixes start at 2: "notes", then "notes-2", "notes-3".
  for (int i = 2; exists(path); i++) path = folder + "/" + n + "-" + std::to_string(i);
  return path;
}

Result<std::string> linkInto(const std::string& accountFolder, const std::string& folder) {
  auto target = realFolder(folder);
  if (!target) return tl::unexpected(target.error());

  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(accountFolder, ec)) {
    std::error_code lec;
    // Only links are considered. Comparing the resolved paths matches a link whether it was
    // written as a relative or an absolute path.
    if (!entry.is_symlink(lec)) continue;
    auto resolved = realFolder(entry.path().string());
    if (resolved && *resolved == *target) return entry.path().string();
  }

  // This is the base name of the resolved target, so a link named "x" to "/src/notes" still yields
  // "notes".
  std::string base = std::filesystem::path(*target).filename().string();
  // Another link may take the free name between the look and the make; then the next one.
  for (int tries = 0; tries < 100; tries++) {
    std::string link = freeName(accountFolder, base);
    if (::symlink(target->c_str(), link.c_str()) == 0) return link;
    // EEXIST means the name was taken after freeName looked, so another name is tried, up to 100
    // times. Any other error ends the attempt.
    if (errno != EEXIST) {
      return tl::unexpected(Error{Errc::kIO, link + ": " + std::strerror(errno)});
    }
  }
  return tl::unexpected(Error{Errc::kIO, "could not link " + *target});
}

Result<std::string> linkIntoHouse(const std::string& owner, const std::string& folder) {
  // Checked here as well because houseDoors().houseDir may have been replaced with a function that
  // does not check the owner.
  if (!validNamePart(owner)) return tl::unexpected(Error{Errc::kBadInput, "bad request"});
  auto dir = houseDoors().houseDir(owner);
  if (!dir) return tl::unexpected(dir.error());
  return linkInto(*dir, folder);
}

std::string idOf(const std::string& folder) {
  std::string id = gitConf(folder, "corvane", "id");
  return id.empty() ? newRepoID() : id;
}

}  // namespace corvane
