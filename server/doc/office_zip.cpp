/*
 * Wraps libzip and expat for reading office parts. OfficeZip opens an archive over bytes the
 * caller keeps alive. zipPart streams one entry in 64 KiB chunks into an expat parser, whose
 * callbacks forward local names and text to an XmlTokens sink. Every inflated byte is charged to
 * the OfficeBudget passed in, so successive reads for one request share one limit. The callbacks
 * strip namespace URIs using the separator the parser was created with.
 */
#include "doc/office_zip.h"

#include <expat.h>
#include <zip.h>

#include <cstring>
#include <utility>

namespace corvane::doc {

namespace {

// expat reports namespaced names as "uri" kNsSep "local"; only the local part counts.
constexpr char kNsSep = '\x01';

// Names without a namespace contain no separator and are returned whole.
std::string_view localName(const char* name) {
  const char* sep = std::strrchr(name, kNsSep);
  return sep ? std::string_view(sep + 1) : std::string_view(name);
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  static_cast<XmlTokens*>(user)->start(localName(name), attrs);
}
void XMLCALL onEnd(void* user, const XML_Char* name) {
  static_cast<XmlTokens*>(user)->end(localName(name));
}
void XMLCALL onText(void* user, const XML_Char* s, int len) {
  static_cast<XmlTokens*>(user)->text(std::string_view(s, size_t(len)));
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// The attribute list holds name/value pairs ending in a null name, and a null list is treated as
// empty. The view returned points into expat's memory.
std::string_view xmlAttr(const char** attrs, std::string_view name) {
  for (size_t i = 0; attrs && attrs[i]; i += 2) {
    if (localName(attrs[i]) == name) return attrs[i + 1];
  }
  return {};
}

OfficeZip::OfficeZip(std::string_view data) {
  zip_error_t err;
  zip_error_init(&err);
  // A zero freep keeps the source from freeing the caller's bytes.
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
  if (src) {
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    // On failure the source is freed here; on success the archive owns it.
    if (!zip_) zip_source_free(src);
  }
  zip_error_fini(&err);
}

OfficeZip::OfficeZip(OfficeZip&& o) noexcept : zip_(std::exchange(o.zip_, nullptr)) {}

OfficeZip& OfficeZip::operator=(OfficeZip&& o) noexcept {
  if (this != &o) {
    // zip_discard closes the archive without writing anything back.
    if (zip_) zip_discard(zip_);
    zip_ = std::exchange(o.zip_, nullptr);
  }
  return *this;
}

OfficeZip::~OfficeZip() {
  if (zip_) zip_discard(zip_);
}

bool OfficeZip::has(const std::string& name) const {
  return zip_ && zip_name_locate(zip_, name.c_str(), 0) >= 0;
}

bool OfficeZip::zipPart(const std::string& name, XmlTokens& to, OfficeBudget& budget) const {
  if (!zip_) return false;
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) return false;
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(zip_, zip_uint64_t(index), 0));
  if (!file) return false;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNsSep));
  if (!parser) return true;
  XML_SetUserData(parser.get(), &to);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  char buf[64 * 1024];
  for (;;) {
    // Reads never ask for more than the budget has left.
    size_t want = std::min(sizeof buf, budget.left);
    if (want == 0) {
      // One byte more tells a part that ends exactly at the limit from one that goes on.
      char probe;
      // With the budget at zero, a byte still available makes spend(1) fail, which sets exceeded.
      // For example, a 2 MiB part under a 1 MiB budget reads sixteen 64 KiB chunks, then probes
      // and finds more.
      if (zip_fread(file.get(), &probe, 1) > 0) budget.spend(1);
      break;
    }
    zip_int64_t n = zip_fread(file.get(), buf, want);
    if (n < 0) break;  // damaged entry: keep what was read
    budget.spend(size_t(n));
    // zip_fread returns 0 at the end; that final call with isFinal set lets expat report elements
    // left open.
    bool last = n == 0;
    // n is at most 64 KiB, so the int cast cannot overflow.
    if (XML_Parse(parser.get(), buf, int(n), last) != XML_STATUS_OK || last) break;
  }
  return true;
}

}  // namespace corvane::doc
