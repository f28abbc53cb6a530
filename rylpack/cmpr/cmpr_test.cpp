/*
 * Tests the compression module from outside: each test builds input, calls a cmpr routine and
 * checks its return value, its error value, the byte count it reports, and what it prints to
 * stderr or stdout. The memory routines are checked against zlib itself for both gzip and zlib
 * framing. The stream routines work on temporary files made by stream_with and read back by
 * contents. The name helpers are checked through tables of inputs and expected results. Tests that
 * change module-wide settings (thread count, debug flag, installed stream routines) reset them
 * before they end, so later tests do not run with those settings.
 */
#include "rylpack/cmpr/cmpr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr_test_util.h"
#include "rylpack/parallel/parallel.h"

namespace {

// Deleter that lets File close its stream when it goes out of scope; unique_ptr never calls it for
// a null pointer.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Returns a temporary file that holds bytes, positioned at its start, so a routine under test
// reads it as it would a real file; an empty vector gives an empty file.
File stream_with(const std::vector<unsigned char> &bytes) {
  File f(std::tmpfile());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

// Reads the whole stream from its start in 64 KiB chunks, so it also sees bytes that a routine
// wrote before leaving the position elsewhere; afterwards the position is at the end.
std::vector<unsigned char> contents(FILE *f) {
  std::vector<unsigned char> v;
  std::rewind(f);
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  return v;
}

// Half compressible text, half noise, so both paths of zlib are used.
std::vector<unsigned char> sample(std::size_t n, unsigned seed = 1) {
  // Blocks of 4096 bytes alternate. Even blocks repeat the eight letters and odd blocks take the
  // low byte of the generator. For example, byte 5000 (block 1) is noise and byte 9000 (block 2)
  // is the letter at 9000 % 8 = 0, 'a'. The same seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = (i / 4096) % 2 ? static_cast<unsigned char>(rng())
                          : static_cast<unsigned char>("abcdefgh"[i % 8]);
  return v;
}

// Compresses raw with the given framing and returns only the compressed bytes. The buffer has 1%
// plus 1024 bytes of slack over the input (100000 bytes get 102024), which leaves room for noise
// that does not shrink. err starts at 99 so a call that never sets it fails the check, and
// failures are reported with EXPECT so the caller still gets a vector back.
std::vector<unsigned char> deflated(const std::vector<unsigned char> &raw, int method) {
  std::vector<unsigned char> out(raw.size() + raw.size() / 100 + 1024);
  std::size_t n = 0;
  int err = 99;
  EXPECT_EQ(cmpr_deflate(out.data(), out.size(), raw.data(), raw.size(), method, &n, &err), 0);
  EXPECT_EQ(err, 0);
  out.resize(n);
  return out;
}

using cmpr_test::QuietStderr;

// Zero, one, each of 512 and 16384 with its neighbours on both sides, and a size over 3 MiB that
// is not a round number.
const std::size_t kSizes[] = {0, 1, 511, 512, 513, 16383, 16384, 16385, 3 * 1024 * 1024 + 7};

}  // namespace

TEST(CmprMemory, RoundTripOverSizesAndFramings) {
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    for (std::size_t size : kSizes) {
      std::vector<unsigned char> raw = sample(size);
      std::vector<unsigned char> packed = deflated(raw, method);
      ASSERT_GT(packed.size(), 0u);
      // The framing is the one asked for.
      if (method == CMPR_GZIP) {
        // 0x1f 0x8b are the two gzip magic bytes.
        EXPECT_EQ(packed[0], 0x1f) << size;
        EXPECT_EQ(packed[1], 0x8b) << size;
      } else {
        // Read as a big-endian 16-bit number, a zlib header is a multiple of 31, and the low
        // nibble of its first byte is 8 for deflate.
        EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << size;
        EXPECT_EQ(packed[0] & 0x0f, 8) << size;
      }
      // And zlib itself reads it (gzip needs the 16+ window form).
      std::vector<unsigned char> check(size + 1);
      // check has one spare byte, so a stream that decodes to more than size bytes shows up in
      // total_out instead of stopping for lack of room.
      z_stream s{};
      // windowBits 31 is 15 plus 16, which makes zlib expect a gzip header and trailer; 15 alone
      // expects zlib framing.
      ASSERT_EQ(inflateInit2(&s, method == CMPR_GZIP ? 31 : 15), Z_OK);
      s.next_in = packed.data();
      s.avail_in = static_cast<uInt>(packed.size());
      s.next_out = check.data();
      s.avail_out = static_cast<uInt>(check.size());
      EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << size;
      EXPECT_EQ(s.total_out, size);
      inflateEnd(&s);

      std::vector<unsigned char> back(size);
      // n and err start at values the call must overwrite, so the checks below show that both were
      // set.
      std::size_t n = 12345;
      int err = 99;
      EXPECT_EQ(
          cmpr_inflate(back.data(), back.size(), packed.data(), packed.size(), method, &n, &err), 0)
          << size;
      EXPECT_EQ(err, 0);
      EXPECT_EQ(n, size);
      EXPECT_TRUE(back == raw) << "method " << method << " size " << size;
    }
  }
}

