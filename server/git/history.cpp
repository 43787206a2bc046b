#include "git/history.h"

#include <openssl/evp.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "http/json_out.h"

namespace corvane {

namespace {

using nlohmann::ordered_json;

constexpr char kRecordStart = '\x1e';
constexpr char kHeaderEnd = '\x1f';
constexpr int kHeaderFields = 8;
constexpr const char* kLogLimit = "200";
// One record per commit: 0x1E, eight NUL-separated header fields, 0x1F, then the raw and
// numstat lines of the commit's files.
constexpr const char* kLogFormat =
    "--format=%x1e%H%x00%cI%x00%aN%x00%aE%x00%D%x00%s%x00%(trailers:key=Chat,valueonly)%x00%b"
    "%x1f";

// A decimal count; nothing when the text is not entirely digits.
std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Splits at `sep` into at most `limit` parts; the last part keeps any further separators.
std::vector<std::string_view> splitN(std::string_view s, char sep, size_t limit) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < limit) {
    size_t i = s.find(sep);
    if (i == std::string_view::npos) break;
    out.push_back(s.substr(0, i));
    s.remove_prefix(i + 1);
  }
  out.push_back(s);
  return out;
}

struct Change {
  std::string file;
  std::string code;
  std::optional<int64_t> add;
  std::optional<int64_t> del;
};

// The changes of one commit from its raw lines (":old new oid oid S\tpath") and numstat lines
// ("add\tdel\tpath"); numstat counts attach to the raw line that printed the same path.
std::vector<Change> changesIn(std::string_view lines) {
  std::vector<Change> changes;
  std::unordered_map<std::string, size_t> byPrinted;
  for (const std::string& line : split(lines, '\n')) {
    if (line.starts_with(':')) {
      std::string_view rest = std::string_view(line).substr(1);
      size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) continue;
      std::vector<std::string> f = fields(rest.substr(0, tab));
      if (f.empty()) continue;
      std::string printed(rest.substr(tab + 1));
      byPrinted[printed] = changes.size();
      changes.push_back(Change{gitUnquote(printed), f.back().substr(0, 1), {}, {}});
      continue;
    }
    auto parts = splitN(line, '\t', 3);
    if (parts.size() != 3) continue;
    auto it = byPrinted.find(std::string(parts[2]));
    if (it == byPrinted.end()) continue;
    changes[it->second].add = decimal(parts[0]);
    changes[it->second].del = decimal(parts[1]);
  }
  return changes;
}

ordered_json changeJSON(const Change& c) {
  ordered_json j;
  j["file"] = c.file;
  j["code"] = c.code;
  j["add"] = c.add ? ordered_json(*c.add) : ordered_json(nullptr);
  j["del"] = c.del ? ordered_json(*c.del) : ordered_json(nullptr);
  return j;
}

// Hashes of `ref` that its upstream lacks; none when there is no upstream.
std::unordered_set<std::string> aheadOf(const GitRunner& git, const std::string& ref) {
  // "^X" rather than "--not X": after --end-of-options "--not" would be read as a revision.
  auto out = git({"rev-list", "--end-of-options", ref, "^" + ref + "@{upstream}"});
  if (!out) return {};
  auto hashes = fields(*out);
  return {hashes.begin(), hashes.end()};
}

std::optional<ordered_json> commitJSON(std::string_view piece,
                                       const std::unordered_set<std::string>& ahead) {
  size_t end = piece.find(kHeaderEnd);
  std::string_view header = piece.substr(0, end);
  std::string_view lines = end == std::string_view::npos ? "" : piece.substr(end + 1);
  auto f = splitN(header, '\0', kHeaderFields);
  if (f.size() < size_t(kHeaderFields)) return std::nullopt;

  std::string_view chat = trim(f[6]);
  std::string_view body = trim(f[7]);
  if (!chat.empty()) {
    std::string trailer = "Chat: " + std::string(chat);
    if (body.ends_with(trailer)) body = trim(body.substr(0, body.size() - trailer.size()));
  }

  ordered_json c;
  c["hash"] = f[0];
  c["date"] = f[1];
  c["author"] = f[2];
  c["email"] = f[3];
  c["decoration"] = f[4];
  c["subject"] = f[5];
  if (!chat.empty()) c["chat"] = chat;
  c["body"] = body;
  if (ahead.contains(std::string(f[0]))) c["ahead"] = true;
  c["files"] = ordered_json::array();
  for (const Change& ch : changesIn(lines)) c["files"].push_back(changeJSON(ch));
  return c;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Replaces every "{old => new}" group by "new", the way git abbreviates a rename that shares a
// prefix or suffix; a group is a brace pair with no brace inside that holds "=>".
std::string foldBraces(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '{') {
      out += path[i++];
      continue;
    }
    size_t close = path.find_first_of("{}", i + 1);
    if (close == std::string_view::npos || path[close] != '}') {
      out += path[i++];
      continue;
    }
    std::string_view inner = path.substr(i + 1, close - i - 1);
    size_t arrow = inner.rfind("=>");
    if (arrow == std::string_view::npos) {
      out += path[i++];
      continue;
    }
    std::string_view now = inner.substr(arrow + 2);
    while (!now.empty() &&
           (now[0] == ' ' || now[0] == '\t' || now[0] == '\n' || now[0] == '\r' || now[0] == '\f'))
      now.remove_prefix(1);
    out += now;
    i = close + 1;
  }
  std::string squeezed;
  for (char c : out)
    if (!(c == '/' && !squeezed.empty() && squeezed.back() == '/')) squeezed += c;
  return squeezed;
}

}  // namespace

