#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/settings.h"
#include "git/git.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Variables that carry the house's secrets to the helper, so neither ever becomes shell text.
constexpr const char* kTokenVar = "PLIM_CRED_TOKEN";
constexpr const char* kOwnerVar = "PLIM_CRED_OWNER";

// git runs the helper value through the shell: inside double quotes only these characters (and
// control characters) keep a meaning of their own, so a path holding any of them is refused.
bool safeInDoubleQuotes(const std::string& s) {
  for (unsigned char c : s)
    if (c == '"' || c == '\\' || c == '$' || c == '`' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// A credential value must stay one line of git's credential protocol.
bool oneLine(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Single quotes keep every character literal; a quote itself is closed, escaped and reopened.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// git asks with the operation as first argument and the request on standard input. Only "get"
// for the cloud host or one of its subdomains is answered. A request host may carry a port
// ("host:8080"); the port does not change whose host it is.
std::string helperScript(const std::string& cloudHost) {
  return "#!/bin/sh\n"
         "[ \"$1\" = get ] || exit 0\n"
         "cloud=" +
         shellQuote(cloudHost) +
         "\n"
         "[ -n \"$cloud\" ] || exit 0\n"
         "host=\n"
         "while IFS= read -r line || [ -n \"$line\" ]; do\n"
         "  [ -n \"$line\" ] || break\n"
         "  case $line in\n"
         "    host=*) host=${line#host=} ;;\n"
         "  esac\n"
         "done\n"
         "case $host in\n"
         "  *:*)\n"
         "    port=${host##*:}\n"
         "    case $port in\n"
         "      '' | *[!0-9]*) ;;\n"
         "      *) host=${host%:*} ;;\n"
         "    esac\n"
         "    ;;\n"
         "esac\n"
         "case $host in\n"
         "  \"$cloud\" | *.\"$cloud\")\n"
         "    printf '%s\\n' \"username=$" +
         kOwnerVar + "\" \"password=$" + kTokenVar +
         "\"\n"
         "    ;;\n"
         "esac\n"
         "exit 0\n";
}

// Writes `content` to path with mode 0700 through a temporary name, so git never runs half a
// script.
bool writeExecutable(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0700) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t k = ::write(fd, content.data() + done, content.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) ok = false;
    if (k > 0) done += size_t(k);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace

Env credHelper(const std::string& folder, const std::string& owner, const std::string& token) {
  std::error_code ec;
  // git runs the helper from whatever folder it was started in.
  std::string path = (fs::absolute(folder, ec) / "plim-cred").string();
  if (ec) return {};
  if (!safeInDoubleQuotes(path) || !oneLine(owner) || !oneLine(token)) return {};
  if (!writeExecutable(path, helperScript(settings::cloudHost()))) return {};
  return {
      "GIT_TERMINAL_PROMPT=0",
      "GIT_CONFIG_COUNT=2",
      "GIT_CONFIG_KEY_0=credential.helper",
      "GIT_CONFIG_VALUE_0=",
      "GIT_CONFIG_KEY_1=credential.helper",
      "GIT_CONFIG_VALUE_1=!\"" + path + "\"",
      std::string(kTokenVar) + "=" + token,
      std::string(kOwnerVar) + "=" + owner,
  };
}

Env credEnv(const std::string& owner, const std::string& token) {
  if (token.empty()) return {};
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "plim-cred-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  Env env = credHelper(pattern, owner, token);
  if (env.empty()) ::rmdir(pattern.c_str());
  return env;
}

}  // namespace corvane
