// rylio: the keyword-header data-file library.
//
// Open files are addressed by a stream number 0..19. A block of a file is
// named by (stream, DataNumber, DataChain): the chain number is 0 for the
// general block, 1 for image data ("Image.Psd"), -1 for their variances
// ("Image.Error") and +-n for further chains; the data number is the block
// number within the chain. Every call reports through an error value
// (RylErrorValue below, 0 on success) and a status (status_success 0,
// status_error 100); either pointer may be null where a call says so.
//
// Texts and arrays that the library returns stay valid until their block
// is released: another block of the same file is opened, or the file is
// closed.
//
// Process-wide state: the table of open files (each with its active block
// and its pending read ahead), the array being written behind, the history
// blocks, the named headers, the key-order table, the settings, the file
// operations (ryl_set_file_ops), the counts of reads ahead and the debug
// switches. It is unguarded: the library is not thread-safe, and its calls
// must not run concurrently. The work it does beside its caller touches
// none of that state: a read ahead (ryl_read_ahead) is a plain positional
// read into the caller's buffer on the helper thread, an array written
// behind (ryl_write_data_behind) is written into its file's stream, which
// nothing else uses until the write has ended, and compression works on
// its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rylpack/byteorder/byteorder.h"
#include "rylpack/longint/longint.h"

enum RylStatus : int { status_success = 0, status_error = 100 };

// ---- error values ------------------------------------------------------------
//
// Every call reports through an error value beside its result; 0 is
// success. The names double as the texts of the report.

enum RylErrorValue : int {
  RoutineFailed = -1,
  RoutineSucceeded = 0,
  CouldNotMallocMemory = 1,
  CouldNotFreeHeaders = 2,
  CouldNotGetBinaryArray = 3,
  NoMoreStreamsAvailable = 4,
  InvalidStream = 5,
  CouldNotOpenFile = 6,
  EndOfFileDetected = 7,
  CompressionError = 8,
  CouldNotFindHeader = 9,
  CouldNotFindSymbol = 10,
  BadDataBlock = 12,
  CouldNotFindKeyword = 13,
  WriteDataError = 14,
  ReadDataError = 15,
  NoFileOpen = 16,
  NotORBADataFile = 17,
  NoDataBlocksFound = 18,
  BlockIDDuplicaton = 19,
  ExternalData = 20,
  FileIsNotWritable = 21,
  FileIsNotOpened = 22,
  IncompatibleOpeningModes = 23,
  CouldNotCloseFile = 24,
  CouldNotCloseBlock = 25,
  CouldNotInsertChain = 26,
  CouldNotInsertBlock = 27,
  CouldNotInsertSymbol = 28,
  MissingKeyDefinition = 29,
  GeneralBlockNotFirst = 30,
  ErrorCreatingGeneralBlock = 31,
  ErrorReadingGeneralBlock = 32,
  ErrorLocatingBlocks = 33,
  CouldNotSetBuffer = 34,
  NumberConversionFailed = 35,
  DataConversionFailed = 36,
  DataBufferTooSmall = 37,
  MissingArrayDimensions = 38,
  NotNdData = 39,
  Not2dData = 40,
  CouldNotWriteDimension = 41,
  CouldNotReadDimension = 42,
  CouldNotWriteBinary = 43,
  CannotReOpenGeneralBlock = 44,
  CannotOpenAsBslFile = 45,
  CouldNotInsertElement = 46,
  CouldNotDeleteString = 47,
  CouldNotFindHeaderKey = 48,
  CouldNotCreateHeader = 49,
  CouldNotReadGeneralHeader = 50,
  CouldNotReadHeader = 51,
  CouldNotFindStatParamKey = 52,
  CouldNotUpdateChainInfo = 53,
  CouldNotUpdateFileInfo = 54,
  NoKeyGiven = 55,
  // 11 is not assigned.
};

