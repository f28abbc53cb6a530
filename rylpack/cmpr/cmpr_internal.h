// cmpr internal: what the two engines of the module share.
//
// Whole buffers go through libdeflate (cmpr_buffer.cpp): it compresses
// several times faster than zlib at the same level and inflates more than
// twice as fast, and its gzip and zlib streams are standard. Streams of
// unknown length, and every input libdeflate refuses, go through zlib
// (cmpr_zlib.cpp), so that damaged input is judged and reported exactly as
// zlib judges it.
//
// Every routine below returns an error value of the module (0 or a zlib
// code) and stores the number of output bytes in *produced. The public
// routines (cmpr.cpp) print the BEGIN, END and failure lines around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace cmpr_detail {

// The debug switch of the module (cmpr.cpp).
bool debugging();
// Reads up to n bytes of f through the installed read routine: the count,
// fewer only at the end of f, or -1 on an error.
std::int64_t read_input(void *data, std::size_t n, FILE *f);
// Moves f to pos through the installed seek routine; false on failure.
bool seek_input(FILE *f, std::int64_t pos);

// A buffer routine that cannot finish a case returns kUseZlib after putting
// its input back where it found it; the caller then runs the zlib routine.
inline constexpr int kUseZlib = 1000;

// zlib's default level, the level of every stream this module writes.
inline constexpr int kDefaultLevel = 6;

// ---- zlib, in pieces of 16384 bytes (cmpr_zlib.cpp) --------------------------
bool zlib_method(int method);
int zlib_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                 const char *who, std::size_t *produced);
int zlib_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                 const char *who, std::size_t *produced);
int zlib_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced);
int zlib_inflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced);
int zlib_deflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced);

// ---- libdeflate, whole buffers (cmpr_buffer.cpp) ----------------------------
// The method must be CMPR_GZIP or CMPR_Z.
// Compresses in one call; output space too short gives -1 as with zlib.
int buffer_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced);
// Inflates one stream that must end within inplen bytes and fit outlen.
int buffer_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen, int method,
                   const char *who, std::size_t *produced);
// Reads the section from a seekable stream and inflates it.
int buffer_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int method,
                     const char *who, std::size_t *produced);
// A seekable gzip file of members of at most 32 MiB each (as
// buffer_deflatefile writes them), inflated in turn, two at once with two
// threads. A member it cannot read is left to zlib: the members before it
// stay written and counted, the input is put at its start, and kUseZlib
// asks the caller to let zlib read on from there.
int buffer_inflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced);
// A seekable input, compressed in pieces of at most 32 MiB (gzip members;
// a zlib stream cannot be split, so a larger input goes to zlib).
int buffer_deflatefile(FILE *outp, FILE *inp, int method, const char *who, std::size_t *produced);

}  // namespace cmpr_detail