TEST(CmprMemory, ZerosShrinkToAFewKilobytes) {
  // 4000000 zero bytes must come to under 8192 bytes, a ratio above 488 to 1; err is passed as
  // nullptr, which the call must accept.
  std::vector<unsigned char> zeros(4000000, 0);
  std::vector<unsigned char> out(zeros.size());
  std::size_t n = 0;
  ASSERT_EQ(
      cmpr_deflate(out.data(), out.size(), zeros.data(), zeros.size(), CMPR_GZIP, &n, nullptr), 0);
  EXPECT_LT(n, 8192u);
}

TEST(CmprMemory, OutputTooShortFails) {
  std::vector<unsigned char> raw = sample(100000, 7);
  std::mt19937 rng(3);
  for (auto &b : raw) b = static_cast<unsigned char>(rng());  // incompressible
  // An output buffer only as large as the input: random bytes grow under deflate, so the call must
  // fail with -1 and err -1, and must not report more bytes than the buffer holds.
  std::vector<unsigned char> out(raw.size());
  std::size_t n = 0;
  int err = 0;
  QuietStderr quiet;
  EXPECT_EQ(cmpr_deflate(out.data(), out.size(), raw.data(), raw.size(), CMPR_Z, &n, &err), -1);
  EXPECT_EQ(err, -1);
  EXPECT_LE(n, out.size());
  EXPECT_NE(quiet.text().find("cmpr_deflate: error reading or writing data buffer (cmpr : V1.10"),
            std::string::npos)
      << quiet.text();

  QuietStderr quiet2;
  std::vector<unsigned char> packed = deflated(sample(50000), CMPR_GZIP);
  // The 50000 bytes need 50000 bytes of output; one byte short fails, and n is then the full
  // buffer.
  std::vector<unsigned char> small(49999);
  err = 0;
  EXPECT_EQ(
      cmpr_inflate(small.data(), small.size(), packed.data(), packed.size(), CMPR_GZIP, &n, &err),
      -1);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(n, small.size());
  err = 0;
  // A zero-length output buffer fails the same way, even for 10 bytes of input.
  EXPECT_EQ(cmpr_deflate(out.data(), 0, raw.data(), 10, CMPR_GZIP, &n, &err), -1);
  EXPECT_EQ(err, -1);
}

