// band_readfault: runs bandplus over files of which one has a damaged spot,
// for the tests of how a read error inside an image is reported.
//
//   band_readfault <file> <byte> short|eio <words of bandplus...>
//
// Every read of the file whose name ends in <file> that reaches into the
// 16 bytes from <byte> on comes back short (it stops at <byte>: what a
// disk or network file system that gives less than asked does) or fails
// with EIO; every other read is served. The data-file library reads
// through its table of file operations, where the damage is put; the rest
// of the run, its messages and its exit status are bandplus's own.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "rylpack/rylio/rylio.h"
#include "src/band.h"

namespace {

constexpr std::int64_t kSpotLength = 16;

struct Spot {
  std::string file;  // the end of the damaged file's name
  std::int64_t at = 0;
  bool error = false;  // EIO, else a short read
};
Spot g_spot;
std::map<std::FILE *, bool> g_damaged;  // the streams opened, whether on the damaged file

const RylFileOps &real() { return *ryl_default_file_ops(); }

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::FILE *spot_open(const char *name, const char *mode) {
  std::FILE *f = real().open(name, mode);
  if (f) g_damaged[f] = ends_with(name, g_spot.file);
  return f;
}

int spot_close(std::FILE *f) {
  g_damaged.erase(f);
  return real().close(f);
}

std::int64_t spot_read(void *data, std::size_t n, std::FILE *f) {
  const auto it = g_damaged.find(f);
  const std::int64_t pos = ftello(f);
  if (it == g_damaged.end() || !it->second || pos < 0 ||
      pos + static_cast<std::int64_t>(n) <= g_spot.at || pos >= g_spot.at + kSpotLength)
    return real().read(data, n, f);
  if (g_spot.error) {
    errno = EIO;
    return -1;
  }
  const std::int64_t before = pos < g_spot.at ? g_spot.at - pos : 0;
  return before ? real().read(data, static_cast<std::size_t>(before), f) : 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 4 || (std::strcmp(argv[3], "short") != 0 && std::strcmp(argv[3], "eio") != 0)) {
    std::fprintf(stderr, "usage: band_readfault <file> <byte> short|eio <words of bandplus...>\n");
    return 2;
  }
  g_spot.file = argv[1];
  g_spot.at = std::strtoll(argv[2], nullptr, 10);
  g_spot.error = std::strcmp(argv[3], "eio") == 0;
  RylFileOps ops{};
  ops.open = spot_open;
  ops.close = spot_close;
  ops.read = spot_read;
  ryl_set_file_ops(&ops);
  // bandplus sees its own name and its words.
  argv[3] = argv[0];
  return band_main(argc - 3, argv + 3, kBandPlus);
}
