// JSON answers. Separate from http.h so that only the files that write JSON pay for the
// JSON library's header.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "http/http.h"

namespace corvane::http {

// The JSON text of `v`: invalid UTF-8 inside strings replaced (never thrown), "<", ">" and "&"
// written as \u003c, \u003e and \u0026, followed by one line feed.
std::string jsonText(const nlohmann::ordered_json& v);
std::string jsonText(const nlohmann::json& v);

// Sets "Content-Type" to "application/json" and writes jsonText(v). The status is whatever the
// writer already has (200 unless set).
void writeJSON(ResponseWriter& w, const nlohmann::ordered_json& v);
void writeJSON(ResponseWriter& w, const nlohmann::json& v);

}  // namespace corvane::http
