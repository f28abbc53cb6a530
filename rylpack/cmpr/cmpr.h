// cmpr: deflate compression of memory and streams for the data-file
// library, in gzip or zlib framing at zlib's default level.
//
// Two methods: 2 (gzip framing) and 3 (zlib framing); 1 means "not
// compressed". Whole buffers (memory, a block's section of a file, a whole
// gzip file member by member) go through libdeflate; streams of unknown
// length and any input libdeflate rejects go through zlib in pieces of
// 16384 bytes, so that damaged input gives zlib's error values and
// messages. When the library may use a second thread (parallel_threads()),
// the check value (CRC-32, Adler-32) of a large output is summed in two
// halves at once and two members of a whole gzip file are inflated at
// once; the result is the same either way. Every stream written is
// standard: zlib and gzip read it. A whole gzip file of more than 32 MiB is
// written as several members. Each routine returns 0 on success and -1 on
// failure, stores the number of output bytes produced in *pconverted and
// the error value (0, or a zlib code: -1 buffer or stream error or output
// space too short, -3 invalid or incomplete data, -4 out of memory, ...) in
// *perrval; both pointers may be null. On failure the routine prints
// "<name>: <error text> (<version>)" on standard error.
//
// Process-wide state: the debug switch (cmpr_debug) and the read and seek
// routines (cmpr_set_stream_ops), nothing else. The work space the routines
// keep between calls (compressor, decompressor, the buffer a block's bytes
// are read into) is per thread. Every routine may be called from several
// threads at once, as the module's own helper thread does; only cmpr_debug
// and cmpr_set_stream_ops must not be called while another thread works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum CmprMethod : int { CMPR_NONE = 1, CMPR_GZIP = 2, CMPR_Z = 3 };

// Compresses inplen bytes of memory into at most outlen bytes of memory.
int cmpr_deflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen,
                 int cmpr_method, std::size_t *pconverted, int *perrval);
// The most bytes cmpr_deflate produces from inplen bytes, with either
// method: room for which it never fails for lack of space. Data that do not
// shrink (noise, a few bytes) come out longer than they went in.
std::size_t cmpr_deflate_bound(std::size_t inplen);
// Decompresses one stream from memory into memory; the stream must end.
int cmpr_inflate(void *out, std::size_t outlen, const void *inp, std::size_t inplen,
                 int cmpr_method, std::size_t *pconverted, int *perrval);
// Decompresses one stream read from inp, reading at most inplen bytes,
// into memory; the stream must end.
int cmpr_frinflate(void *out, std::size_t outlen, FILE *inp, std::size_t inplen, int cmpr_method,
                   std::size_t *pconverted, int *perrval);
// Decompresses the whole of inp into outp; concatenated streams (gzip
// members) are read one after the other.
int cmpr_inflatefile(FILE *outp, FILE *inp, int cmpr_method, std::size_t *pconverted, int *perrval);
// Compresses the whole of inp into outp as one stream (gzip: one member
// per 32 MiB of input).
int cmpr_deflatefile(FILE *outp, FILE *inp, int cmpr_method, std::size_t *pconverted, int *perrval);

// The routines through which the stream routines read their input and go
// back in it: read takes up to n bytes into data and returns the count
// read (fewer only at the end of the stream) or -1 on an error, with errno
// set; seek is fseeko. The defaults are fread and fseeko. The data-file
// library passes its own table's, so that its tests reach the compressed
// input too.
using CmprRead = std::int64_t (*)(void *data, std::size_t n, FILE *stream);
using CmprSeek = int (*)(FILE *stream, std::int64_t offset, int whence);
// Installs read and seek (null: the default). Process-wide, like the
// debug switch: set them while no routine runs; the routines read and seek
// on the calling thread only.
void cmpr_set_stream_ops(CmprRead read, CmprSeek seek);

// With debug on, the routines print their set-up, BEGIN and END lines and
// byte counts on standard output. Returns the previous setting.
int cmpr_debug(int debug);

// Text of an error value: -6 "zlib version mismatch!", -4 "out of memory",
// -3 "invalid or incomplete deflate data", -2 "invalid compression level",
// -1 "error reading or writing data buffer", any other value "".
const char *cmpr_errval2string(int errval);

// Method of a file name extension (as given by filename_extension),
// compared without case: ".Z..." 3, ".rylgz..." or ".gz..." 2, else 1.
int cmpr_checkextension(const char *extension);
// cmpr_checkextension of the extension of filename.
int cmpr_checkfiletype(const char *filename);
// A name for method cmpr: filename, or its body when it already has a
// compressed extension, followed by ".gz" (2) or ".Z" (3); other methods
// leave the name as it is. Cut to buflen-1; null for a null name.
char *cmpr_filename(char *buffer, std::size_t buflen, const char *filename, int cmpr);

// "cmpr : V1.10 Tessmor 2016-01-12 -- zlib : " and the zlib version.
const char *cmpr_version();