TEST(CmprMemory, DamagedInputGivesDataError) {
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    std::vector<unsigned char> raw = sample(70000, 5);
    std::vector<unsigned char> packed = deflated(raw, method);
    struct Damage {
      const char *what;
      std::vector<unsigned char> bytes;
    } cases[] = {
        {"truncated by one", {packed.begin(), packed.end() - 1}},
        {"truncated to half", {packed.begin(), packed.begin() + packed.size() / 2}},
        {"header only", {packed.begin(), packed.begin() + 2}},
        {"empty", {}},
        {"flipped payload byte", packed},
        {"flipped check byte", packed},
    };
    // Flips one byte halfway through the stream, far from both the header and the trailer.
    cases[4].bytes[cases[4].bytes.size() / 2] ^= 0x55;
    // For gzip this changes the stored length; for zlib it changes the Adler-32 sum.
    cases[5].bytes[cases[5].bytes.size() - 2] ^= 0x01;  // in the trailer of both framings
    for (auto &c : cases) {
      std::vector<unsigned char> back(raw.size());
      std::size_t n = 0;
      int err = 0;
      QuietStderr quiet;
      EXPECT_EQ(
          cmpr_inflate(back.data(), back.size(), c.bytes.data(), c.bytes.size(), method, &n, &err),
          -1)
          << c.what;
      // Every kind of damage, the empty input included, must give err -3 rather than the -1 of a
      // buffer or read failure.
      EXPECT_EQ(err, -3) << c.what << " method " << method;
      EXPECT_LE(n, back.size());
    }
  }
  // The documented message for a stream that just stops.
  std::vector<unsigned char> packed = deflated(sample(1000), CMPR_GZIP);
  std::vector<unsigned char> back(1000);
  QuietStderr quiet;
  // Cutting the last 3 bytes leaves the trailer incomplete, so inflate never reaches the stream
  // end and both messages are printed; null n and err are accepted.
  cmpr_inflate(back.data(), back.size(), packed.data(), packed.size() - 3, CMPR_GZIP, nullptr,
               nullptr);
  EXPECT_NE(quiet.text().find("inflate should report Z_STREAM_END\n"), std::string::npos);
  EXPECT_NE(quiet.text().find("cmpr_inflate: invalid or incomplete deflate data"),
            std::string::npos);
}

// A large output's check value is summed in two halves on two threads. A
// stream that decodes cleanly but whose trailer belongs to other data (one
// byte changed early or late in the array) must be refused with one thread
// and with two, and an intact one must give the same bytes both ways.
TEST(CmprMemory, CheckValueSummedInHalvesFindsAChangeInEitherHalf) {
  // Sets the thread count back to 0 however the test ends.
  struct ThreadsReset {
    ~ThreadsReset() { parallel_set_threads(0); }
  } reset;
  // 5242883 bytes cannot be split into equal halves; one split is 2621441 and 2621442.
  const std::size_t size = 5 * 1024 * 1024 + 3;  // odd, so the halves differ in length
  const std::vector<unsigned char> raw = sample(size, 21);
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    const std::vector<unsigned char> packed = deflated(raw, method);
    // The trailer is the last 8 bytes of gzip (CRC, size), 4 of zlib (Adler).
    const std::size_t check_at = packed.size() - (method == CMPR_GZIP ? 8 : 4);
    struct Case {
      const char *what;
      // Every changed_at below size is a real offset; size itself marks the intact case.
      std::size_t changed_at;  // the byte of the array changed, or size for none
    } cases[] = {{"intact", size}, {"first half", 1000}, {"second half", size - 1000}};
    for (const Case &c : cases) {
      std::vector<unsigned char> stream = packed;
      if (c.changed_at < size) {
        // Compresses a copy with one bit changed, then gives it the real array's trailer. The
        // deflate data is valid and decodes to size bytes, but the check value belongs to raw, so
        // only the check can catch the change.
        std::vector<unsigned char> other = raw;
        other[c.changed_at] ^= 0x01;
        stream = deflated(other, method);
        // Its deflate data with the trailer of the real array.
        const std::size_t other_check = stream.size() - (packed.size() - check_at);
        std::copy(packed.begin() + static_cast<std::ptrdiff_t>(check_at), packed.end(),
                  stream.begin() + static_cast<std::ptrdiff_t>(other_check));
      }
      for (int threads : {1, 2}) {
        parallel_set_threads(threads);
        std::vector<unsigned char> back(size);
        std::size_t n = 0;
        int err = 99;
        QuietStderr quiet;
        // With debug on, the module says when it hands a stream to zlib: an
        // intact one must be read in one go, its check value accepted.
        const int debug = cmpr_debug(1);
        // Stdout is captured only around this one call, so only that call's debug lines are
        // searched.
        testing::internal::CaptureStdout();
        const int r = cmpr_inflate(back.data(), back.size(), stream.data(), stream.size(), method,
                                   &n, &err);
        const std::string said = testing::internal::GetCapturedStdout();
        cmpr_debug(debug);
        const std::string where = std::string(c.what) + ", method " + std::to_string(method) +
                                  ", threads " + std::to_string(threads);
        // The intact case must decode in one pass: the bytes match and the debug output never
        // mentions a second read with zlib.
        if (c.changed_at == size) {
          EXPECT_EQ(r, 0) << where;
          EXPECT_EQ(err, 0) << where;
          EXPECT_TRUE(back == raw) << where;
          EXPECT_EQ(said.find("read again with zlib"), std::string::npos) << where << ": " << said;
        } else {
          // A change in either half must be refused as a data error, with the message, whatever
          // the thread count.
          EXPECT_EQ(r, -1) << where;
          EXPECT_EQ(err, -3) << where;
          EXPECT_NE(quiet.text().find("cmpr_inflate: invalid or incomplete deflate data"),
                    std::string::npos)
              << where;
        }
      }
    }
  }
}

