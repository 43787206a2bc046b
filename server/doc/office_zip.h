// Reading the XML parts of an office document: a ZIP archive opened in memory, its entries
// read as a stream of XML tokens matched by local names (namespace prefixes ignored), and a
// limit on how many bytes one request may inflate, so a small archive that expands to
// gigabytes fails cleanly instead of filling the machine. libzip and expat stay inside the
// .cpp files of this library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct zip;  // libzip's archive, opaque here

namespace corvane::doc {

// The decompressed bytes one request may read from one archive, and what the cells and rows
// built from them may take.
inline constexpr size_t kOfficeBudget = size_t(128) << 20;

// What a request may still spend; shared by every part read for that request.
struct OfficeBudget {
  size_t left = kOfficeBudget;
  bool exceeded = false;

  // Takes n bytes; false (and exceeded set) when fewer are left.
  bool spend(size_t n) {
    if (n > left) {
      exceeded = true;
      left = 0;
      return false;
    }
    left -= n;
    return true;
  }
};

// Receives the tokens of one XML part. Names are local names; `attrs` is the expat list of
// alternating names and values, null-terminated, the names local too (see xmlAttr).
class XmlTokens {
 public:
  virtual ~XmlTokens() = default;
  virtual void start(std::string_view name, const char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view data) = 0;
};

// The value of the first attribute with local name `name`, or "" when there is none.
std::string_view xmlAttr(const char** attrs, std::string_view name);

// An archive opened over bytes that the caller keeps alive. Move-only; not thread-safe.
class OfficeZip {
 public:
  // Opens `data` as a ZIP archive; an invalid object (!ok()) when it is not one.
  explicit OfficeZip(std::string_view data);
  OfficeZip(OfficeZip&&) noexcept;
  OfficeZip& operator=(OfficeZip&&) noexcept;
  ~OfficeZip();

  bool ok() const { return zip_ != nullptr; }

  // Whether an entry has exactly this name and can be opened.
  bool has(const std::string& name) const;

  // Streams the entry with exactly this name through `to`. False when there is no such entry
  // or it cannot be opened. The stream ends early, with what was read so far, at the first
  // XML error, at a damaged entry, or when the budget runs out (budget.exceeded then tells).
  bool zipPart(const std::string& name, XmlTokens& to, OfficeBudget& budget) const;

 private:
  ::zip* zip_ = nullptr;
};

}  // namespace corvane::doc
