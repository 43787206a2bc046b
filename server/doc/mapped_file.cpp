/*
 * Owns one read-only private mapping of a whole regular file. open creates it, and release, called
 * by the destructor and by move assignment, unmaps it.
 */
#include "doc/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/os_files.h"

namespace corvane::doc {

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
  // The self-check keeps a self-move from unmapping the mapping it would take over.
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  auto fd = os::openAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (!fd) return tl::unexpected(fd.error());
  auto st = fd->stat();
  if (!st) return tl::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) return fail(Errc::kIO, path + ": not a regular file");
  MappedFile m;
  // An empty file returns before mmap, which rejects a zero length, and views as empty.
  if (st->st_size == 0) return m;
  void* p = mmap(nullptr, size_t(st->st_size), PROT_READ, MAP_PRIVATE, fd->fd(), 0);
  if (p == MAP_FAILED) return tl::unexpected(errnoError("mmap " + path, errno));
  m.data_ = p;
  m.size_ = size_t(st->st_size);
  return m;
}

}  // namespace corvane::doc
