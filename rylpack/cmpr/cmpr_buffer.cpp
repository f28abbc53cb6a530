// cmpr with libdeflate: whole buffers compressed and inflated in one call.
//
// libdeflate has no streaming interface: it needs all input at once and
// room for all output. It serves every case where both are known and
// bounded: blocks in memory, a block's section in a file, and whole gzip
// files member by member (every member this module writes holds at most
// kPiece bytes). Whatever it rejects is handed back (kUseZlib) with the
// input put back where it was (for a whole file: at the member it could
// not read), and zlib then inflates it again and reports exactly what it
// always reported; a damaged stream costs a second look, an intact one is
// read once.
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/cmpr/cmpr_internal.h"
#include "rylpack/parallel/parallel.h"

namespace cmpr_detail {

namespace {

// The largest piece of a whole file held in memory at once (input or
// output); a file of more is compressed as several gzip members.
constexpr std::size_t kPiece = std::size_t{32} << 20;
// A compressed-bytes buffer larger than this is given back after use rather
// than kept for the next block.
constexpr std::size_t kKeepScratch = std::size_t{64} << 20;
// No deflate stream expands data by more than about 1032:1; a size field
// claiming more than that from the bytes at hand is not believed.
constexpr std::uint64_t kMaxInflateRatio = 1032;

struct CompressorFree {
  void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
  void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// What the engine keeps between calls, one per thread: the compressor (its
// tables take hundreds of kilobytes, too much to set up for every block),
// the decompressor, and the buffer that receives a block's compressed bytes
// from a file, kept so that reading a series does not allocate per block.
struct Workspace {
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
  std::unique_ptr<unsigned char[]> scratch;
  std::size_t scratch_len = 0;
};

Workspace &workspace() {
  thread_local Workspace w;
  return w;
}

libdeflate_compressor *compressor() {
  Workspace &w = workspace();
  if (!w.compressor) w.compressor.reset(libdeflate_alloc_compressor(kDefaultLevel));
  return w.compressor.get();
}

libdeflate_decompressor *decompressor() {
  Workspace &w = workspace();
  if (!w.decompressor) w.decompressor.reset(libdeflate_alloc_decompressor());
  return w.decompressor.get();
}

// The scratch buffer with room for n bytes (contents undefined), or null.
unsigned char *scratch(std::size_t n) {
  Workspace &w = workspace();
  if (w.scratch_len < n || !w.scratch) {
    w.scratch.reset();
    w.scratch_len = 0;
    try {
      w.scratch = std::make_unique_for_overwrite<unsigned char[]>(n ? n : 1);
    } catch (const std::bad_alloc &) { return nullptr; }
    w.scratch_len = n;
  }
  return w.scratch.get();
}

void trim_scratch() {
  Workspace &w = workspace();
  if (w.scratch_len > kKeepScratch) {
    w.scratch.reset();
    w.scratch_len = 0;
  }
}

// A buffer of n bytes whose contents are undefined, or null.
std::unique_ptr<unsigned char[]> buffer(std::size_t n) {
  try {
    return std::make_unique_for_overwrite<unsigned char[]>(n ? n : 1);
  } catch (const std::bad_alloc &) { return nullptr; }
}

const char *framing(int method) { return method == CMPR_GZIP ? "gzip" : "zlib"; }

std::size_t compress(libdeflate_compressor *c, int method, const void *in, std::size_t n,
                     void *out, std::size_t avail) {
  return method == CMPR_GZIP ? libdeflate_gzip_compress(c, in, n, out, avail)
                             : libdeflate_zlib_compress(c, in, n, out, avail);
}

std::size_t compress_bound(libdeflate_compressor *c, int method, std::size_t n) {
  return method == CMPR_GZIP ? libdeflate_gzip_compress_bound(c, n)
                             : libdeflate_zlib_compress_bound(c, n);
}

// ---- the framing around the deflate data -------------------------------------
//
// The framing is read here and the deflate data inflated raw, rather than
// through libdeflate's gzip and zlib routines, so that the check value of a
// large output (a detector image is 16 MiB; the CRC takes a tenth of the
// time of inflating it) can be summed in two halves on two threads.

constexpr std::size_t kGzipTrailer = 8;  // CRC-32 and size, little-endian
constexpr std::size_t kZlibTrailer = 4;  // Adler-32, big-endian
constexpr std::size_t kGzipShortest = 18;
constexpr std::size_t kZlibShortest = 6;
// A member of a whole file whose compressed bytes are fewer than this is
// inflated alone: the next is not worth starting a thread for.
constexpr std::size_t kMemberInParts = std::size_t{256} << 10;
// Below this the check value is summed in the caller alone: starting a
// thread would cost more than half the sum saves.
constexpr std::size_t kCheckInParts = std::size_t{2} << 20;

std::uint32_t le32(const unsigned char *p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint32_t be32(const unsigned char *p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The length of the header of the stream in in[0..n), or 0 when it is
// damaged, too short for a trailer to follow, or carries a header CRC
// (zlib checks that, libdeflate never did: such a stream goes to zlib).
std::size_t header_length(int method, const unsigned char *in, std::size_t n) {
  if (method != CMPR_GZIP) {
    if (n < kZlibShortest) return 0;
    const unsigned cmf = in[0], flg = in[1];
    const bool deflate = (cmf & 0x0f) == 8, window = (cmf >> 4) <= 7, dict = (flg & 0x20) != 0;
    if ((cmf << 8 | flg) % 31 != 0 || !deflate || !window || dict) return 0;
    return 2;
  }
  if (n < kGzipShortest || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8) return 0;
  const unsigned flg = in[3];
  constexpr unsigned kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
  constexpr unsigned kReserved = 0xe0;
  if (flg & (kReserved | kHeaderCrc)) return 0;
  std::size_t at = 10;  // magic, method, flags, time, extra flags, system
  if (flg & kExtra) {
    const std::size_t xlen = in[at] | std::size_t{in[at + 1]} << 8;
    at += 2;
    if (n - at < xlen + kGzipTrailer) return 0;
    at += xlen;
  }
  for (unsigned field : {kName, kComment}) {  // each ends with a zero byte
    if (!(flg & field)) continue;
    while (at < n && in[at++] != 0) {
    }
    if (n - at < kGzipTrailer) return 0;
  }
  return at;
}

// The CRC-32 (gzip) or Adler-32 (zlib) of p[0..n). A large output is
// summed in two halves at once when a second thread is there and free
// (halves), the halves joined with zlib's combine rule: the same value
// either way.
std::uint32_t check_value(int method, const unsigned char *p, std::size_t n, bool halves) {
  const bool crc = method == CMPR_GZIP;
  auto sum = [crc](const unsigned char *q, std::size_t m) -> std::uint32_t {
    return crc ? libdeflate_crc32(0, q, m) : libdeflate_adler32(1, q, m);
  };
  if (!halves || n < kCheckInParts || parallel_threads() < 2) return sum(p, n);
  const std::size_t half = n / 2;
  std::uint32_t first = 0;
  ParallelTask task;
  task.start([&] { first = sum(p, half); });
  const std::uint32_t second = sum(p + half, n - half);
  task.wait();
  const auto len = static_cast<z_off_t>(n - half);
  return static_cast<std::uint32_t>(crc ? crc32_combine(first, second, len)
                                        : adler32_combine(first, second, len));
}

// Inflates one stream at the start of in and checks its trailer; bytes
// after its end are allowed (a block's section is padded, a file may hold
// further members). *used is the length of the stream. Two streams
// inflated at once sum their check values alone (halves false), so that
// the library never runs more threads than it may.
libdeflate_result decompress(int method, const void *in, std::size_t n, void *out,
                             std::size_t avail, std::size_t *used, std::size_t *got,
                             bool halves = true) {
  libdeflate_decompressor *d = decompressor();
  if (!d) return LIBDEFLATE_BAD_DATA;  // out of memory: zlib will say so
  const auto *p = static_cast<const unsigned char *>(in);
  const std::size_t head = header_length(method, p, n);
  if (head == 0) return LIBDEFLATE_BAD_DATA;
  const std::size_t tail = method == CMPR_GZIP ? kGzipTrailer : kZlibTrailer;
  std::size_t body = 0;
  *got = 0;
  libdeflate_result r =
      libdeflate_deflate_decompress_ex(d, p + head, n - head - tail, out, avail, &body, got);
  if (r != LIBDEFLATE_SUCCESS) return r;
  const unsigned char *t = p + head + body;
  const std::uint32_t sum =
      check_value(method, static_cast<const unsigned char *>(out), *got, halves);
  const bool intact = method == CMPR_GZIP
                          ? le32(t) == sum && le32(t + 4) == static_cast<std::uint32_t>(*got)
                          : be32(t) == sum;
  if (!intact) return LIBDEFLATE_BAD_DATA;
  *used = head + body + tail;
  return LIBDEFLATE_SUCCESS;
}

void say_zlib(const char *who, libdeflate_result r) {
  if (debugging()) std::printf("%s: libdeflate result %d, read again with zlib\n", who, r);
}

// The most compressed bytes a stream of n output bytes needs from any sane
// encoder: stored blocks, framing and a generous gzip header.
std::size_t section_limit(std::size_t n) { return n + n / 8 + 65536; }

// The header this module's writer (and gzip -n) puts before every member:
// deflate, no flags, no time.
constexpr unsigned char kPlainMember[8] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0};

// Where a member after the one at p[0] may start: the first plain member
// header past the shortest member, or n when there is none in p[0..n).
std::size_t next_member_guess(const unsigned char *p, std::size_t n) {
  for (std::size_t at = kGzipShortest; at + sizeof kPlainMember <= n; ++at) {
    const void *hit = std::memchr(p + at, kPlainMember[0], n - at);
    if (!hit) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char *>(hit) - p);
    if (at + sizeof kPlainMember <= n &&
        std::memcmp(p + at, kPlainMember, sizeof kPlainMember) == 0)
      return at;
  }
  return n;
}

// Whether the rest of inp, from where it stands to its end, is for this
// module to inflate member by member; if so *start and *end are those
// places. Otherwise zlib reads it piecewise.
bool members_from_here(FILE *inp, int method, off_t *start, std::uint64_t *end) {
  // Only gzip members say where they end; a zlib stream of unknown length
  // is read piecewise by zlib.
  if (method != CMPR_GZIP) return false;
  *start = ftello(inp);
  struct stat st;
  if (*start < 0 || fstat(fileno(inp), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= *start + static_cast<off_t>(kGzipShortest)) return false;
  *end = static_cast<std::uint64_t>(st.st_size);
  // The size field of the last member: one of more than a piece was not
  // written here (a file of one large member from elsewhere), and zlib
  // reads it without a wasted first try.
  unsigned char last[4];
  return pread(fileno(inp), last, 4, st.st_size - 4) == 4 && le32(last) <= kPiece;
}

}  // namespace

int buffer_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced) {
  *produced = 0;
  if (debugging())
    std::printf("%s: libdeflate_%s_compress(level=%d), as from %s\n", who, framing(method),
                kDefaultLevel,
                method == CMPR_GZIP ? "deflateInit2(level=-1, method=8, windowBits=31, "
                                      "memLevel=8, strategy=0)"
                                    : "deflateInit(level=-1)");
  libdeflate_compressor *c = compressor();
  if (!c) return Z_MEM_ERROR;
  std::size_t n = compress(c, method, inp, inplen, out, outlen);
  if (n == 0) {
    // zlib would have filled all the space before giving up.
    if (debugging()) std::printf("output buffer too short\n");
    *produced = outlen;
    return Z_ERRNO;
  }
  *produced = n;
  return Z_OK;
}

int buffer_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced) {
  *produced = 0;
  std::size_t used = 0;
  libdeflate_result r = decompress(method, inp, inplen, out, outlen, &used, produced);
  if (r == LIBDEFLATE_SUCCESS) return Z_OK;
  say_zlib(who, r);
  return kUseZlib;
}

int buffer_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int method,
                     const char *who, std::size_t *produced) {
  *produced = 0;
  const off_t start = ftello(inp);
  if (start < 0) return kUseZlib;  // not seekable: zlib reads it piecewise
  // Read no more than the stream can take: the section size comes from a
  // file and may be anything.
  const std::size_t want = std::min(inplen, section_limit(outlen));
  unsigned char *packed = scratch(want);
  if (!packed) return kUseZlib;
  const std::int64_t n = want ? read_input(packed, want, inp) : 0;
  libdeflate_result r = LIBDEFLATE_BAD_DATA;
  if (n >= 0) {
    std::size_t used = 0;
    r = decompress(method, packed, static_cast<std::size_t>(n), out, outlen, &used, produced);
  }
  trim_scratch();
  if (r == LIBDEFLATE_SUCCESS) return Z_OK;
  say_zlib(who, r);
  *produced = 0;
  if (!seek_input(inp, start)) return Z_ERRNO;
  return kUseZlib;
}

