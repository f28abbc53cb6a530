// cmpr with zlib: deflate and inflate between memory and streams in pieces
// of 16384 bytes. This engine reads what libdeflate cannot (streams of
// unknown length, several members one after the other) and is the judge of
// damaged input: its error values and messages are the module's.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/cmpr/cmpr_internal.h"

namespace cmpr_detail {

namespace {

// Size of each input and output piece handed to zlib; it fits zlib's uInt counters, so the casts
// to uInt below never cut a piece.
constexpr std::size_t CHUNK = 16384;
constexpr int CMPR_DEF_MEM_LEVEL = 8;
constexpr int kGzipWindowBits = 31;  // 15 bits of window, gzip wrapper

// A zlib stream that is ended however the routine leaves.
struct ZStream {
  // s starts zero-filled, which leaves zalloc, zfree and opaque null so that zlib uses its own
  // allocator.
  z_stream s{};
  bool deflating = false;
  // ready is set only when init succeeded, so the destructor never ends a stream zlib did not set
  // up; deflating picks deflateEnd or inflateEnd.
  bool ready = false;
  ZStream() = default;
  ZStream(const ZStream &) = delete;
  ZStream &operator=(const ZStream &) = delete;
  ~ZStream() {
    if (ready) {
      if (deflating) deflateEnd(&s);
      else inflateEnd(&s);
    }
  }
};

// Starts a gzip-wrapped deflate (31 window bits) for CMPR_GZIP or a zlib-wrapped one for CMPR_Z,
// both at the default level; any other method returns Z_ERRNO before zlib is touched, leaving z
// not ready.
int init_deflate(ZStream &z, int method, const char *who) {
  int r;
  if (method == CMPR_GZIP) {
    if (debugging())
      std::printf(
          "%s: deflateInit2(level=%d, method=%d, windowBits=%d, memLevel=%d, "
          "strategy=%d)\n",
          who, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, CMPR_DEF_MEM_LEVEL,
          Z_DEFAULT_STRATEGY);
    r = deflateInit2(&z.s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, CMPR_DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY);
  } else if (method == CMPR_Z) {
    if (debugging()) std::printf("%s: deflateInit(level=%d)\n", who, Z_DEFAULT_COMPRESSION);
    r = deflateInit(&z.s, Z_DEFAULT_COMPRESSION);
  } else {
    return Z_ERRNO;  // -1: no such method
  }
  z.deflating = true;
  // Only a successful init arms the destructor; on failure the caller returns r and nothing is
  // ended.
  z.ready = r == Z_OK;
  return r;
}

// The reading counterpart of init_deflate: the gzip wrapper with 31 window bits, or the zlib
// wrapper, under the same ready rule.
int init_inflate(ZStream &z, int method, const char *who) {
  int r;
  if (method == CMPR_GZIP) {
    if (debugging()) std::printf("%s: inflateInit2(windowBits=%d)\n", who, kGzipWindowBits);
    r = inflateInit2(&z.s, kGzipWindowBits);
  } else if (method == CMPR_Z) {
    if (debugging()) std::printf("%s: inflateInit()\n", who);
    r = inflateInit(&z.s);
  } else {
    return Z_ERRNO;
  }
  z.deflating = false;
  z.ready = r == Z_OK;
  return r;
}

// zlib's result of a failed call as this module's error value.
int error_of(int ret) {
  // A preset-dictionary request, which no routine here answers, counts as damaged input like a
  // data error. Other negative codes such as Z_MEM_ERROR (-4) pass through unchanged, and any
  // non-negative code also becomes Z_DATA_ERROR, so a failure never reads as success.
  if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR) return Z_DATA_ERROR;
  return ret < 0 ? ret : Z_DATA_ERROR;
}

// Reports on stderr, where QuietStderr in the tests catches it, that a stream stopped before its
// end marker.
void not_ended(const char *what) { std::fprintf(stderr, "%s should report Z_STREAM_END\n", what); }

// Inflates one stream into memory. next(p, n) offers the next input piece
// (n == 0 at the end of input) and returns false on a read error.
template <class Next>
int inflate_to_memory(ZStream &z, Next next, unsigned char *out, std::size_t outlen,
                      std::size_t *produced) {
  unsigned char spare = 0;  // zlib wants an output pointer even for no space
  // offered counts output bytes handed to zlib so far; the bytes written are always offered minus
  // what zlib left unused in avail_out.
  std::size_t offered = 0;
  bool input_ended = false;
  z.s.next_out = &spare;
  z.s.avail_out = 0;
  for (;;) {
    // Input is fetched only once zlib has used up the last piece; after next reports n == 0
    // nothing more is read, and zlib sees avail_in 0 from then on.
    if (z.s.avail_in == 0 && !input_ended) {
      const unsigned char *p = nullptr;
      std::size_t n = 0;
      // A read error still reports the bytes already written, so the caller can see how far
      // inflation got.
      if (!next(&p, &n)) {
        *produced = offered - z.s.avail_out;
        return Z_ERRNO;
      }
      if (n == 0) input_ended = true;
      z.s.next_in = const_cast<Bytef *>(p);
      z.s.avail_in = static_cast<uInt>(n);
    }
    // Output space grows over the caller's buffer in CHUNK steps: outlen 40000 is offered as
    // 16384, 16384 and then 7232 bytes.
    if (z.s.avail_out == 0 && offered < outlen) {
      std::size_t n = std::min(CHUNK, outlen - offered);
      z.s.next_out = out + offered;
      z.s.avail_out = static_cast<uInt>(n);
      offered += n;
    }
    int ret = inflate(&z.s, Z_NO_FLUSH);
    *produced = offered - z.s.avail_out;
    if (ret == Z_STREAM_END) return Z_OK;
    if (ret == Z_OK) continue;
    // Z_BUF_ERROR only means that no progress was made; the checks below tell apart spent input, a
    // full buffer and neither.
    if (ret != Z_BUF_ERROR) return error_of(ret);
    // No progress was possible.
    if (z.s.avail_in == 0 && input_ended) {
      // All input is spent, yet zlib never saw the end marker, so the stream is truncated.
      not_ended("inflate");
      return Z_DATA_ERROR;
    }
    // The whole buffer was offered and filled before the stream ended, which gives Z_ERRNO as on
    // the deflate side rather than a data error.
    if (z.s.avail_out == 0 && offered >= outlen) {
      if (debugging()) std::printf("output buffer too short\n");
      return Z_ERRNO;
    }
    if (z.s.avail_in != 0) return Z_DATA_ERROR;  // cannot happen; never spin
  }
}

}  // namespace

