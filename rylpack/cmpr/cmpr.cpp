// cmpr: the public routines of the module. Each picks its engine (whole
// buffers through libdeflate, streams of unknown length and rejected input
// through zlib, see cmpr_internal.h) and prints the BEGIN, END and failure
// lines. The debug switch and the read and seek routines are the module's
// settings; the engines' work space is the other piece of state
// (cmpr_buffer.cpp).
#include "rylpack/cmpr/cmpr.h"
#include "rylpack/cmpr/cmpr_internal.h"
#include "rylpack/filename/filename.h"
#include "rylpack/strlib/strlib.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cmpr_detail;

namespace {

int debug_switch = 0;

// A short count without an error is the end of the file; -1 only when the stream's error flag is
// set.
std::int64_t c_read(void *data, std::size_t n, FILE *f) {
  const std::size_t got = std::fread(data, 1, n, f);
  if (got < n && std::ferror(f)) return -1;
  return static_cast<std::int64_t>(got);
}
int c_seek(FILE *f, std::int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence);
}
// Replaced by cmpr_set_stream_ops; the engines reach them through read_input and seek_input.
CmprRead read_routine = c_read;
CmprSeek seek_routine = c_seek;

void begin(const char *who) {
  if (debug_switch) std::printf("%s BEGIN\n", who);
}

// Stores the results, reports a failure and returns the routine's result.
int done(const char *who, int errval, std::size_t converted, std::size_t *pconverted,
         int *perrval) {
  // Results are stored on failure too; only Z_OK returns 0.
  if (pconverted) *pconverted = converted;
  if (perrval) *perrval = errval;
  if (errval != Z_OK)
    std::fprintf(stderr, "%s: %s (%s)\n", who, cmpr_errval2string(errval), cmpr_version());
  if (debug_switch)
    std::printf("%s END (errval=%d, %lu bytes out)\n", who, errval,
                static_cast<unsigned long>(converted));
  return errval == Z_OK ? 0 : -1;
}

}  // namespace

bool cmpr_detail::debugging() { return debug_switch != 0; }

std::int64_t cmpr_detail::read_input(void *data, std::size_t n, FILE *f) {
  return read_routine(data, n, f);
}

bool cmpr_detail::seek_input(FILE *f, std::int64_t pos) {
  // Absolute positions only; true when the seek routine returns 0.
  return seek_routine(f, pos, SEEK_SET) == 0;
}

void cmpr_set_stream_ops(CmprRead read, CmprSeek seek) {
  // A null routine restores the fread or fseeko default.
  read_routine = read ? read : c_read;
  seek_routine = seek ? seek : c_seek;
}

int cmpr_debug(int debug) {
  int old = debug_switch;
  debug_switch = debug;
  return old;
}

const char *cmpr_errval2string(int errval) {
  switch (errval) {
    case Z_VERSION_ERROR: return "zlib version mismatch!";
    case Z_MEM_ERROR: return "out of memory";
    case Z_DATA_ERROR: return "invalid or incomplete deflate data";
    case Z_STREAM_ERROR: return "invalid compression level";
    case Z_ERRNO: return "error reading or writing data buffer";
    default: return "";
  }
}

const char *cmpr_version() {
  // Built once on the first call; the pointer stays valid for the rest of the process.
  static const std::string text =
      std::string("cmpr : V1.10 Tessmor 2016-01-12 -- zlib : ") + ZLIB_VERSION;
  return text.c_str();
}

// An unknown method goes to zlib, whose set-up refuses it with -1 as it
// always did.

int cmpr_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen,
                 int cmpr_method, std::size_t *pconverted, int *perrval) {
  static const char *const who = "cmpr_deflate";
  begin(who);
  std::size_t produced = 0;
  // Unlike the inflate routines, the buffer engine's value is final here: kUseZlib is not checked
  // for.
  int errval = zlib_method(cmpr_method)
                   ? buffer_deflate(out, outlen, inp, inplen, cmpr_method, who, &produced)
                   : zlib_deflate(out, outlen, inp, inplen, cmpr_method, who, &produced);
  return done(who, errval, produced, pconverted, perrval);
}

std::size_t cmpr_deflate_bound(std::size_t inplen) {
  // Deflate adds at most 5 bytes for every stored block of 65535 bytes, the
  // wrappers at most 18 (gzip) or 6 (zlib); zlib's and libdeflate's own
  // bounds stay below this for every length.
  return inplen + inplen / 1024 + 128;
}