TEST(CmprMemory, UnknownMethodFailsAtOnce) {
  unsigned char in[4] = {1, 2, 3, 4}, out[64];
  // Each of these values is refused before any work. For deflate, the byte count must also be
  // reset to 0.
  for (int method : {0, 1, 4, -2}) {
    std::size_t n = 7;
    int err = 0;
    QuietStderr quiet;
    EXPECT_EQ(cmpr_deflate(out, sizeof out, in, sizeof in, method, &n, &err), -1);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(n, 0u);
    err = 0;
    EXPECT_EQ(cmpr_inflate(out, sizeof out, in, sizeof in, method, &n, &err), -1);
    EXPECT_EQ(err, -1);
  }
}

TEST(CmprStream, FrinflateReadsOnlyItsSection) {
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    for (std::size_t size : kSizes) {
      std::vector<unsigned char> raw = sample(size, 9);
      std::vector<unsigned char> packed = deflated(raw, method);
      std::vector<unsigned char> file = packed;
      // The bytes after the compressed section stand in for the next block of a file; reading into
      // them would show up as a wrong position or wrong output.
      const std::string tail = "NEXT BLOCK";
      file.insert(file.end(), tail.begin(), tail.end());
      File f = stream_with(file);
      std::vector<unsigned char> back(size);
      std::size_t n = 0;
      int err = 9;
      // Allowed to read up to the uncompressed size, as the block reader
      // does; it must not go past the section when that is larger.
      std::size_t limit = std::max(size, packed.size());
      // limit is never below packed.size(), so the section length passed is exactly packed.size().
      EXPECT_EQ(cmpr_frinflate(back.data(), back.size(), f.get(), std::min(limit, packed.size()),
                               method, &n, &err),
                0)
          << size;
      EXPECT_EQ(err, 0);
      EXPECT_EQ(n, size);
      EXPECT_TRUE(back == raw) << size;
      // The file position after the call must not pass the end of the section, so the tail stays
      // unread.
      EXPECT_LE(std::ftell(f.get()), static_cast<long>(packed.size())) << size;
    }
  }
}

TEST(CmprStream, FrinflateOfAFileThatEndsEarly) {
  std::vector<unsigned char> raw = sample(40000, 4);
  std::vector<unsigned char> packed = deflated(raw, CMPR_GZIP);
  // Dropping 100 bytes removes the trailer and part of the deflate data. The call is told the
  // section is 40000 bytes, more than the file holds, so it meets end of file inside the stream.
  packed.resize(packed.size() - 100);
  File f = stream_with(packed);
  std::vector<unsigned char> back(raw.size());
  std::size_t n = 0;
  int err = 0;
  QuietStderr quiet;
  EXPECT_EQ(cmpr_frinflate(back.data(), back.size(), f.get(), raw.size(), CMPR_GZIP, &n, &err), -1);
  EXPECT_EQ(err, -3);
  EXPECT_NE(quiet.text().find("inflate should report Z_STREAM_END"), std::string::npos);
  EXPECT_NE(quiet.text().find("cmpr_frinflate: "), std::string::npos);
}

