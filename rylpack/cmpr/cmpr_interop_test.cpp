// What this module writes must be read by zlib and by a standard gzip
// reader, and what zlib writes (levels, strategies, header fields, several
// members) must be read here; damaged or lying input must give zlib's
// verdict, whichever engine saw it first.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/cmpr/cmpr_test_util.h"
#include "rylpack/parallel/parallel.h"
#include "tests/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File stream_with(const Bytes &bytes) {
  File f(std::tmpfile());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

Bytes contents(FILE *f) {
  Bytes v;
  std::rewind(f);
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  return v;
}

Bytes as_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Counts of a detector-like image as bytes: compressible, but not trivially.
Bytes counts(std::size_t n, unsigned seed) {
  std::minstd_rand rng(seed + 1);
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = i % 4 < 2 ? static_cast<unsigned char>(rng() % 7) : 0;  // two low bytes of a float
  return v;
}

// zlib's own stream reader: every member of a gzip file, in one call loop.
Bytes gzread_all(const std::string &path) {
  Bytes out;
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return out;
  unsigned char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(g);
  return out;
}

// zlib inflating exactly one stream of the given framing; fails unless the
// stream ends exactly at the end of the bytes.
bool zlib_one_stream(const Bytes &packed, int window_bits, Bytes *out) {
  z_stream s{};
  if (inflateInit2(&s, window_bits) != Z_OK) return false;
  s.next_in = const_cast<Bytef *>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  out->clear();
  unsigned char buf[65536];
  int r;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    r = inflate(&s, Z_NO_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - s.avail_out));
  } while (r == Z_OK);
  bool ended = r == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return ended;
}

// A stream written by zlib with the given set-up.
Bytes zlib_stream(const Bytes &raw, int level, int window_bits, int strategy,
                  gz_header *header = nullptr) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, strategy);
  if (header) deflateSetHeader(&s, header);
  Bytes out(deflateBound(&s, raw.size()) + 1024);
  s.next_in = const_cast<Bytef *>(raw.data());
  s.avail_in = static_cast<uInt>(raw.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

using cmpr_test::QuietStderr;

// What zlib says of one stream inflated into outlen bytes: 0, -3 for
// damaged data, -1 when the output space runs out first.
int zlib_verdict(const Bytes &packed, int window_bits, std::size_t outlen) {
  z_stream s{};
  inflateInit2(&s, window_bits);
  Bytes out(outlen);
  s.next_in = const_cast<Bytef *>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  if (r == Z_STREAM_END) return 0;
  if (r == Z_BUF_ERROR && s.avail_out == 0 && s.avail_in > 0) return -1;
  return -3;
}

bool have_gzip() { return std::system("gzip --version >/dev/null 2>&1") == 0; }

// zlib reading every member of a gzip file in turn, as a whole file is
// read: its verdict (0 or -3) and the bytes it gives before it stops.
int zlib_members(const Bytes &file, Bytes *out) {
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_in = const_cast<Bytef *>(file.data());
  s.avail_in = static_cast<uInt>(file.size());
  out->clear();
  unsigned char buf[65536];
  int verdict = 0;
  for (;;) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    const int r = inflate(&s, Z_NO_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - s.avail_out));
    if (r == Z_STREAM_END) {
      if (s.avail_in == 0) break;
      inflateReset(&s);
      continue;
    }
    if (r == Z_OK) continue;
    verdict = -3;  // damaged, or the input ended inside a member
    break;
  }
  inflateEnd(&s);
  return verdict;
}

// Puts the process's thread count back as it was decided.
struct ThreadsReset {
  ~ThreadsReset() { parallel_set_threads(0); }
};

}  // namespace