// The name of an error value ("NotNdData"), or nullptr for a value without
// a name (11, or anything outside -1..55).
const char *ryl_errval2name(int errval);

// The report text of an error value: "\n<name>\n", or
// "\nUnknownErrorValue : <value>\n" for a value without a name. The caller
// owns the string.
std::string ryl_report_data_error(int errval);

// ---- data types, byte orders, compressions, machine types ---------------------

// Element types of an array in a file ("DataType").
enum RylDataType : int {
  InValidDType = 0,
  Unsigned8 = 1,
  Signed8 = 2,
  Unsigned16 = 3,
  Signed16 = 4,
  Unsigned32 = 5,
  Signed32 = 6,
  Unsigned64 = 7,
  Signed64 = 8,
  FloatIEEE32 = 9,
  FloatIEEE64 = 10,
  FloatIEEE128 = 11,
  UnAssigned = 12,
  EndDType = 13
};

// Byte orders of an array in a file ("ByteOrder"): RylByteOrder, in
// rylpack/byteorder/byteorder.h (included above).

// Compressions of the binary section ("Compression").
enum RylCompression : int {
  InValidCompression = 0,
  UnCompressed = 1,
  GzipCompression = 2,
  ZCompression = 3,
  EndCompression = 4
};

// How a caller holds an array in memory. The system was laid out for a
// 32-bit platform: "int", "long" and "unsigned long" are 4-byte types here
// (std::int32_t / std::uint32_t) on every build, so that the 4-byte data
// types keep one mapping everywhere. "long double" is not supported.
enum RylMachineType : int {
  MInvalid = 0,
  MUnsignedChar = 1,
  MChar = 2,
  MUnsignedShort = 3,
  MShort = 4,
  MUnsignedInteger = 5,
  MInteger = 6,
  MUnsignedLong = 7,
  MLong = 8,
  MFloat = 9,
  MDouble = 10,
  MLongDouble = 11,
  EndMType = 12
};

// Data type from its name: the written name or either alias, compared like
// header keys (case, blanks and non-printing characters do not count).
// Unknown names and null give 0.
int ryl_string2datatype(const char *name);
// The written name of a data type, "Invalid" outside 0..12.
const char *ryl_datatype2string(int datatype);
// Bytes of one element of a data type, 0 outside 1..12.
std::size_t ryl_data_sizeof(int datatype);

// Byte order from its name; anything else gives 0.
int ryl_string2byteorder(const char *name);
// "LowByteFirst" or "HighByteFirst"; every other value is "Invalid".
const char *ryl_byteorder2string(int byteorder);
// The byte order of this machine: LowByteFirst on little-endian processors.
int ryl_byteorder();

// Compression from its name or aliases, else from a leading unsigned decimal
// number 1..3; anything else gives 0.
int ryl_string2compression(const char *name);
// The written name of a compression, "Invalid" outside 0..3.
const char *ryl_compression2string(int compression);

// The name of a machine type ("unsigned short"), "Invalid" outside 0..11.
const char *ryl_machinetype2string(int mtype);
// Bytes of one element of a machine type; 0 for "Invalid", "long double"
// and values outside 0..11.
std::size_t ryl_machine_sizeof(int mtype);
// Machine type of a data type, 0 when there is none (64- and 128-bit types).
int ryl_datatype2machinetype(int datatype);
// Data type of a machine type, 0 when there is none.
int ryl_machinetype2datatype(int mtype);
// Clipping limits of an integer machine type; returns 0, or -1 (limits
// untouched) for floating and invalid types.
int ryl_machine_limits(int mtype, double *pmin, double *pmax);

// Element count of a dimension array: the product of d[1..d[0]]; 0 for a
// null array, a size <= 0, or a product that does not fit in size_t.
std::size_t ryl_dim_product(const rlong *dim);