TEST(CmprStream, FileRoundTripAndConcatenatedMembers) {
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{513}, std::size_t{2500000}}) {
      std::vector<unsigned char> raw = sample(size, 11);
      File in = stream_with(raw);
      File packed(std::tmpfile());
      std::size_t n = 0;
      int err = 9;
      // Compresses file to file; n then reports the compressed size, which is checked against what
      // the output file holds.
      ASSERT_EQ(cmpr_deflatefile(packed.get(), in.get(), method, &n, &err), 0);
      EXPECT_EQ(err, 0);
      std::vector<unsigned char> bytes = contents(packed.get());
      EXPECT_EQ(n, bytes.size());
      // contents left packed at its end, so it is rewound before being read as input.
      std::rewind(packed.get());
      File out(std::tmpfile());
      ASSERT_EQ(cmpr_inflatefile(out.get(), packed.get(), method, &n, &err), 0) << size;
      EXPECT_EQ(n, size);
      EXPECT_TRUE(contents(out.get()) == raw) << size;
    }
  }
  // Three gzip members appended one after the other read as one file.
  std::vector<unsigned char> whole, file;
  // The members are 30001, 30002 and 30003 bytes, each from its own seed. inflatefile must go on
  // after each gzip trailer and report the total, 90006 bytes.
  for (unsigned seed : {1u, 2u, 3u}) {
    std::vector<unsigned char> part = sample(30000 + seed, seed);
    whole.insert(whole.end(), part.begin(), part.end());
    std::vector<unsigned char> member = deflated(part, CMPR_GZIP);
    file.insert(file.end(), member.begin(), member.end());
  }
  File in = stream_with(file);
  File out(std::tmpfile());
  std::size_t n = 0;
  ASSERT_EQ(cmpr_inflatefile(out.get(), in.get(), CMPR_GZIP, &n, nullptr), 0);
  EXPECT_EQ(n, whole.size());
  EXPECT_TRUE(contents(out.get()) == whole);
}

TEST(CmprStream, DamagedFilesFail) {
  std::vector<unsigned char> packed = deflated(sample(100000, 8), CMPR_GZIP);
  struct Damage {
    const char *what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"truncated", {packed.begin(), packed.end() - 10}},
      {"flipped", packed},
      {"garbage after member", packed},
      {"empty", {}},
  };
  // Inverts every bit of a byte a third of the way in.
  cases[1].bytes[packed.size() / 3] ^= 0xff;
  // Bytes after a complete member that are not a valid next member must fail rather than be
  // ignored.
  cases[2].bytes.insert(cases[2].bytes.end(), {'x', 'y', 'z'});
  for (auto &c : cases) {
    File in = stream_with(c.bytes);
    File out(std::tmpfile());
    int err = 0;
    QuietStderr quiet;
    // n is null here, so only the return value, err and the message are checked.
    EXPECT_EQ(cmpr_inflatefile(out.get(), in.get(), CMPR_GZIP, nullptr, &err), -1) << c.what;
    EXPECT_EQ(err, -3) << c.what;
    EXPECT_NE(quiet.text().find("cmpr_inflatefile: "), std::string::npos) << c.what;
  }
}

TEST(CmprStream, WriteErrorsAreReported) {
  // /dev/full can be opened, but every write to it fails with ENOSPC; systems without it skip the
  // test.
  File full(std::fopen("/dev/full", "w"));
  if (!full) GTEST_SKIP() << "no /dev/full";
  File in = stream_with(sample(200000, 2));
  int err = 0;
  QuietStderr quiet;
  EXPECT_EQ(cmpr_deflatefile(full.get(), in.get(), CMPR_GZIP, nullptr, &err), -1);
  EXPECT_EQ(err, -1);
  // Inflating onto a full disk: a member's output written at once (larger
  // than the stream's buffer) and one left in the buffer until the end.
  for (std::size_t size : {std::size_t{3} << 20, std::size_t{1000}}) {
    // 3 << 20 is 3145728 bytes of output, against 1000 bytes for the small case.
    File packed = stream_with(deflated(sample(size, 3), CMPR_GZIP));
    File out(std::fopen("/dev/full", "w"));
    err = 0;
    EXPECT_EQ(cmpr_inflatefile(out.get(), packed.get(), CMPR_GZIP, nullptr, &err), -1) << size;
    EXPECT_EQ(err, -1) << size;
  }
}