int buffer_inflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced) {
  *produced = 0;
  off_t start = 0;
  std::uint64_t end = 0;
  if (!members_from_here(inp, method, &start, &end)) return kUseZlib;
  const std::uint64_t size = end - static_cast<std::uint64_t>(start);

  // The window of compressed bytes holds at least one whole member of this
  // module (section_limit(kPiece)) from the next member on, and is filled
  // again only when less than that is left, so that a file of many small
  // members (blocks appended one by one) is not moved about per member.
  const std::size_t member_cap = section_limit(kPiece);
  const std::size_t window_cap =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, 2 * member_cap));
  const std::size_t out_cap =
      static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size * kMaxInflateRatio));
  const bool two = parallel_threads() > 1;
  std::unique_ptr<unsigned char[]> window = buffer(window_cap);
  std::unique_ptr<unsigned char[]> out[2] = {buffer(out_cap), two ? buffer(out_cap) : nullptr};
  if (!window || !out[0] || (two && !out[1])) return kUseZlib;

  struct Member {
    libdeflate_result r = LIBDEFLATE_BAD_DATA;
    std::size_t used = 0, got = 0;
  };
  std::uint64_t pos = static_cast<std::uint64_t>(start);  // the next member in the file
  std::size_t at = 0, held = 0;  // where pos is in the window, and the bytes it holds
  while (pos < end) {
    if (held - at < std::min<std::uint64_t>(member_cap, end - pos)) {
      std::memmove(window.get(), window.get() + at, held - at);
      held -= at;
      at = 0;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(window_cap, end - pos));
      const std::int64_t got = read_input(window.get() + held, want - held, inp);
      if (got > 0) held += static_cast<std::size_t>(got);
      if (held < want) break;  // the file shrank or cannot be read: zlib says which
    }
    const unsigned char *w = window.get() + at;
    const std::size_t n = held - at;
    // With two threads, the member that seems to follow (at the next plain
    // member header) is inflated beside the first; it is kept only when the
    // first ends exactly where it starts, so that a header look-alike inside
    // compressed data costs time, never a wrong byte. Small members are not
    // worth a thread.
    const std::size_t guess = two ? next_member_guess(w, n) : n;
    const bool beside = guess < n && guess >= kMemberInParts;
    Member first, second;
    auto write = [&](const unsigned char *bytes, std::size_t count) {
      const std::size_t wrote = std::fwrite(bytes, 1, count, outp);
      *produced += wrote;
      return wrote == count;
    };
    bool written = true;
    {
      ParallelTask task;
      if (beside)
        task.start([&, guess] {
          second.r = decompress(method, w + guess, n - guess, out[1].get(), out_cap,
                                &second.used, &second.got, false);
        });
      first.r =
          decompress(method, w, n, out[0].get(), out_cap, &first.used, &first.got, !beside);
      // The first member is written while the second may still be inflated.
      if (first.r == LIBDEFLATE_SUCCESS) written = write(out[0].get(), first.got);
    }
    if (!written) return Z_ERRNO;
    if (first.r != LIBDEFLATE_SUCCESS) break;
    const bool both = beside && first.used == guess && second.r == LIBDEFLATE_SUCCESS;
    if (both && !write(out[1].get(), second.got)) return Z_ERRNO;
    const std::size_t taken = first.used + (both ? second.used : 0);
    at += taken;
    pos += taken;
  }
  if (pos == end) return Z_OK;
  // zlib reads on from the first member not read here, and judges it; the
  // members before it are written and counted.
  say_zlib(who, LIBDEFLATE_BAD_DATA);
  return seek_input(inp, static_cast<std::int64_t>(pos)) ? kUseZlib : Z_ERRNO;
}

