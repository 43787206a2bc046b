// The audit log: an append-only file of one JSON object per line, cut back to its newest half
// when it grows past kAuditLimit. Only the cloud repository model writes one; with no path set
// (the machine server) nothing is written.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace corvane {

constexpr size_t kAuditLimit = 8 * 1024 * 1024;

// The file that event() appends to: settings::auditLog() unless set here (tests, or a
// configuration read at start). "" turns the log off.
void setAuditLogPath(std::string path);
std::string auditLogPath();

// Appends {"ts": now in whole seconds since the epoch, "kind", "user", ...fields} as one line
// (a member of `fields` may overwrite the first three; keys in ascending order). Errors of
// opening, writing or measuring the file are ignored: the record is then lost. Thread-safe:
// appends and trims are serialised by the audit-log mutex.
void event(const std::string& kind, const std::string& user, const nlohmann::json& fields);

// Cuts the file at `path` to the lines that begin within its last `limit` / 2 bytes, replacing
// it atomically (mode 0644). A file not larger than that, or whose tail holds no line break, is
// left as it is. Call under the audit-log mutex (event does).
void trimEvents(const std::string& path, size_t limit = kAuditLimit);

}  // namespace corvane