// The stream routines read and go back through the installed routines:
// input that fails there (EIO half way through the compressed bytes, a
// seek back that fails) fails the routine with the read error value -1,
// never as success; with the defaults back the same input reads whole.
namespace {
// Reads that would reach past this offset fail; the test below sets it for each case.
std::int64_t g_readable = 0;  // the bytes of a stream that can be read
// A read goes ahead only if all n bytes lie before g_readable. With g_readable 500, a read of 100
// at offset 450 fails with EIO and returns -1, while one at offset 300 goes to fread. Short reads
// at end of file are passed on as fread returns them.
std::int64_t failing_read(void *data, std::size_t n, FILE *f) {
  const std::int64_t pos = ftello(f);
  const std::int64_t room = pos < g_readable ? g_readable - pos : 0;
  if (static_cast<std::int64_t>(n) <= room)
    return static_cast<std::int64_t>(std::fread(data, 1, n, f));
  errno = EIO;
  return -1;
}
// Fails every seek with EIO, so any attempt to go back in the input fails.
int failing_seek(FILE *, std::int64_t, int) {
  errno = EIO;
  return -1;
}
}  // namespace

TEST(CmprStream, ReadAndSeekErrorsOfTheInstalledRoutinesAreReported) {
  const std::vector<unsigned char> raw = sample(100000, 6);
  for (int method : {CMPR_GZIP, CMPR_Z}) {
    const std::vector<unsigned char> packed = deflated(raw, method);
    std::vector<unsigned char> flipped = packed;
    flipped[packed.size() / 3] ^= 0xff;
    // Half of the compressed stream can be read, so inflating fails partway through.
    g_readable = static_cast<std::int64_t>(packed.size() / 2);
    auto inflate_file = [&](const std::vector<unsigned char> &bytes) {
      File in = stream_with(bytes);
      File out(std::tmpfile());
      int err = 0;
      const int r = cmpr_inflatefile(out.get(), in.get(), method, nullptr, &err);
      // Each helper returns 0 for success with the right bytes, 1 for success with wrong bytes, or
      // the error value, so one EXPECT_EQ tells the three apart.
      return r == 0 ? (contents(out.get()) == raw ? 0 : 1) : err;
    };
    auto inflate_section = [&](const std::vector<unsigned char> &bytes) {
      File in = stream_with(bytes);
      std::vector<unsigned char> back(raw.size());
      int err = 0;
      const int r = cmpr_frinflate(back.data(), back.size(), in.get(), bytes.size(), method,
                                   nullptr, &err);
      return r == 0 ? (back == raw ? 0 : 1) : err;
    };
    auto deflate_file = [&](const std::vector<unsigned char> &bytes) {
      File in = stream_with(bytes);
      File out(std::tmpfile());
      int err = 0;
      return cmpr_deflatefile(out.get(), in.get(), method, nullptr, &err) == 0 ? 0 : err;
    };
    SCOPED_TRACE(method);
    {
      QuietStderr quiet;
      cmpr_set_stream_ops(failing_read, nullptr);
      EXPECT_EQ(inflate_file(packed), -1);
      EXPECT_EQ(inflate_section(packed), -1);
      // deflate_file reads raw rather than packed, so the readable limit becomes half of raw.
      g_readable = static_cast<std::int64_t>(raw.size() / 2);
      EXPECT_EQ(deflate_file(raw), -1);
      // Damaged bytes send the section to zlib: the way back fails.
      cmpr_set_stream_ops(nullptr, failing_seek);
      EXPECT_EQ(inflate_section(flipped), -1);
      cmpr_set_stream_ops(nullptr, nullptr);
      // With both routines reset, the damaged section reaches zlib and fails as a data error, -3,
      // not as a read error.
      EXPECT_EQ(inflate_section(flipped), -3);
    }
    // Outside the block the same inputs must succeed, even though g_readable is still set.
    EXPECT_EQ(inflate_file(packed), 0);
    EXPECT_EQ(inflate_section(packed), 0);
    EXPECT_EQ(deflate_file(raw), 0);
  }
}