int buffer_deflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced) {
  *produced = 0;
  const off_t start = ftello(inp);
  if (start < 0) return kUseZlib;
  // A file that is smaller than a piece (a block appended as a member, a
  // short series) gets a buffer of its own size.
  std::size_t cap = kPiece;
  struct stat st;
  if (fstat(fileno(inp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= start)
    cap = static_cast<std::size_t>(
        std::min<std::uint64_t>(kPiece, static_cast<std::uint64_t>(st.st_size - start)));
  libdeflate_compressor *c = compressor();
  std::unique_ptr<unsigned char[]> piece = buffer(cap);
  if (!c || !piece) return kUseZlib;
  if (debugging())
    std::printf("%s: libdeflate_%s_compress(level=%d) of pieces of at most %zu bytes\n", who,
                framing(method), kDefaultLevel, kPiece);
  std::unique_ptr<unsigned char[]> packed;
  std::size_t packed_len = 0;
  for (bool first = true;; first = false) {
    const std::int64_t got = cap ? read_input(piece.get(), cap, inp) : 0;
    if (got < 0) return Z_ERRNO;
    const auto n = static_cast<std::size_t>(got);
    bool last = n < cap;
    if (!last) {
      int next = std::fgetc(inp);
      last = next == EOF;
      if (!last) std::ungetc(next, inp);
    }
    if (!last && method != CMPR_GZIP) {
      // One zlib stream cannot be split into several: zlib streams it.
      if (debugging()) std::printf("%s: more than one piece, compressed with zlib\n", who);
      return seek_input(inp, start) ? kUseZlib : Z_ERRNO;
    }
    if (n == 0 && !first) break;  // the input ended with the previous piece
    const std::size_t bound = compress_bound(c, method, n);
    if (packed_len < bound) {
      packed.reset();
      packed = buffer(bound);
      packed_len = packed ? bound : 0;
      if (!packed) return Z_MEM_ERROR;
    }
    const std::size_t m = compress(c, method, piece.get(), n, packed.get(), packed_len);
    if (m == 0) return Z_DATA_ERROR;  // cannot happen with the bound's room
    if (std::fwrite(packed.get(), 1, m, outp) != m) return Z_ERRNO;
    *produced += m;
    if (last) break;
  }
  return Z_OK;
}

}  // namespace cmpr_detail