// Whole files compressed here: one gzip member up to 32 MiB, several
// beyond (a standard gzip file), always one zlib stream for ".Z".
TEST(CmprInterop, WholeFilesWrittenHereReadByZlibAndGzip) {
  testsupport::TempDir dir;
  const bool gzip = have_gzip();
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 2048 * 2048 * 4, (std::size_t{32} << 20) + 7};
  for (std::size_t size : sizes) {
    const Bytes raw = counts(size, static_cast<unsigned>(size));
    for (int method : {CMPR_GZIP, CMPR_Z}) {
      File in = stream_with(raw);
      const std::string path = dir.file(method == CMPR_GZIP ? "f.gz" : "f.Z");
      File out(std::fopen(path.c_str(), "wb+"));
      ASSERT_TRUE(out);
      std::size_t n = 0;
      int err = 9;
      ASSERT_EQ(cmpr_deflatefile(out.get(), in.get(), method, &n, &err), 0) << size;
      EXPECT_EQ(err, 0);
      const Bytes packed = contents(out.get());
      EXPECT_EQ(n, packed.size()) << size;
      out.reset();
      Bytes back;
      if (method == CMPR_GZIP) {
        EXPECT_TRUE(gzread_all(path) == raw) << size;
        if (gzip) {
          const std::string plain = dir.file("plain");
          ASSERT_EQ(std::system(("gzip -dc '" + path + "' > '" + plain + "'").c_str()), 0);
          EXPECT_TRUE(as_bytes(testsupport::read_file(plain)) == raw) << size;
        }
        // One member for a file that fits in one piece.
        if (size <= (std::size_t{32} << 20)) {
          EXPECT_TRUE(zlib_one_stream(packed, 31, &back) && back == raw) << size;
        }
      } else {
        EXPECT_TRUE(zlib_one_stream(packed, 15, &back) && back == raw) << size;
      }
      // And back through this module.
      File again(std::tmpfile());
      File packed_in = stream_with(packed);
      ASSERT_EQ(cmpr_inflatefile(again.get(), packed_in.get(), method, &n, &err), 0) << size;
      EXPECT_EQ(n, size);
      EXPECT_TRUE(contents(again.get()) == raw) << size;
    }
  }
}

// Streams written by zlib in every set-up a writer may have chosen are read
// by each routine here.
TEST(CmprInterop, ZlibWrittenStreamsReadHere) {
  const Bytes raw = counts(300000, 3);
  char name[] = "frame0001.ryl", comment[] = "written by zlib";
  gz_header header{};
  header.name = reinterpret_cast<Bytef *>(name);
  header.comment = reinterpret_cast<Bytef *>(comment);
  header.hcrc = 1;
  header.os = 3;
  struct Case {
    const char *what;
    int method;
    Bytes packed;
  } cases[] = {
      {"gzip, default level", CMPR_GZIP, zlib_stream(raw, Z_DEFAULT_COMPRESSION, 31, 0)},
      {"gzip, level 1", CMPR_GZIP, zlib_stream(raw, 1, 31, 0)},
      {"gzip, level 9, small window", CMPR_GZIP, zlib_stream(raw, 9, 16 + 9, 0)},
      {"gzip, Huffman only", CMPR_GZIP, zlib_stream(raw, 6, 31, Z_HUFFMAN_ONLY)},
      {"gzip, stored", CMPR_GZIP, zlib_stream(raw, 0, 31, 0)},
      {"gzip, name, comment, header check", CMPR_GZIP, zlib_stream(raw, 6, 31, 0, &header)},
      {"zlib, default level", CMPR_Z, zlib_stream(raw, Z_DEFAULT_COMPRESSION, 15, 0)},
      {"zlib, fixed codes", CMPR_Z, zlib_stream(raw, 6, 15, Z_FIXED)},
      {"zlib, level 9, small window", CMPR_Z, zlib_stream(raw, 9, 10, 0)},
  };
  for (const Case &c : cases) {
    Bytes back(raw.size());
    std::size_t n = 0;
    int err = 9;
    EXPECT_EQ(cmpr_inflate(back.data(), back.size(), c.packed.data(), c.packed.size(), c.method,
                           &n, &err),
              0)
        << c.what;
    EXPECT_TRUE(n == raw.size() && back == raw) << c.what;

    // A block's section: the stream, then padding that is not read as data.
    Bytes section = c.packed;
    section.resize(section.size() + 300, ' ');
    File f = stream_with(section);
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(cmpr_frinflate(back.data(), back.size(), f.get(), section.size(), c.method, &n, &err),
              0)
        << c.what;
    EXPECT_TRUE(n == raw.size() && back == raw) << c.what;

    // A whole file of two such members (two streams one after the other).
    Bytes twice = c.packed;
    twice.insert(twice.end(), c.packed.begin(), c.packed.end());
    File in = stream_with(twice);
    File out(std::tmpfile());
    EXPECT_EQ(cmpr_inflatefile(out.get(), in.get(), c.method, &n, &err), 0) << c.what;
    Bytes both = raw;
    both.insert(both.end(), raw.begin(), raw.end());
    EXPECT_TRUE(n == both.size() && contents(out.get()) == both) << c.what;
  }
}

