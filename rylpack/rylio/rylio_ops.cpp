// The operations through which the layer reaches the file system, and the
// messages of their failures.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rylpack/bslio/bslio.h"
#include "rylpack/cmpr/cmpr.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

std::FILE *c_open(const char *name, const char *mode) { return std::fopen(name, mode); }
std::FILE *c_open_temp() { return std::tmpfile(); }
std::size_t c_write(const void *data, std::size_t n, std::FILE *f) {
  return std::fwrite(data, 1, n, f);
}
int c_flush(std::FILE *f) { return std::fflush(f); }
int c_sync(std::FILE *f) {
  const int fd = fileno(f);
  // A stream without a descriptor of its own (one in memory) has nothing
  // to bring to a disk.
  return fd < 0 ? 0 : fsync(fd);
}
int c_close(std::FILE *f) { return std::fclose(f); }
int c_rename(const char *from, const char *to) { return std::rename(from, to); }
int c_allocate(std::size_t) { return 0; }
std::int64_t c_read(void *data, std::size_t n, std::FILE *f) {
  const std::size_t got = std::fread(data, 1, n, f);
  if (got < n && std::ferror(f)) return -1;
  return static_cast<std::int64_t>(got);
}
int c_seek(std::FILE *f, std::int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence);
}

constexpr RylFileOps kDefault = {c_open,  c_open_temp, c_write,    c_flush, c_sync,
                                 c_close, c_rename,    c_allocate, c_read,  c_seek};

RylFileOps g_ops = kDefault;

}  // namespace

const RylFileOps &fileops() { return g_ops; }

void report_io(const char *where, const char *op, const std::string &name) {
  const int why = errno;
  std::fprintf(stderr, "ERROR: %s: %s of %s failed%s%s\n", where, op, name.c_str(),
               why ? ": " : "", why ? std::strerror(why) : "");
}

bool allocation_allowed(std::size_t bytes, const char *where, const std::string &name) {
  if (g_ops.allocate(bytes) == 0) return true;
  report_allocation(bytes, where, name);
  return false;
}

void report_allocation(std::size_t bytes, const char *where, const std::string &name) {
  std::fprintf(stderr, "ERROR: %s: allocation of %zu bytes for %s failed\n", where, bytes,
               name.c_str());
}

}  // namespace rylio

void ryl_set_file_ops(const RylFileOps *ops) {
  using rylio::g_ops;
  using rylio::kDefault;
  g_ops = ops ? *ops : kDefault;
  if (!g_ops.open) g_ops.open = kDefault.open;
  if (!g_ops.open_temp) g_ops.open_temp = kDefault.open_temp;
  if (!g_ops.write) g_ops.write = kDefault.write;
  if (!g_ops.flush) g_ops.flush = kDefault.flush;
  if (!g_ops.sync) g_ops.sync = kDefault.sync;
  if (!g_ops.close) g_ops.close = kDefault.close;
  if (!g_ops.rename) g_ops.rename = kDefault.rename;
  if (!g_ops.allocate) g_ops.allocate = kDefault.allocate;
  if (!g_ops.read) g_ops.read = kDefault.read;
  if (!g_ops.seek) g_ops.seek = kDefault.seek;
  // BSL header files are opened by their own module, and compressed input
  // is read by its own, both below this one.
  bsl_set_file_ops(g_ops.open, g_ops.close);
  cmpr_set_stream_ops(g_ops.read, g_ops.seek);
}

const RylFileOps *ryl_default_file_ops() { return &rylio::kDefault; }