// Converts n elements of machine type mtype_src at src into mtype_dest at
// dest, adding value_offset:
//   unsigned char, char, unsigned short, unsigned int, unsigned long:
//     integer source: x + o clipped to the type's range;
//     floating source: floor(x + 0.5 + o) clipped;
//   short: integer source x + o truncated to 16 bits (the offset first cut
//     to 16 bits); floating source floor(x + o + 0.5) clipped;
//   int, long: integer source x + o in 32-bit wrapping arithmetic; floating
//     source floor(x + 0.5 + o) clipped;
//   float: integer source x + o rounded to float; floating source x
//     converted to float, plus o (in float);
//   double: x + o.
// Floors are taken in extended precision and rounded to double before
// clipping. A floating NaN becomes 0 in an integer type; infinities clip.
// dest may equal src (elements are processed in the order that keeps the
// unread ones intact); other overlaps go through a temporary copy. Returns
// 0, or -1 for a source or destination without machine type. A null
// pointer ends the process with status -1.
int ryl_machine2machine(void *dest, int mtype_dest, const void *src, rlong value_offset,
                        int mtype_src, std::size_t n);

// Reverses the bytes of each of n items of `item` bytes; dest may equal src.
// A null pointer ends the process with status -1.
void ryl_bswap(void *dest, const void *src, std::size_t item, std::size_t n);

// Lists the data types with their machine types (only those with a machine
// type unless `full`), on `out`.
void ryl_showdatatypes(int full, std::FILE *out = stdout);
// Lists the machine types with their data types (only those with a data
// type unless `full`), on `out`.
void ryl_showmachinetypes(int full, std::FILE *out = stdout);

// ---- files ------------------------------------------------------------------

// Opens a file in mode "new", "old", "any", "read", "append" or "temp" and
// returns its stream, or -1. In "old" and "read" a file that is not a ryl
// file is read as a BSL file. Names ending in ".gz", ".rylgz" or ".Z" are
// whole compressed files ("read", "new", "append").
int ryl_open_data_file(const char *fname, const char *mode, int *pErrorValue, int *pstatus);
// The stream of an open file of exactly that name, or -1 (status 0). When
// the file was opened in a way that does not allow mode the stream is
// returned with IncompatibleOpeningModes and status error.
int ryl_search_stream(const char *fname, const char *mode, int *pErrorValue, int *pstatus);
// Writes the active block, finishes a compressed output file and frees the
// entry. A stream outside 0..19 succeeds without effect. Returns 1 on
// success, 0 on failure (the entry then stays open).
int ryl_close_data_file(int stream, int *pErrorValue, int *pstatus);
// Frees all entries without writing pending blocks.
void ryl_free_data_file();
// Frees all history blocks, named headers and file entries.
void ryl_free_all();

// ---- the file system ---------------------------------------------------------
//
// Every stream the data-file layer opens (data files, BSL header and frame
// files, scratch files), every write, flush, sync, close and rename it
// does, every array buffer it allocates, and the reads and seeks of
// arrays, of header ends and of compressed input go through one table of
// operations (header text, read a character at a time, is read by the C
// library's stream alone). The layer calls it
// per header, per array or per block, never per element. Tests replace it
// to make the n-th operation fail (a full disk, a failing close, a read
// error in an image) or to serve a file from memory. Each entry behaves
// like its C library counterpart and sets errno when it fails.
struct RylFileOps {
  std::FILE *(*open)(const char *name, const char *mode);                 // fopen
  std::FILE *(*open_temp)();                                              // tmpfile
  std::size_t (*write)(const void *data, std::size_t n, std::FILE *stream);  // fwrite of n bytes
  int (*flush)(std::FILE *stream);                                        // fflush
  int (*sync)(std::FILE *stream);  // fsync of the stream's file, after a flush: 0 or -1
  int (*close)(std::FILE *stream);  // fclose: the stream is gone whatever it returns
  int (*rename)(const char *from, const char *to);
  // Asked before an array buffer of `bytes` is allocated: 0 allows it,
  // anything else fails the allocation as if memory were exhausted.
  int (*allocate)(std::size_t bytes);
  // fread of up to n bytes: the count read, fewer only at the end of the
  // file; -1 on an error (errno set).
  std::int64_t (*read)(void *data, std::size_t n, std::FILE *stream);
  int (*seek)(std::FILE *stream, std::int64_t offset, int whence);  // fseeko: 0 or -1
};
// Installs a copy of ops (entries left null take the default's); null
// installs the default table. One table per process, not thread-safe. A
// table whose read is not the default's turns reading ahead off
// (ryl_read_ahead starts nothing): that reads on a thread of its own,
// beside the table.
void ryl_set_file_ops(const RylFileOps *ops);
// The default table (the C library), for a replacement that passes
// operations on.
const RylFileOps *ryl_default_file_ops();

