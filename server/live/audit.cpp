/*
 * Appends JSON audit records to a log file and cuts the file back when it grows too large. Path
 * lookup has its own mutex. Appending, measuring and trimming run together under the audit-log
 * mutex, so no append lands in a file that is being replaced.
 */
#include "live/audit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/io.h"
#include "base/os_files.h"
#include "base/settings.h"
#include "base/write_atomic.h"
#include "http/json_out.h"

namespace corvane {

namespace {

std::mutex auditMu;  // the audit-log mutex: appends and trims
std::mutex pathMu;

std::optional<std::string>& pathOverride() {
  static std::optional<std::string> path;
  return path;
}

}  // namespace

void setAuditLogPath(std::string path) {
  std::lock_guard lk(pathMu);
  pathOverride() = std::move(path);
}

std::string auditLogPath() {
  std::lock_guard lk(pathMu);
  return pathOverride() ? *pathOverride() : settings::auditLog();
}

void event(const std::string& kind, const std::string& user, const nlohmann::json& fields) {
  std::string path = auditLogPath();
  if (path.empty()) return;
  nlohmann::json m = nlohmann::json::object();
  m["ts"] = int64_t(std::time(nullptr));
  m["kind"] = kind;
  m["user"] = user;
  if (fields.is_object())
    for (const auto& [k, v] : fields.items()) m[k] = v;
  std::string line = http::jsonText(m);  // one line, ended by its line feed

  // The record is built before locking to keep the lock short.
  std::lock_guard lk(auditMu);
  auto f = os::openAt(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (!f) return;
  if (!f->writeAll(line)) return;
  auto st = f->stat();
  (void)f->close();
  if (st && size_t(st->st_size) > kAuditLimit) trimEvents(path);
}

void trimEvents(const std::string& path, size_t limit) {
  size_t half = limit / 2;
  auto f = os::openAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (!f) return;
  auto all = f->readAll();
  if (!all || all->size() <= half) return;
  std::string_view tail(*all);
  // Keeps the last half of the bytes, then drops everything up to the first line break so the file
  // restarts at a whole line. With limit 16 on "aaaa\nbbbbbbbbbbbbbbbb\ncc\n", the tail is
  // "bbbb\ncc\n" and "cc\n" is kept.
  tail.remove_prefix(all->size() - half);
  size_t nl = tail.find('\n');
  if (nl == std::string_view::npos) return;
  StringReader in(tail.substr(nl + 1));
  (void)writeAtomic(path, in, 0644);
}

}  // namespace corvane
