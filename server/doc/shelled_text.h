// Plain text of documents that this library does not read itself (.odt, .rtf, .doc, ...), made
// by a document converter installed on the machine.
#pragma once

#include <string>
#include <string_view>

namespace corvane::doc {

// Writes `data` to a private temporary folder under a name with the extension of `path`, has
// the first converter that takes it turn it into plain text, and answers that text. pandoc is
// used for the formats it reads, LibreOffice (soffice, headless) for the rest. Converters run
// with arguments, never through a shell, under a time limit. The temporary folder is removed
// in every case. Empty on any failure: no converter installed, the converter failing, or a
// temporary file that cannot be written. Thread-safe.
std::string shelledText(std::string_view path, std::string_view data);

}  // namespace corvane::doc
