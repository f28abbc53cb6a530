// Writes the seeds of the reader targets from files the library writes
// itself:
//
//   seed_writer <target> <directory>
//
// datafile: small data files of every data type with a machine type and
// the 64-bit ones, every compression of blocks, byte orders and raster
// orientations, a general block with two chains, header values with units,
// history lines, arrays of one, two and three dimensions and an empty one,
// and a whole compressed file. bsl: BSL headers with their frame files, in
// the layout of the bsl target. Other targets get nothing. Each seed is
// named after a checksum of its bytes, so that writing them again adds
// nothing twice.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"

namespace {

std::string g_out;      // the corpus directory
std::string g_scratch;  // where the files are written first

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool save(const std::string &bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "seed-%016llx", static_cast<unsigned long long>(h));
  std::ofstream out(g_out + "/" + name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Writes a data file with `body`, saves its bytes as a seed.
bool seed_file(const char *name, const std::function<bool(int)> &body) {
  const std::string path = g_scratch + "/" + name;
  std::filesystem::remove(path);
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  bool ok = s >= 0 && body(s);
  ok = s >= 0 && ryl_close_data_file(s, &err, &status) == 1 && ok;
  ryl_free_all();
  if (!ok) {
    std::fprintf(stderr, "seed_writer: could not write %s\n", path.c_str());
    return false;
  }
  return save(read_all(path));
}

template <typename T>
bool write_array(int s, rlong number, rlong chain, std::vector<rlong> dim, int mtype) {
  std::size_t n = 1;
  for (std::size_t k = 1; k < dim.size(); ++k) n *= static_cast<std::size_t>(dim[k]);
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<T>(i * 3 + number);
  int err = 0, status = 0;
  return ryl_write_data(s, number, chain, dim.data(), v.data(), mtype, &err, &status) == 1;
}

bool put(int s, rlong number, rlong chain, const char *key, const char *value) {
  int err = 0, status = 0;
  return ryl_write_header_string(s, number, chain, key, value, &err, &status) == 1;
}

bool datafile_seeds() {
  bool ok = true;
  ryl_set_minimumheadersize(1);
  const std::vector<rlong> d2 = {2, 3, 2};
  ok &= seed_file("uchar.ryl", [&](int s) { return write_array<unsigned char>(s, 1, 1, d2, MUnsignedChar); });
  ok &= seed_file("char.ryl", [&](int s) { return write_array<signed char>(s, 1, 1, d2, MChar); });
  ok &= seed_file("ushort.ryl", [&](int s) { return write_array<unsigned short>(s, 1, 1, d2, MUnsignedShort); });
  ok &= seed_file("short.ryl", [&](int s) { return write_array<short>(s, 1, 1, d2, MShort); });
  ok &= seed_file("uint.ryl", [&](int s) { return write_array<unsigned>(s, 1, 1, d2, MUnsignedInteger); });
  ok &= seed_file("int.ryl", [&](int s) { return write_array<int>(s, 1, 1, d2, MInteger); });
  ok &= seed_file("float.ryl", [&](int s) { return write_array<float>(s, 1, 1, d2, MFloat); });
  ok &= seed_file("double.ryl", [&](int s) { return write_array<double>(s, 1, 1, d2, MDouble); });

  // Stored as written: 64-bit integers, the other byte order, every
  // orientation.
  auto raw = [&](int s, int dtype, int order, rlong raster, std::size_t item) {
    std::vector<unsigned char> bytes(6 * item);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    int err = 0, status = 0;
    return ryl_write_data_raw(s, 1, 1, d2.data(), bytes.data(), dtype, 0, order, raster, &err,
                              &status) == 1;
  };
  ok &= seed_file("u64.ryl", [&](int s) { return raw(s, 7, ryl_byteorder(), 1, 8); });
  ok &= seed_file("s64.ryl", [&](int s) { return raw(s, 8, ryl_byteorder(), 1, 8); });
  ok &= seed_file("swapped.ryl", [&](int s) { return raw(s, 9, 3 - ryl_byteorder(), 1, 4); });
  ok &= seed_file("raster.ryl", [&](int s) {
    bool r = true;
    for (rlong k = 2; k <= 8; ++k) {
      std::vector<unsigned char> bytes(24, static_cast<unsigned char>(k));
      int err = 0, status = 0;
      r &= ryl_write_data_raw(s, k, 1, d2.data(), bytes.data(), 9, 0, ryl_byteorder(), k, &err,
                              &status) == 1;
    }
    return r;
  });

  // Compressed blocks.
  for (int c : {GzipCompression, ZCompression}) {
    ryl_set_datacompression(c);
    ok &= seed_file(c == GzipCompression ? "gzip-blocks.ryl" : "z-blocks.ryl", [&](int s) {
      return write_array<float>(s, 1, 1, {2, 16, 8}, MFloat) &&
             write_array<float>(s, 2, 1, {2, 16, 8}, MFloat);
    });
  }
  ryl_set_datacompression(0);

  // A general block, an image and its error chain, values with units,
  // history lines, arrays of other dimensions.
  ryl_general_block(1);
  ok &= seed_file("general.ryl", [&](int s) {
    bool r = put(s, 0, 0, "Title", "series") && put(s, 1, 1, "Offset_1", "2.5") &&
             put(s, 1, 1, "PSize_1", "100um") && put(s, 1, 1, "Dummy", "-1") &&
             write_array<float>(s, 1, 1, d2, MFloat) &&
             write_array<float>(s, 1, -1, d2, MFloat) &&
             write_array<float>(s, 2, 1, {1, 5}, MFloat) &&
             write_array<float>(s, 3, 1, {3, 2, 2, 2}, MFloat) &&
             write_array<float>(s, 4, 1, {2, 0, 0}, MFloat);
    ryl_history_new("seed");
    ryl_history_argv("seed", "bandplus");
    ryl_history_argv("seed", "in1.ryl");
    ryl_history_argv("seed", "-ofac 2");
    int err = 0, status = 0;
    r &= ryl_write_header_history(s, 1, 1, "seed", &err, &status) == 1;
    ryl_history_free("seed");
    return r;
  });
  ryl_general_block(0);

  // A whole compressed file; the target takes input starting like gzip for
  // one.
  ok &= seed_file("whole.gz", [&](int s) {
    return write_array<float>(s, 1, 1, d2, MFloat) && write_array<float>(s, 2, 1, d2, MFloat);
  });
  return ok;
}

// A BSL seed: header length (two bytes, low first), header, frame file.
bool bsl_seed(const std::string &header, rlong floats) {
  std::string bytes;
  bytes += static_cast<char>(header.size() & 0xff);
  bytes += static_cast<char>(header.size() >> 8);
  bytes += header;
  for (rlong i = 0; i < floats; ++i) {
    const float f = static_cast<float>(i) * 0.5f;
    bytes.append(reinterpret_cast<const char *>(&f), sizeof f);
  }
  return save(bytes);
}

bool bsl_seeds() {
  return bsl_seed("run\nsub\n4 3 2 0 0 0 0 0 0 0\nA01000.001\n", 24) &&
         bsl_seed("run\nsub\n2 1 2 0 0 0 0 0 0 0\nA.001\n2 2 1 0 0 0 0 0 0 0\nB.001\n", 4) &&
         bsl_seed("t\nt\n4 4 1 0 0 0 0 0 0 0\nshort.bin\n", 3);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_writer <target> <directory>\n");
    return 2;
  }
  const std::string target = argv[1];
  g_out = argv[2];
  std::filesystem::create_directories(g_out);
  char tmpl[] = "/tmp/seed-writer-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("seed_writer");
    return 1;
  }
  g_scratch = tmpl;
  bool ok = true;
  if (target == "datafile") ok = datafile_seeds();
  else if (target == "bsl") ok = bsl_seeds();
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
  return ok ? 0 : 1;
}