// True exactly for the two methods that init_deflate and init_inflate accept.
bool zlib_method(int method) { return method == CMPR_GZIP || method == CMPR_Z; }

// Deflates a whole memory block into out. Input is offered in CHUNK pieces, and Z_FINISH is asked
// for once the last piece has been offered, so deflate keeps being called until it returns
// Z_STREAM_END. Empty input asks for Z_FINISH on the first call and yields a complete empty
// stream.
int zlib_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                 const char *who, std::size_t *produced) {
  *produced = 0;
  ZStream z;
  int r = init_deflate(z, method, who);
  if (r != Z_OK) return r;
  const unsigned char *in = static_cast<const unsigned char *>(inp);
  unsigned char *o = static_cast<unsigned char *>(out);
  std::size_t in_offered = 0, out_offered = 0;
  int errval = Z_OK;
  for (;;) {
    if (z.s.avail_in == 0 && in_offered < inplen) {
      std::size_t n = std::min(CHUNK, inplen - in_offered);
      z.s.next_in = const_cast<Bytef *>(in + in_offered);
      z.s.avail_in = static_cast<uInt>(n);
      in_offered += n;
    }
    int flush = in_offered == inplen ? Z_FINISH : Z_NO_FLUSH;
    if (z.s.avail_out == 0) {
      // Every byte of out has been given to zlib and more is wanted: Z_ERRNO, with produced still
      // covering the bytes written.
      if (out_offered >= outlen) {
        if (debugging()) std::printf("output buffer too short\n");
        errval = Z_ERRNO;
        break;
      }
      std::size_t n = std::min(CHUNK, outlen - out_offered);
      z.s.next_out = o + out_offered;
      z.s.avail_out = static_cast<uInt>(n);
      out_offered += n;
    }
    int ret = deflate(&z.s, flush);
    if (ret == Z_STREAM_END) break;
    if (ret == Z_OK) continue;
    // A stall with no output space left is retried; the next round either offers more space or
    // stops at the too-short check above.
    if (ret == Z_BUF_ERROR && z.s.avail_out == 0) continue;  // more space next round
    not_ended("deflate");
    // A stall with space left cannot be cured by looping, so it counts as damaged input; other
    // failures go through error_of.
    errval = ret == Z_BUF_ERROR ? Z_DATA_ERROR : error_of(ret);
    break;
  }
  *produced = out_offered - z.s.avail_out;
  return errval;
}

// Inflates one stream from a memory block. next hands out CHUNK pieces and, once all inplen bytes
// are out, a zero-length piece that marks the end. Bytes after the end of the first stream are not
// read.
int zlib_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                 const char *who, std::size_t *produced) {
  *produced = 0;
  ZStream z;
  int r = init_inflate(z, method, who);
  if (r != Z_OK) return r;
  const unsigned char *in = static_cast<const unsigned char *>(inp);
  std::size_t in_offered = 0;
  auto next = [&](const unsigned char **p, std::size_t *n) {
    *n = std::min(CHUNK, inplen - in_offered);
    *p = in + in_offered;
    in_offered += *n;
    return true;
  };
  return inflate_to_memory(z, next, static_cast<unsigned char *>(out), outlen, produced);
}

