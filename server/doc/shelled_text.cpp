/*
 * Turns a document into plain text by handing it to an outside converter. The bytes go into a
 * fresh private folder under a random name with the source's extension. pandoc runs first when it
 * reads that extension, and soffice runs next whenever pandoc gave no text. ScratchDir's
 * destructor removes the folder and everything the converters left in it when shelledText returns.
 */
#include "doc/shelled_text.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "base/os_files.h"
#include "base/process.h"
#include "base/random.h"
#include "base/strings.h"
#include "doc/node_roots.h"

namespace corvane::doc {

namespace {

// The timeout set on each converter run.
constexpr std::chrono::seconds kConvertLimit{60};

// Input formats pandoc reads; for any other extension it would guess Markdown and answer the
// bytes of a binary file as text.
bool pandocReads(std::string_view ext) {
  static const char* const kKinds[] = {".docx", ".odt", ".epub", ".rtf", ".html", ".htm",
                                       ".rst",  ".tex", ".org",  ".fb2", ".ipynb"};
  for (const char* k : kKinds) {
    if (ext == k) return true;
  }
  return false;
}

// A private folder that goes, with everything in it, when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/plim-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    // mkdtemp failed, so there is nothing to remove.
    if (path_.empty()) return;
    // The folder is emptied first, because rmdir only removes an empty folder.
    if (auto dir = ConfinedDir::open(path_)) {
      if (auto entries = dir->list("")) {
        for (const DirEntry& e : *entries) (void)dir->removeAll(e.name);
      }
    }
    rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string viaPandoc(const std::string& file) {
  ProcessSpec spec;
  spec.argv = {"pandoc", "--to", "plain", "--wrap", "none", "--", file};
  spec.keepStderr = false;
  spec.timeout = kConvertLimit;
  auto out = runOutput(spec);
  return out ? *out : std::string();
}

std::string viaOffice(const std::string& dir, const std::string& file, const std::string& stem) {
  ProcessSpec spec;
  // A profile of its own, so a converter run never meets (or locks) the user's office profile.
  spec.argv = {"soffice",
               "--headless",
               "--norestore",
               "-env:UserInstallation=file://" + dir + "/profile",
               "--convert-to",
               "txt:Text",
               "--outdir",
               dir,
               file};
  spec.keepStderr = false;
  spec.timeout = kConvertLimit;
  if (!runOutput(spec)) return {};
  // soffice names its output after the input's stem with ".txt" in --outdir, which is why the stem
  // is chosen before writing.
  auto handle = os::openAt(AT_FDCWD, dir + "/" + stem + ".txt", O_RDONLY | O_CLOEXEC);
  if (!handle) return {};
  auto text = handle->readAll();
  return text ? *text : std::string();
}

}  // namespace

std::string shelledText(std::string_view path, std::string_view data) {
  ScratchDir dir;
  if (dir.path().empty()) return {};
  std::string ext = docExtension(path);
  // Eight random bytes give a name nobody can predict, and the same stem locates soffice's output.
  std::string stem = "plim-" + hexOf(randomBytes(8));
  std::string file = dir.path() + "/" + stem + ext;
  {
    // O_EXCL makes the create fail rather than open a file already at that name.
    auto out = os::openAt(AT_FDCWD, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!out || !out->writeAll(data) || !out->close()) return {};
  }
  std::string text;
  if (pandocReads(ext)) text = viaPandoc(file);
  // An empty answer from pandoc, whether it failed or read nothing, still gets soffice as a second
  // try.
  if (text.empty()) text = viaOffice(dir.path(), file, stem);
  return text;
}

}  // namespace corvane::doc