// The size at the end of a gzip file may lie. It is believed only when it
// fits the bytes at hand, and in any case zlib has the last word.
TEST(CmprInterop, GzipSizeFieldIsCheckedNotTrusted) {
  const Bytes raw = counts(100000, 5);
  const Bytes packed = zlib_stream(raw, 6, 31, 0);
  auto with_size = [&](std::uint32_t isize) {
    Bytes b = packed;
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<unsigned char>(isize >> (8 * k));
    return b;
  };
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"size of nearly 4 GiB", with_size(0xfffffff0u)},
      {"size beyond any ratio", with_size(static_cast<std::uint32_t>(packed.size() * 2000))},
      {"size too small", with_size(1000)},
      {"size one too large", with_size(static_cast<std::uint32_t>(raw.size() + 1))},
  };
  for (const Case &c : cases) {
    File in = stream_with(c.bytes);
    File out(std::tmpfile());
    int err = 0;
    QuietStderr quiet;
    EXPECT_EQ(cmpr_inflatefile(out.get(), in.get(), CMPR_GZIP, nullptr, &err), -1) << c.what;
    EXPECT_EQ(err, -3) << c.what;
    EXPECT_NE(quiet.text().find("cmpr_inflatefile: invalid or incomplete deflate data"),
              std::string::npos)
        << c.what;
  }
}

// A damaged section of a file gives zlib's error value and message, and the
// routine reads no further than the section.
TEST(CmprInterop, DamagedSectionsGiveZlibsVerdict) {
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    const Bytes raw = counts(80000, 7);
    Bytes packed(raw.size());
    std::size_t n = 0;
    ASSERT_EQ(cmpr_deflate(packed.data(), packed.size(), raw.data(), raw.size(), method, &n,
                           nullptr),
              0);
    packed.resize(n);
    struct Case {
      const char *what;
      Bytes bytes;
    } cases[] = {
        {"cut short", {packed.begin(), packed.end() - 5}},
        {"flipped payload", packed},
        {"flipped check", packed},
        {"other framing", zlib_stream(raw, 6, method == CMPR_GZIP ? 15 : 31, 0)},
    };
    cases[1].bytes[packed.size() / 2] ^= 0x40;
    // In the trailer: the CRC of gzip, the Adler sum of zlib.
    cases[2].bytes[packed.size() - (method == CMPR_GZIP ? 6 : 2)] ^= 0x01;
    for (const Case &c : cases) {
      Bytes file = c.bytes;
      file.insert(file.end(), 1000, 'x');  // the next block
      File f = stream_with(file);
      Bytes back(raw.size());
      int err = 0;
      QuietStderr quiet;
      EXPECT_EQ(cmpr_frinflate(back.data(), back.size(), f.get(), c.bytes.size(), method, &n, &err),
                -1)
          << c.what;
      // A flipped bit may make the data decode to more than the array:
      // zlib then runs out of room before it finds the damage.
      const int verdict = zlib_verdict(c.bytes, method == CMPR_GZIP ? 31 : 15, back.size());
      ASSERT_NE(verdict, 0) << c.what;
      EXPECT_EQ(err, verdict) << c.what << " method " << method;
      EXPECT_LE(n, back.size());
      EXPECT_LE(std::ftell(f.get()), static_cast<long>(c.bytes.size())) << c.what;
      EXPECT_NE(quiet.text().find(std::string("cmpr_frinflate: ") + cmpr_errval2string(verdict)),
                std::string::npos)
          << c.what;
      if (std::string(c.what) == "cut short") {
        EXPECT_NE(quiet.text().find("inflate should report Z_STREAM_END\n"), std::string::npos);
      }
    }
  }
}