std::string gitLog(const GitRunner& git, const std::string& ref, const std::string& path) {
  // A ref that begins with "-" could only ever be an option; it names no history.
  if (ref.empty() || ref.starts_with('-')) return "[]";
  // ":(literal)" keeps names with "*", "?", "[" or a leading ":" meaning themselves.
  std::string spec = ":(literal)" + (path.empty() ? std::string(".") : path);
  auto out = git({"log", "--no-renames", "--full-diff", "--raw", "--numstat", kLogFormat, "-n",
                  kLogLimit, "--end-of-options", ref, "--", spec});
  if (!out) return "[]";
  auto ahead = aheadOf(git, ref);

  ordered_json list = ordered_json::array();
  for (const std::string& piece : split(*out, kRecordStart))
    if (auto c = commitJSON(piece, ahead)) list.push_back(std::move(*c));
  // The same escaping as every JSON answer, without the answer's final line feed: the log is
  // served as the content of a file.
  std::string text = http::jsonText(list);
  text.pop_back();
  return text;
}

std::map<std::string, LineCounts> parseNumstat(std::string_view out) {
  std::map<std::string, LineCounts> counts;
  for (const std::string& line : split(out, '\n')) {
    auto parts = splitN(line, '\t', 3);
    if (parts.size() < 3) continue;
    std::string path(parts[2]);
    if (path.find('{') != std::string::npos && path.find("=>") != std::string::npos) {
      path = foldBraces(path);
    } else if (size_t arrow = path.find(" => "); arrow != std::string::npos) {
      path = path.substr(arrow + 4);
    }
    auto count = [](std::string_view s) -> std::optional<int64_t> {
      if (s == "-") return std::nullopt;
      return decimal(s).value_or(0);
    };
    counts[path] = LineCounts{count(parts[0]), count(parts[1])};
  }
  return counts;
}

std::string gitUnquote(std::string_view printed) {
  if (printed.size() < 2 || printed.front() != '"' || printed.back() != '"')
    return std::string(printed);
  std::string_view s = printed.substr(1, printed.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') return std::string(printed);  // an unescaped quote: not one quoted string
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return std::string(printed);
    switch (s[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      default: {
        // Three octal digits make one byte, at most \377.
        if (i + 2 >= s.size() || !isOctal(s[i]) || !isOctal(s[i + 1]) || !isOctal(s[i + 2]) ||
            s[i] > '3')
          return std::string(printed);
        out += char(((s[i] - '0') << 6) | ((s[i + 1] - '0') << 3) | (s[i + 2] - '0'));
        i += 2;
      }
    }
  }
  return out;
}

RefBranch noWorktree(const GitRunner& git, const std::string& ref) {
  constexpr std::string_view kHeads = "refs/heads/";
  if (ref.starts_with(kHeads)) return RefBranch{ref.substr(kHeads.size()), true};
  auto out = git({"rev-parse", "--is-bare-repository"});
  return RefBranch{ref, out && trim(*out) == "true"};
}

std::chrono::system_clock::time_point momentOf(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  uint32_t v = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) == 1 && len >= 12)
    v = (uint32_t(md[8]) << 24) | (uint32_t(md[9]) << 16) | (uint32_t(md[10]) << 8) | md[11];
  return std::chrono::system_clock::time_point(std::chrono::seconds(1000000000 + v % 700000000));
}

}  // namespace corvane