// ---- header values ------------------------------------------------------------

// The four readers return 0 when the block or key does not exist
// (CouldNotFindHeader or CouldNotFindSymbol, status error), 1 otherwise:
// found (status 0) or failed (status error). The key is looked up in the
// block, then in the general block.
int ryl_read_header_string(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                           const char **String, int *pErrorValue, int *pstatus);
// Copies at most 1023 characters of the value into Value (1024 bytes).
int ryl_read_header_line(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                         char *Value, int *pErrorValue, int *pstatus);
int ryl_read_header_float(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          float *Value, int *pErrorValue, int *pstatus);
int ryl_read_header_long(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                         rlong *Value, int *pErrorValue, int *pstatus);

// Writers return 1 on success, 0 on failure. Values reach the file when
// the block stops being active or the file is closed.
int ryl_write_header_string(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                            const char *Value, int *pErrorValue, int *pstatus);
int ryl_write_header_line(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          const char *Value, int *pErrorValue, int *pstatus);
int ryl_write_header_float(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                           float Value, int *pErrorValue, int *pstatus);
int ryl_write_header_unit(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          float Value, const char *unit, int *pErrorValue, int *pstatus);
int ryl_write_header_long(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          rlong Value, int *pErrorValue, int *pstatus);
// Removes a key and its continuation keys; keys beginning with "RYL_" are
// refused. An absent block is no error.
int ryl_delete_key(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                   int *pErrorValue, int *pstatus);
// 1 when the block exists, 0 when not.
int ryl_test_header(int stream, rlong DataNumber, rlong DataChain, int *pErrorValue, int *pstatus);

// ---- data arrays --------------------------------------------------------------

// Writes the caller's array as it is, described by the arguments. Header
// values of the block must be written before its array.
int ryl_write_data_raw(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
                       int DataType, rlong DataValueOffset, int ByteOrder,
                       rlong RasterConfiguration, int *pErrorValue, int *pstatus);
// Writes an array of a machine type, converted to the output data type and
// value offset of the module settings.
int ryl_write_data(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
                   int MachineType, int *pErrorValue, int *pstatus);
// As ryl_write_data, but an array written uncompressed as a new block at
// the end of a file, large enough to be worth it, may go to the file on a
// second thread (when there is one: parallel_threads()): the call then
// returns 1 once the block's header is written and its array is being
// written. The write has not succeeded yet: ryl_write_behind_end says
// whether it did. Until then the caller's array must stay as it is, and
// the file must not be used (a call of this library that uses it ends the
// write first). Any other array is written in the call, as ryl_write_data
// does.
int ryl_write_data_behind(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim,
                          void *pData, int MachineType, int *pErrorValue, int *pstatus);