// A whole gzip file of several members is inflated member by member, two at
// once with two threads, the second found by looking for the next member
// header. The same bytes, count and verdict as zlib alone must come out with
// one thread and two: for members written here (images appended one by one,
// each large enough to be worth a thread), one written by zlib with a
// header check (left to zlib mid-file), one whose stored data holds a whole
// member (a header look-alike that inflates cleanly but is not where the
// member before it ends), and damage in any member. (Members of 32 MiB, as
// a large file is split, are read in WholeFilesWrittenHereReadByZlibAndGzip.)
TEST(CmprInterop, MembersOfAWholeFileGiveZlibsBytesWithOneAndTwoThreads) {
  ThreadsReset reset;
  Bytes ours;
  std::size_t second = 0;  // where the second member starts
  for (unsigned image = 0; image < 4; ++image) {
    const Bytes raw = counts(1500000 + image, 17 + image);
    Bytes member(raw.size());
    std::size_t n = 0;
    ASSERT_EQ(cmpr_deflate(member.data(), member.size(), raw.data(), raw.size(), CMPR_GZIP, &n,
                           nullptr),
              0);
    ASSERT_GE(n, std::size_t{256} << 10);  // worth inflating beside another
    ours.insert(ours.end(), member.begin(), member.begin() + static_cast<std::ptrdiff_t>(n));
    if (image == 0) second = n;
  }

  Bytes inner = zlib_stream(counts(5000, 3), 6, 31, 0);  // starts with a plain member header
  Bytes decoy = counts(300000, 4);  // past the size worth a thread
  decoy.insert(decoy.end(), inner.begin(), inner.end());
  decoy.resize(decoy.size() + 3000, 7);
  char name[] = "frame0002.ryl";
  gz_header header{};
  header.name = reinterpret_cast<Bytef *>(name);
  header.hcrc = 1;
  const Bytes checked = zlib_stream(counts(70000, 5), 6, 31, 0, &header);

  auto joined = [](std::initializer_list<const Bytes *> parts) {
    Bytes all;
    for (const Bytes *p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
  };
  const Bytes stored_decoy = zlib_stream(decoy, 0, 31, 0);  // stored: the decoy stays visible
  Bytes small(30000);
  std::size_t small_size = 0;
  const Bytes small_raw = counts(20000, 9);
  ASSERT_EQ(cmpr_deflate(small.data(), small.size(), small_raw.data(), small_raw.size(), CMPR_GZIP,
                         &small_size, nullptr),
            0);
  small.resize(small_size);
  struct Case {
    const char *what;
    Bytes file;
  } cases[] = {
      {"members written here", ours},
      {"then one with a header check", joined({&ours, &checked})},
      {"a member holding a member", joined({&stored_decoy, &small, &small})},
      {"flipped byte in the second member", ours},
      {"flipped byte in the last member", ours},
      {"cut in the last member", {ours.begin(), ours.end() - 5}},
      {"garbage after the last member", joined({&ours, &decoy})},
  };
  cases[3].file[second + 1000] ^= 0x10;
  cases[4].file[ours.size() - 200] ^= 0x10;

  for (const Case &c : cases) {
    Bytes expected;
    const int verdict = zlib_members(c.file, &expected);
    for (int threads : {1, 2}) {
      parallel_set_threads(threads);
      File f = stream_with(c.file);
      File out(std::tmpfile());
      std::size_t n = 0;
      int err = 99;
      QuietStderr quiet;
      const int r = cmpr_inflatefile(out.get(), f.get(), CMPR_GZIP, &n, &err);
      const std::string where = std::string(c.what) + ", threads " + std::to_string(threads);
      EXPECT_EQ(r, verdict ? -1 : 0) << where;
      EXPECT_EQ(err, verdict) << where;
      EXPECT_EQ(n, expected.size()) << where;
      EXPECT_TRUE(contents(out.get()) == expected) << where;
      if (verdict) {
        EXPECT_NE(quiet.text().find("cmpr_inflatefile: invalid or incomplete deflate data"),
                  std::string::npos)
            << where;
      }
    }
  }
}