TEST(CmprNames, ExtensionsAndNames) {
  struct Ext {
    const char *ext;
    int method;
  } exts[] = {
      {".gz", 2}, {".GZ", 2},  {".gzip", 2}, {".rylgz", 2}, {".RylGz", 2}, {".Z", 3},
      {".z", 3},  {".zip", 3}, {".ryl", 1},  {"", 1},       {".g", 1},     {nullptr, 1},
  };
  // The extensions listed match whatever their case, so .RylGz gives 2 like .gz. Anything else,
  // including an empty extension, a one-letter .g and null, gives 1.
  for (const auto &c : exts)
    EXPECT_EQ(cmpr_checkextension(c.ext), c.method) << (c.ext ? c.ext : "(null)");
  struct Type {
    const char *name;
    int method;
  } types[] = {
      {"scan.gz", 2}, {"/d/scan.ryl.Z", 3}, {"scan.zip", 3},    {"scan.ryl", 1},
      {"scan", 1},    {"run.gz/scan", 1},   {"scan.gz,1,3", 2},
  };
  // Only the last path part counts, so run.gz/scan gives 1, and a comma with what follows is not
  // part of the extension, so scan.gz,1,3 gives 2.
  for (const auto &c : types) EXPECT_EQ(cmpr_checkfiletype(c.name), c.method) << c.name;
  struct Name {
    const char *name;
    int method;
    const char *expect;
  } names[] = {
      {"scan.ryl", 2, "scan.ryl.gz"},   {"scan.ryl", 3, "scan.ryl.Z"},
      {"scan.ryl.gz", 3, "scan.ryl.Z"}, {"scan.Z", 2, "scan.gz"},
      {"scan.ryl", 1, "scan.ryl"},      {"scan.gz", 2, "scan.gz"},
  };
  // A known compression extension is replaced; .ryl is kept and the new extension added after it;
  // method 1 leaves the name unchanged.
  for (const auto &c : names) {
    char buf[64];
    EXPECT_STREQ(cmpr_filename(buf, sizeof buf, c.name, c.method), c.expect) << c.name;
  }
  char small[6];
  // A 6-byte buffer holds five characters and the terminator, so scan.ryl.gz is cut to scan.
  EXPECT_STREQ(cmpr_filename(small, sizeof small, "scan.ryl", 2), "scan.");
  // The version text joins the module's own version with zlib's version from the header it was
  // built against.
  EXPECT_EQ(std::string(cmpr_version()),
            std::string("cmpr : V1.10 Tessmor 2016-01-12 -- zlib : ") + ZLIB_VERSION);
  EXPECT_STREQ(cmpr_errval2string(-6), "zlib version mismatch!");
  EXPECT_STREQ(cmpr_errval2string(-4), "out of memory");
  EXPECT_STREQ(cmpr_errval2string(-2), "invalid compression level");
  // 5 has no text and gives an empty string, not null.
  EXPECT_STREQ(cmpr_errval2string(5), "");
}

TEST(CmprDebug, PrintsBeginAndEndLines) {
  // The previous setting is kept and put back after the call, so later tests do not print debug
  // lines.
  int old = cmpr_debug(1);
  testing::internal::CaptureStdout();
  std::vector<unsigned char> raw = sample(100);
  std::vector<unsigned char> out(1000);
  cmpr_deflate(out.data(), out.size(), raw.data(), raw.size(), CMPR_GZIP, nullptr, nullptr);
  std::string text = testing::internal::GetCapturedStdout();
  cmpr_debug(old);
  EXPECT_NE(text.find("cmpr_deflate BEGIN"), std::string::npos) << text;
  // Level -1 is zlib's default level, method 8 is deflate, windowBits 31 is 15 plus 16 for gzip
  // framing, and memLevel 8 and strategy 0 are zlib's defaults.
  EXPECT_NE(text.find("deflateInit2(level=-1, method=8, windowBits=31, memLevel=8, strategy=0)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cmpr_deflate END"), std::string::npos) << text;
}