// 1 while an array is being written behind.
int ryl_write_behind_pending(void);
// Waits for the array being written behind and completes its block: 1 when
// it is in the file whole (also when none was being written), else 0 with
// the error value, status and messages on standard error that
// ryl_write_data would have given for it; the block is then cut off the
// file again, as after a failed ryl_write_data.
int ryl_write_behind_end(int *pErrorValue, int *pstatus);
// The array as stored (decompressed), with its description. With *pDim
// given, it is the caller's dimension array (d[0] = how many sizes it takes);
// with ppData and *ppData given, *ppData is the caller's buffer of
// *pDataArraySize bytes.
int ryl_read_data_raw(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                      std::size_t *pDataArraySize, void **ppData, int *pDataType,
                      rlong *pDataValueOffset, int *pByteOrder, rlong *pRasterConfiguration,
                      int *pErrorValue, int *pstatus);
// The array converted to MachineType, in machine byte order and normal
// orientation, value offset applied.
int ryl_read_data(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                  std::size_t *pDataArraySize, void **ppData, int MachineType, int *pErrorValue,
                  int *pstatus);
// Dimensions and stored size of the array; 0 if the block does not exist.
int ryl_read_data_dimension(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                            std::size_t *pDataArraySize, int *pErrorValue, int *pstatus);

// Reading ahead: the stored bytes of a block's array, read beside the
// caller (rylpack/parallel) into the caller's buffer, so that the next
// ryl_read_data or ryl_read_data_raw of that block into the same buffer
// takes them from there instead of reading them again. The bytes are taken
// only when that read would load exactly them: a plain (uncompressed)
// array stored in the file itself, at the place and of the length read
// ahead, read completely. Otherwise the read reads them as always, with
// its usual reports: a read ahead never changes a result or a message,
// only the time. Everything but the positional read itself (finding the
// block, checking it, every report) happens in the calling thread.
//
// Starts reading block DataNumber of chain DataChain into buffer (buflen
// bytes) when the library has a second thread (parallel_threads() > 1),
// the file is open "read", no open entry writes the same file, and the
// block is on disk in this file with room for as many bytes as the last
// array read from this file (a series keeps its layout). Returns 1 when a
// read was started, 0 when nothing was (nothing is printed either way). A
// read ahead started before on the stream is dropped first. Nothing is
// started while the file operations' read is replaced (ryl_set_file_ops).
//
// Until it is taken or dropped the buffer belongs to the read ahead: the
// caller neither reads nor writes it. The next array read of the stream
// (ryl_read_data, ryl_read_data_raw, whichever block) waits for it and
// takes it or forgets it; ryl_read_ahead_drop and closing the file wait
// for it and forget it. As after any failed read, what a buffer holds
// after a read that failed is no result: it may hold bytes read ahead.
// Calls from the library's calling thread only.
int ryl_read_ahead(int stream, rlong DataNumber, rlong DataChain, void *buffer, std::size_t buflen);
// Waits for a read ahead of the stream into buffer and forgets it: the
// buffer is the caller's again. Nothing when there is none.
void ryl_read_ahead_drop(int stream, const void *buffer);
// What reading ahead did in this process: reads started, and of those the
// ones a read took (the rest were forgotten). For tests and diagnostics.
struct RylReadAheadCounts {
  long long Started;
  long long Taken;
};
RylReadAheadCounts ryl_read_ahead_counts();

// Smallest and largest block number of a chain; 1 on success, 0 on failure.
int ryl_search_minmax_number(int stream, rlong DataChain, rlong *pMinNumber, rlong *pMaxNumber,
                             int *pErrorValue, int *pstatus);
// Count at [0], then the chain numbers of the file (ascending); owned by the
// library. Null on failure.
const rlong *ryl_chain_numbers(int stream, int *pErrorValue, int *pstatus);
// Count at [0], then the block numbers of a chain (ascending).
const rlong *ryl_block_numbers(int stream, rlong DataChain, int *pErrorValue, int *pstatus);
// 1 when the blocks of the file were located from its start to its end when
// it was opened; 0 when that stopped early, at something that is not a
// readable block (a cut or damaged file, reported by a warning then): the
// blocks found before it are all the file offers. -1 for an unknown stream.
int ryl_file_complete(int stream, int *pErrorValue, int *pstatus);