int cmpr_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen,
                 int cmpr_method, std::size_t *pconverted, int *perrval) {
  static const char *const who = "cmpr_inflate";
  begin(who);
  std::size_t produced = 0;
  // The buffer engine may answer kUseZlib to hand the input to zlib, so damaged data gets zlib's
  // error value and message.
  int errval = zlib_method(cmpr_method)
                   ? buffer_inflate(out, outlen, inp, inplen, cmpr_method, who, &produced)
                   : kUseZlib;
  if (errval == kUseZlib)
    errval = zlib_inflate(out, outlen, inp, inplen, cmpr_method, who, &produced);
  return done(who, errval, produced, pconverted, perrval);
}

int cmpr_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int cmpr_method,
                   std::size_t *pconverted, int *perrval) {
  static const char *const who = "cmpr_frinflate";
  begin(who);
  // A null stream fails with Z_ERRNO and 0 bytes produced.
  if (!inp) return done(who, Z_ERRNO, 0, pconverted, perrval);
  std::size_t produced = 0;
  int errval = zlib_method(cmpr_method)
                   ? buffer_frinflate(out, outlen, inp, inplen, cmpr_method, who, &produced)
                   : kUseZlib;
  if (errval == kUseZlib)
    errval = zlib_frinflate(out, outlen, inp, inplen, cmpr_method, who, &produced);
  return done(who, errval, produced, pconverted, perrval);
}

int cmpr_inflatefile(FILE *outp, FILE *inp, int cmpr_method, std::size_t *pconverted,
                     int *perrval) {
  static const char *const who = "cmpr_inflatefile";
  begin(who);
  if (!outp || !inp) return done(who, Z_ERRNO, 0, pconverted, perrval);
  std::size_t produced = 0;
  int errval = zlib_method(cmpr_method)
                   ? buffer_inflatefile(outp, inp, cmpr_method, who, &produced)
                   : kUseZlib;
  if (errval == kUseZlib) {
    // zlib goes on from the first member the buffer engine left to it.
    std::size_t more = 0;
    errval = zlib_inflatefile(outp, inp, cmpr_method, who, &more);
    // The count covers the bytes of both engines.
    produced += more;
  }
  // Only a successful run is flushed; a failing flush turns success into Z_ERRNO, so write errors
  // held in stdio's buffer are reported.
  if (errval == Z_OK && std::fflush(outp) != 0) errval = Z_ERRNO;
  return done(who, errval, produced, pconverted, perrval);
}

int cmpr_deflatefile(FILE *outp, FILE *inp, int cmpr_method, std::size_t *pconverted,
                     int *perrval) {
  static const char *const who = "cmpr_deflatefile";
  begin(who);
  if (!outp || !inp) return done(who, Z_ERRNO, 0, pconverted, perrval);
  std::size_t produced = 0;
  int errval = zlib_method(cmpr_method)
                   ? buffer_deflatefile(outp, inp, cmpr_method, who, &produced)
                   : kUseZlib;
  if (errval == kUseZlib) errval = zlib_deflatefile(outp, inp, cmpr_method, who, &produced);
  if (errval == Z_OK && std::fflush(outp) != 0) errval = Z_ERRNO;
  return done(who, errval, produced, pconverted, perrval);
}

int cmpr_checkextension(const char *extension) {
  if (!extension) return CMPR_NONE;
  // Only the prefix is compared, so by the rule in the header any extension beginning with ".z" in
  // either case gives 3.
  if (strlib_ncasecmp(extension, ".Z", 2) == 0) return CMPR_Z;
  if (strlib_ncasecmp(extension, ".rylgz", 6) == 0 || strlib_ncasecmp(extension, ".gz", 3) == 0)
    return CMPR_GZIP;
  return CMPR_NONE;
}

int cmpr_checkfiletype(const char *filename) {
  char ext[4096];
  // A name whose extension cannot be taken counts as not compressed.
  if (!filename_extension(ext, sizeof ext, filename)) return CMPR_NONE;
  return cmpr_checkextension(ext);
}

char *cmpr_filename(char *buffer, std::size_t buflen, const char *filename, int cmpr) {
  if (!buffer || buflen == 0 || !filename) return nullptr;
  // Methods other than 2 and 3 copy the name unchanged.
  const char *ext = cmpr == CMPR_GZIP ? ".gz" : cmpr == CMPR_Z ? ".Z" : nullptr;
  if (!ext) return strlib_copy(buffer, buflen, filename);
  std::string name = filename;
  // An existing compressed extension is replaced, e.g. "x.gz" for method 3 gives "x.Z"; if
  // filename_body fails the whole name is kept.
  if (cmpr_checkfiletype(filename) != CMPR_NONE) {
    // The body can be no longer than the name, so this size always holds it.
    std::vector<char> body(name.size() + 1);
    if (filename_body(body.data(), body.size(), filename)) name = body.data();
  }
  name += ext;
  return strlib_copy(buffer, buflen, name.c_str());
}