// Inflates one stream from inp, taking at most inplen bytes, so a compressed section inside a
// larger file is read without running into what follows. A short read counts as end of input, and
// a stream that has not ended by then is Z_DATA_ERROR.
int zlib_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced) {
  *produced = 0;
  ZStream z;
  int r = init_inflate(z, method, who);
  if (r != Z_OK) return r;
  std::vector<unsigned char> buf(CHUNK);
  std::size_t left = inplen;  // never read past the section
  auto next = [&](const unsigned char **p, std::size_t *n) {
    std::size_t want = std::min(CHUNK, left);
    // want 0 means the section is used up: no read is made, and the zero-length piece ends the
    // input. A negative result becomes a false return, which is Z_ERRNO.
    const std::int64_t got = want ? read_input(buf.data(), want, inp) : 0;
    *n = got > 0 ? static_cast<std::size_t>(got) : 0;
    *p = buf.data();
    left -= *n;
    return got >= 0;
  };
  return inflate_to_memory(z, next, static_cast<unsigned char *>(out), outlen, produced);
}

// Inflates from inp to outp until inp is exhausted, one CHUNK of output at a time. After each
// Z_STREAM_END the stream is reset if more input follows, so concatenated members decode into one
// output. Input that ends inside a member, and empty input, give Z_DATA_ERROR; produced counts
// every byte written.
int zlib_inflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced) {
  *produced = 0;
  ZStream z;
  int r = init_inflate(z, method, who);
  if (r != Z_OK) return r;
  std::vector<unsigned char> in(CHUNK), out(CHUNK);
  bool ended = false;              // the last stream read has ended
  auto read_more = [&]() -> int {  // 1 data, 0 end of input, -1 error
    const std::int64_t n = read_input(in.data(), CHUNK, inp);
    if (n <= 0) return n < 0 ? -1 : 0;
    z.s.next_in = in.data();
    z.s.avail_in = static_cast<uInt>(n);
    return 1;
  };
  for (;;) {
    if (z.s.avail_in == 0) {
      int m = read_more();
      if (m < 0) return Z_ERRNO;
      if (m == 0) {
        // End of input is clean only right after a member has finished.
        if (ended) return Z_OK;
        not_ended("inflate");
        return Z_DATA_ERROR;
      }
    }
    // inflateReset leaves next_in and avail_in alone, so bytes that followed the end of one member
    // in the same read start the next one.
    if (ended) {
      // More input after a finished stream: the next member.
      if (inflateReset(&z.s) != Z_OK) return Z_STREAM_ERROR;
      ended = false;
    }
    z.s.next_out = out.data();
    z.s.avail_out = static_cast<uInt>(CHUNK);
    int ret = inflate(&z.s, Z_NO_FLUSH);
    std::size_t have = CHUNK - z.s.avail_out;
    if (have && std::fwrite(out.data(), 1, have, outp) != have) return Z_ERRNO;
    *produced += have;
    if (ret == Z_STREAM_END) {
      ended = true;
      continue;
    }
    if (ret == Z_OK) continue;
    // Z_BUF_ERROR with all input consumed just means that the member goes on in the next read;
    // with input left over it is returned through error_of.
    if (ret == Z_BUF_ERROR && z.s.avail_in == 0) continue;  // wants more input
    return error_of(ret);
  }
}

// Deflates everything inp holds into outp. Each read of up to CHUNK bytes is fed whole, and output
// is drained for as long as deflate fills the whole out buffer. A short read or end of file
// switches to Z_FINISH: 32768 bytes go by as two full reads with Z_NO_FLUSH, then a read of 0
// bytes finishes the stream, unless end of file is already flagged after the second.
int zlib_deflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced) {
  *produced = 0;
  ZStream z;
  int r = init_deflate(z, method, who);
  if (r != Z_OK) return r;
  std::vector<unsigned char> in(CHUNK), out(CHUNK);
  int ret = Z_OK;
  int flush = Z_NO_FLUSH;
  do {
    const std::int64_t got = read_input(in.data(), CHUNK, inp);
    if (got < 0) return Z_ERRNO;
    const auto n = static_cast<std::size_t>(got);
    flush = (n < CHUNK || std::feof(inp)) ? Z_FINISH : Z_NO_FLUSH;
    z.s.next_in = in.data();
    z.s.avail_in = static_cast<uInt>(n);
    do {
      z.s.next_out = out.data();
      z.s.avail_out = static_cast<uInt>(CHUNK);
      ret = deflate(&z.s, flush);
      std::size_t have = CHUNK - z.s.avail_out;
      if (have && std::fwrite(out.data(), 1, have, outp) != have) return Z_ERRNO;
      *produced += have;
    } while (z.s.avail_out == 0 && ret != Z_STREAM_END);
    if (z.s.avail_in != 0) return Z_ERRNO;  // input left unconsumed
  } while (flush != Z_FINISH);
  // Only Z_STREAM_END after Z_FINISH shows that the stream's trailer was written.
  if (ret != Z_STREAM_END) {
    not_ended("deflate");
    return Z_DATA_ERROR;
  }
  return Z_OK;
}

}  // namespace cmpr_detail