// What the end of an open file looks like.
//  - RylFileWhole: every block was located and every array lies in the file.
//  - RylFileCut: the file ends inside its last block (or last header), as a
//    writer that was killed or ran out of disk leaves it. The cut block is
//    not one of the file's blocks: it is not listed, not found, and reading
//    it fails with EndOfFileDetected. Opening the file to write ("old",
//    "any", "append") cuts it off first, with a warning, so that a rerun
//    writes the block again in its place.
//  - RylFileDamaged: something that is not a readable block stands in the
//    middle of the file, or a block claims more data than the file holds
//    while further headers follow it. The blocks before it are the ones the
//    file offers. Such a file is never written to: opening it to write fails
//    with ErrorLocatingBlocks, so that what follows the damage stays as it is.
enum { RylFileWhole = 0, RylFileCut = 1, RylFileDamaged = 2 };
struct RylFileEnd {
  int Kind;             // RylFileWhole, RylFileCut or RylFileDamaged
  long long Position;   // byte where the file stops being readable; -1 when whole
  long long Missing;    // bytes the cut block lacks; 0 when unknown or not cut
  char BlockId[128];    // the cut block ("3.Image.Psd"), or the block whose size runs past
                        // the end of a damaged file; "" when unknown
  char LastBlockId[128];  // identifier of the last whole block, "" when none
};
// Fills *pEnd for an open file; 1 on success, 0 for an unknown stream.
int ryl_file_end(int stream, RylFileEnd *pEnd, int *pErrorValue, int *pstatus);
// Says in words where and how a file that is not whole ends, for messages
// that follow the file name ("cut off in block 3.Image.Psd at byte 49152,
// 11384 bytes short (its writer stopped)", "damaged at byte 49152 after
// block 2.Image.Psd"); "" for a whole file. Copies at
// most size - 1 characters into buffer and returns it.
const char *ryl_file_end_text(const RylFileEnd *pEnd, char *buffer, std::size_t size);
// The byte position of a block's header in its file, or -1 when the block
// does not exist (status error CouldNotFindHeader; for the cut last block of
// a file the position where it starts, with EndOfFileDetected).
long long ryl_block_position(int stream, rlong DataNumber, rlong DataChain, int *pErrorValue,
                             int *pstatus);

// ---- Processing history -----------------------------------------------------
//
// Named history blocks, each with the history lines read from an input
// header ("History-1", "History-2", ...) and one argument line that a program
// builds up word by word while it reads its command line. Unless stated the
// calls return 1 on success and 0 on failure (unknown key).

// Creates the block, or empties an existing one; its argument line is empty
// and its current key "History-1".
int ryl_history_new(const char *history_key);
// Appends an argument to the argument line, in quotes when it is empty or
// holds white space or one of ( ) [ ] { } *, unless it starts with a quote.
int ryl_history_argv(const char *history_key, const char *argument);
// Appends an argument as it is.
int ryl_history_argv_noquotes(const char *history_key, const char *argument);
// The next argument added does not extend the short form of the line.
int ryl_history_skip(const char *history_key);
// The next argument added extends the short form.
int ryl_history_take(const char *history_key);
// Cuts the argument line to its short form: trailing default arguments go.
int ryl_history_argv_shorten(const char *history_key);
// Makes history_key_copy a copy of history_key.
int ryl_history_copy(const char *history_key_copy, const char *history_key);
// Removes one block; a null key removes all.
int ryl_history_free(const char *history_key);
// Lists one block (or all with a null key).
void ryl_history_print(FILE *out, const char *history_key, int level, int verbose);
// Switches the debug output of the history calls.
void hist_debug(int debug);
// The argument line of a block (for inspection), or null.
const char *ryl_history_argv_line(const char *history_key);
// The key under which the argument line will be written, or null.
const char *ryl_history_current_key(const char *history_key);

// Reads the history lines History-1, History-2, ... of a block into the
// history block; the first absent number becomes the current key.
int ryl_read_header_history(int stream, rlong DataNumber, rlong DataChain, const char *history_key,
                            int *pErrorValue, int *pstatus);
// Writes the history lines and, under the current key, the short form of the
// argument line into a block. Returns 0 (status error) when the history
// block does not exist; otherwise 1, also when writing a line fails: that
// failure is reported only through the error value and status, so a caller
// checks *pstatus, not the result.
int ryl_write_header_history(int stream, rlong DataNumber, rlong DataChain, const char *history_key,
                             int *pErrorValue, int *pstatus);

// ---- named header copies ------------------------------------------------------------
//
// Headers held in memory under a name, independent of any file. Unless said
// the calls return 1 on success and 0 on failure; a name that does not exist
// gives CouldNotFindHeaderKey.

// Creates the named header, or empties it.
int ryl_new_header(const char *header_key);
// Removes it; a null name removes all.
int ryl_free_header(const char *header_key);
// Adds the keys of the general block and then of the block (reserved "RYL_"
// keys excepted) with their decoded values; existing elements are updated.
// 0 when the block does not exist.
int ryl_read_header(int stream, rlong DataNumber, rlong DataChain, const char *header_key,
                    int *pErrorValue, int *pstatus);
// Stores every element in the block (opened for writing).
int ryl_write_header(int stream, rlong DataNumber, rlong DataChain, const char *header_key,
                     int *pErrorValue, int *pstatus);
// The first and following elements in key order; after the last one *pkey
// and *pvalue are null (still success).
int ryl_first_header_element(const char *header_key, const char **pkey, const char **pvalue,
                             int *pErrorValue, int *pstatus);
int ryl_next_header_element(const char *header_key, const char **pkey, const char **pvalue,
                            int *pErrorValue, int *pstatus);
// 1 and the value when the key exists, 0 when not (status 0 in both cases).
int ryl_search_header_element(const char *header_key, const char *key, const char **pvalue,
                              int *pErrorValue, int *pstatus);
int ryl_add_header_element(const char *header_key, const char *key, const char *value,
                           int *pErrorValue, int *pstatus);
// A missing key is no error.
int ryl_delete_header_element(const char *header_key, const char *key, int *pErrorValue,
                              int *pstatus);
// "MinValLen", "MaxValLen", "KeyUpdateCount" or "ValueUpdateCount" of an
// element; 0 for an absent key; CouldNotFindStatParamKey for another name.
unsigned long ryl_stat_header_element(const char *header_key, const char *key, const char *statkey,
                                      int *pErrorValue, int *pstatus);
// Lists a named header (all with a null name) on out (stdout when null):
// a line 'Header "name"', then one "   'key' = 'value'" line per element.
// level and verbose are accepted for symmetry with the other listings.
void ryl_print_header(FILE *out, const char *header_key, int level, int verbose);
// The same with statistics: with verbose the value lengths and update
// counts of each element; without, a value that changed more than once is
// shown as "<value> (<=n characters)".
void ryl_print_header_stat(FILE *out, const char *header_key, int level, int verbose);
// Takes the debug switch of the named header calls (rylio_debug passes it
// on); they print no debug output at present.
void header_debug(int debug);

// History lines of a named header copy, read and written as with blocks
// (writing, too, returns 1 after a failed element: check *pstatus).
int ryl_history_read_header(const char *header_key, const char *history_key, int *pErrorValue,
                            int *pstatus);
int ryl_history_write_header(const char *header_key, const char *history_key, int *pErrorValue,
                             int *pstatus);

// ---- key order -------------------------------------------------------------------------
// Replaces the table of key patterns that decides the order in which keys
// are written (a null table restores the default); the table ends with a
// null entry and must stay valid while it is in use.
int ryl_keyorder_set_table(const char *const *table);
// Prints the table in use, one "keyorder_DefaultTable[%u] = %s" line each.
void ryl_keyorder_print_table(FILE *out);

// ---- settings ----------------------------------------------------------------------
//
// Global for all files, applied from the next write on; each setter returns
// 0. Values are not checked against the tables: an invalid data type or
// compression makes the next write fail.

// Non-zero: new files get a general block at their start (default 0).
int ryl_general_block(int writetodisk);
// Non-zero: every header written holds "RYL_HeaderSize" (default 1).
int ryl_headersize(int writetodisk);
// Smallest header text in bytes, then rounded up to the block boundary;
// a size <= 0 means 0 (default 8192).
int ryl_set_minimumheadersize(rlong size);
// Data type ryl_write_data stores; 0 keeps the type of the caller's array
// (default 0).
int ryl_set_datatype(int datatype_out);
// Compression of written arrays (RylCompression); 0 means none (default 0).
int ryl_set_datacompression(int compression_out);
// Value offset subtracted from every value ryl_write_data stores and written
// as "DataValueOffset" (default 0).
int ryl_set_datavalueoffset(rlong offset_out);
// Byte order given to BSL input frames; 0 keeps the BSL reader's default
// (default 0).
int ryl_set_bsl_input_byteorder(int byteorder);
// Width at which written value lines are broken; 0 or less means no limit
// (default 0).
int ryl_set_max_line_width(rlong width);

// ---- limits and versions -----------------------------------------------------------
//
// Fixed numbers of the library, the same in every build.

// Open files at a time: 20.
int ryl_maxfiles();
// Characters of a key that are kept and compared: 64.
int ryl_maxkeylen();
// Characters of a value text that the reader keeps: 2048.
int ryl_maxvallen();
// Characters of a value that ryl_read_header_line returns: 1023.
int ryl_maxlinlen();
// Chains a file is expected to use: 20 (not enforced).
int ryl_maxdatachains();
// Bytes of the buffer of each open stream: 512.
int ryl_buffersize();
// Dimensions an array is expected to have at most: 512 (not enforced).
int ryl_maxdimensions();
// Version of the library ("E2.266_linux").
const char *ryl_libversion();
// Version of the data format written ("2.42").
const char *ryl_dataformat_version();
// Version line of the module ("rylio : V2.55 Tessmor 2016-03-30 (E2.266_linux)").
const char *rylio_version();

// ---- raster wrappers ---------------------------------------------------------------
//
// The raster orientation calls of the raster module, offered here so that a
// user of data files reaches them through the one header; each forwards its
// arguments and result unchanged.

// Reorders src, stored in orientation raster_number, into the normal
// orientation in dest (data_dim: the sizes of the normal orientation; item:
// bytes per element). 0, or -1 with *perrval set by the raster module.
int ryl_raster_normalization(void *dest, const void *src, const rlong *data_dim,
                             rlong raster_number, std::size_t item, int *perrval);
// Number of the composition of orientations a and x; 0 when either is invalid.
rlong ryl_raster_multiplication(rlong a, rlong x);
// Number of the inverse orientation of x; 0 for an invalid number.
rlong ryl_raster_inversion(rlong x);
// Raster number of an order (count at [0], then the signed axes); 0 for an
// invalid order or a null pointer.
rlong ryl_raster_order2number(const rlong *order);

// ---- diagnostics ------------------------------------------------------------------
void rylio_debug(int debug);
// Lists the open entries with their chains and blocks (and symbols with
// verbose).
void ryl_print_filetable(FILE *out, int level, int verbose);
// Prints the header values of selected blocks: chainkeys, blockkeys and
// keywords are comma-separated lists (null: all). Format 1 gives one
// tab-separated line per block, 10000 and above add the file positions of
// keys and values.
void ryl_dump(FILE *out, int stream, int format, const char *chainkeys, const char *blockkeys,
              const char *keywords);
