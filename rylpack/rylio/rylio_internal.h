// rylio internal: the in-memory model of open data files and what the
// pieces of the data-file library share.
//
// An open file (DFile) holds its chains sorted by key; a chain (DChain) its
// blocks sorted numerically by block key; a block (DBlock) its header
// symbols and, while it is the file's active block, its data array. Only
// the general block and one active block per file are held in memory with
// their headers and data; every other block is a position on disk.
//
// File positions and lengths are 64-bit: series of thousands of images
// easily exceed 2 GB, and a 32-bit position would wrap and overwrite data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "rylpack/longint/longint.h"
#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/rylio/rylio_header.h"

namespace rylio {

struct DChain;
struct DFile;

inline constexpr unsigned BLOCK_BOUNDARY = 512;
inline constexpr int PAD_WIDTH = 78;
inline constexpr unsigned short DATA_FORMAT_MAJOR = 2;
inline constexpr unsigned short DATA_FORMAT_MINOR = 42;
inline constexpr int MaxFiles = 20;
// The buffer of an open file's stream. Headers are read a character at a
// time and every block is reached by a seek; with a buffer of a few blocks
// one read call serves several small blocks and a whole header, where a
// buffer of RylBufferSize (512) bytes cost a call for every 512 bytes of
// header padding. Large arrays bypass it.
inline constexpr std::size_t kStreamBufferSize = 64 * 1024;
inline constexpr const char *GENERAL_CHAIN_KEY = "General";
inline constexpr const char *GENERAL_BLOCK_KEY = "All";
inline constexpr const char *IMAGE_CHAIN_KEY = "Image.Psd";
inline constexpr const char *ERROR_CHAIN_KEY = "Image.Error";
inline constexpr const char *SEQUENCE_NUMBER = "SequenceNumber";

// Reserved and compatibility keys.
inline constexpr const char *KEY_DataBlockID = "RYL_DataBlockID";
inline constexpr const char *KEY_BinarySize = "RYL_BinarySize";
inline constexpr const char *KEY_HeaderSize = "RYL_HeaderSize";
inline constexpr const char *KEY_DataFormatVersion = "RYL_DataFormatVersion";
inline constexpr const char *KEY_DataBlocks = "RYL_DataBlocks";
inline constexpr const char *KEY_BlockBoundary = "RYL_BlockBoundary";
inline constexpr const char *KEY_DataKeyPrefix = "RYL_DataKey-";
inline constexpr const char *KEY_BinaryFileName = "RYL_BinaryFileName";
inline constexpr const char *KEY_BinaryFilePosition = "RYL_BinaryFilePosition";
inline constexpr const char *KEY_BinaryFileSize = "RYL_BinaryFileSize";
inline constexpr const char *KEY_HeaderID = "HeaderID";
inline constexpr const char *KEY_Size = "Size";
inline constexpr const char *KEY_Image = "Image";
inline constexpr const char *KEY_ImageError = "Image.Error";
inline constexpr const char *UNDETERMINED = "Undetermined";

struct DFVersion {
  unsigned short Major = DATA_FORMAT_MAJOR;
  unsigned short Minor = DATA_FORMAT_MINOR;
};

struct DFFlags {
  unsigned short ExistingFile = 0;
  unsigned short ReadOnlyFile = 0;
  unsigned short AppendOnlyFile = 0;
  unsigned short TemporaryFile = 0;
  unsigned short CompressBeforeClosing = 0;
  unsigned short NoGeneralHeader = 0;
};

struct DBFlags {
  unsigned short InternalHeader = 0;
  unsigned short InternalData = 0;
  unsigned short DiskBlockUsed = 0;
  unsigned short DiskBlockFixed = 0;
  unsigned short HeaderExternal = 0;
  unsigned short HeaderChanged = 0;
  unsigned short DataExternal = 1;
  unsigned short DataChanged = 0;
  unsigned short ExternalDimAlloc = 0;
  unsigned short ExternalDataAlloc = 0;
  unsigned short BadBlock = 0;
};

struct DBlock {
  std::string BlockKey;
  std::int64_t TextPos = 0;
  std::int64_t BinaryPos = 0;
  std::uint64_t TextLen = 0;
  std::uint64_t BinaryLen = 0;
  std::uint64_t PadLen = 0;
  std::string BinaryFileName;  // empty: the data are in this file
  std::int64_t BinaryFilePos = 0;
  std::uint64_t BinaryFileLen = 0;  // 0: up to the data length

  // The data array: the block's own buffer or, with ExternalDataAlloc, the
  // caller's.
  unsigned char *Data = nullptr;
  std::size_t DataBufferLen = 0;
  std::size_t DataLen = 0;
  std::vector<unsigned char> DataOwn;
  rlong DataByteOrder = 0;
  rlong DataRasterConfiguration = 0;
  rlong DataCompression = 0;
  rlong DataType = 0;
  rlong DataValueOffset = 0;
  // Dimensions: count at [0], sizes at [1..N]; the block's own or the
  // caller's (ExternalDimAlloc).
  rlong *DataDim = nullptr;
  std::vector<rlong> DimOwn;

  // Compressed form of Data while the block is written: it lives in the
  // file's buffer (DFile::Packed).
  const unsigned char *Raw = nullptr;
  std::size_t RawLen = 0;
  // A temporary block's array converted for a caller, kept until the block
  // goes (the original has to stay as it is).
  std::vector<unsigned char> Converted;

  DBFlags Flags;
  std::uint64_t SequenceNumber = 0;
  SymbolList Symbols;
  DChain *Chain = nullptr;

  // Releases the data array and dimensions unless they belong to the caller.
  void release_data();
  // Makes the block's own buffer at least n bytes and points Data to it.
  bool own_buffer(std::size_t n);
};

struct DChain {
  std::string ChainKey;
  unsigned short Flags = 0;
  std::vector<std::unique_ptr<DBlock>> Blocks;  // sorted by key, mode 2
  DFile *File = nullptr;
  std::vector<rlong> BlockNumbers;  // count at [0], built on request
};

// The array bytes of a block read ahead into a caller's buffer
// (rylio_ahead.cpp). The task only reads pos .. pos + len of the file's
// descriptor into dest and counts what it got; everything else is the
// calling thread's, and `got` is read only after the task was waited for.
// Destroying the record waits for the task.
struct ReadAhead {
  std::int64_t pos = 0;
  std::uint64_t len = 0;
  unsigned char *dest = nullptr;
  std::uint64_t got = 0;
  ParallelTask task;  // last member: destroyed (waited for) first
};

struct DFile {
  int Used = 0;
  std::string Name;
  FILE *Channel = nullptr;
  std::unique_ptr<char[]> Buffer;  // stream buffer of kStreamBufferSize bytes
  DFVersion Version;
  std::uint64_t BlockBoundary = BLOCK_BOUNDARY;
  DFFlags Flags;
  DBlock *GeneralBlock = nullptr;  // lives in the chain "General"
  DBlock *ActiveBlock = nullptr;
  std::string SequencingMode;
  std::uint64_t NextSequenceNumber = 1;
  DBlock *LastBlockInFile = nullptr;
  std::vector<std::unique_ptr<DChain>> Chains;  // sorted by key, mode 1
  std::vector<rlong> ChainNumbers;              // count at [0], built on request
  int FileCompression = 1;  // whole-file compression of the name: 1 none, 2 gzip, 3 Z
  // The compressed form of the block being written. One buffer per file,
  // kept from block to block: a series of compressed images of one size
  // would otherwise allocate (and clear) a buffer of an image's size for
  // every image.
  std::unique_ptr<unsigned char[]> Packed;
  std::size_t PackedLen = 0;
  int BslStream = -1;       // BSL input: the BSL table entry behind this file
  // Where locating the blocks stopped at something that is not a readable
  // block (-1: it did not), and what examine_end made of the end of the
  // file: whole, cut off by a writer that stopped (the last block or header
  // runs past the end), or damaged (see RylFileEnd). A file that is not
  // whole offers only the blocks before its end.
  std::int64_t StopPos = -1;
  std::string StopWarning;  // the file warning of the stop, given by examine_end
  std::int64_t StopWarningPos = -1;
  int EndKind = 0;
  std::int64_t EndPos = -1;
  std::uint64_t EndMissing = 0;
  std::string EndChainKey, EndBlockKey;  // the cut block, when it is known
  // A read ahead of the next array, while one is pending (see ReadAhead),
  // and the bytes the last plain array read from this file took: the
  // length the next one is read ahead with.
  std::unique_ptr<ReadAhead> Ahead;
  std::uint64_t LastArrayBytes = 0;
  // A block was written since the file was opened: the working copy of an
  // existing whole compressed file then has to be compressed back.
  bool Written = false;
};

// Reports an error value through the two optional result pointers of the
// public calls: the value, and status_error for anything but success.
inline void set_result(int *perr, int *pstatus, int err) {
  if (perr) *perr = err;
  if (pstatus) *pstatus = err == RoutineSucceeded ? status_success : status_error;
}

// ---- the file system (rylio_ops.cpp) -------------------------------------------
// The operations table in use (see RylFileOps).
const RylFileOps &fileops();
// Says on standard error that an operation (a "write", "flush", ...) on the
// named file failed, with errno's reason: "ERROR: where: op of name failed: why".
void report_io(const char *where, const char *op, const std::string &name);
// Asks the table whether bytes may be allocated for the named file's
// arrays; a refusal is reported.
bool allocation_allowed(std::size_t bytes, const char *where, const std::string &name);
// Says that an allocation for the named file failed.
void report_allocation(std::size_t bytes, const char *where, const std::string &name);

// Resizes a buffer of the named file's arrays to n bytes when the
// operations allow it; a refusal or exhausted memory is reported.
template <class Buffer>
bool grow(Buffer *buffer, std::size_t n, const char *where, const std::string &name) {
  if (!allocation_allowed(n, where, name)) return false;
  try {
    buffer->resize(n);
  } catch (const std::bad_alloc &) {
    report_allocation(n, where, name);
    return false;
  }
  return true;
}

// Owns a C stream: closes it when it goes out of scope.
struct FileCloser {
  void operator()(FILE *f) const {
    if (f) fileops().close(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// ---- module settings (rylio_file.cpp) -----------------------------------------
struct Settings {
  int write_general_block = 0;
  int write_header_size = 1;
  std::uint64_t minimum_header_size = 8192;
  int output_datatype = 0;
  int output_compression = 0;
  rlong output_value_offset = 0;
  int bsl_input_byteorder = 0;
  rulong max_line_width = 0;
  int debug = 0;
};
Settings &settings();

// ---- file table (rylio_file.cpp) ---------------------------------------------
DFile *file_entry(int stream);  // the entry, or null outside 0..19
// The stream of the lowest free entry, or -1 when all are in use.
int lowest_free_entry();
// Resets an entry to a fresh, unused state, closing its stream.
void free_entry(DFile *file);
// Checks a stream number: InvalidStream, NoFileOpen. used_file also ends
// an array of the file being written behind, so that the caller may use
// the file's stream and blocks; known_file is for callers that look only
// at the blocks the library knows.
DFile *known_file(int stream, int *perrval);
DFile *used_file(int stream, int *perrval);

// ---- file layout ----------------------------------------------------------------
// Chains and blocks in rylio_chain.cpp, opening an existing file in
// rylio_locate.cpp, sizing and writing blocks in rylio_write.cpp.
std::string default_chainkey(rlong num);
// 0 on success with *pnum set, -1 for a key that names no chain number.
int chainkey2num(const char *key, rlong *pnum);
// The chain key of a chain number: "RYL_DataKey-<n>" of the general block,
// else the default key.
std::string find_chainkey(DFile *file, rlong num);
// Chain and block, created when create is set; null when absent.
DChain *find_chain(DFile *file, const std::string &key, bool create);
DBlock *find_block(DChain *chain, const std::string &key, bool create);
// Makes the chain "General" with block "All" and the chain-1 key.
DBlock *new_general_block(DFile *file);
// The key in the block, then in the general block; null when absent.
SElement *search_general(DBlock *block, const char *key);
// The decoded value of a key (block, then general block), or null.
const char *general_string(DBlock *block, const char *key);
int read_general_block(DFile *file);
// What locating the block at the stream position found.
enum class Locate : int {
  // A block was added to its chain; the stream stands at the next block.
  Found,
  // End of file: no further block.
  EndOfFile,
  // Something that is not a readable block (a warning was printed); the
  // blocks located so far are the file.
  Stopped,
  // The file contradicts itself (a sequence number used twice): it cannot
  // be opened.
  Corrupted,
  // A block identifier that was already used: the file has to be read again
  // with sequence numbers.
  DuplicatedId,
  // A block without any identifier: read again with sequence numbers too.
  MissingId,
};
// Locates one data block at the stream position, see Locate.
Locate locate_block(DFile *file);
// Decides, after the blocks were located, whether the file ends whole, cut
// or damaged (DFile::EndKind ...). A cut last block is taken out of its
// chain: it is not an image the file offers.
void examine_end(DFile *file);
// Cuts a file whose end was cut by a stopped writer back to its last whole
// block, so that blocks written next follow it directly; says so on
// standard error. False when the file cannot be truncated.
bool cut_off_end(DFile *file);
// Whether chain key ckey and block key bkey name the block a stopped writer
// left cut at the end of the file (examine_end took it out of its chain).
bool is_cut_block(const DFile *file, const std::string &ckey, const std::string &bkey);
int sync_data_block(DBlock *block);
// What flush_data_block and put_data_block return when the block's header
// is written and its array is being written behind: the block is complete
// only after settle_write_behind.
inline constexpr int kWritingBehind = 1;
// Writes the block at its place; with may_write_behind, a large array of a
// new block at the end of a plain file may be written on a second thread.
int flush_data_block(DBlock *block, bool may_write_behind = false);
// Writes a changed block; -1 on failure (block marked bad), else 0 or
// kWritingBehind.
int put_data_block(DBlock *block, bool may_write_behind = false);
// Compresses (when asked) and writes the active block, then releases its
// header and data. Returns an error value (0 on success, also while the
// array is being written behind: see take_behind_result).
int disk_write_block(DBlock *block, bool may_write_behind = false);
// The array being written behind (at most one in the process): whether
// there is one, and settle_write_behind, which waits for it and completes
// its block as a write in the call would have (messages of a failure on
// standard error, the block cut off the file again and marked bad). With
// a file given, only when the array is that file's: every use of a file
// goes through this first, so that nothing else touches its stream while
// the array is written. take_behind_result gives the error value of the
// last settled write and forgets it. keep_behind keeps the converted copy
// the array was written from until it is written.
// Only from the thread that uses the library (the write itself is the only
// thing done on the other thread).
bool writing_behind();
// The smallest array written behind (256 KiB; tests lower it to write
// their small arrays behind).
void set_write_behind_minimum(std::size_t bytes);
void settle_write_behind(const DFile *file);
int take_behind_result();
void keep_behind(std::vector<unsigned char> &&copy);
// Loads a block's header from disk; -1 on failure.
int get_data_header(DBlock *block);
std::string block_id(const DBlock *block);
void print_file_error(DFile *file, std::int64_t pos, const char *message);
void print_file_warning(DFile *file, std::int64_t pos, const char *message);
std::uint64_t ceilmod(std::uint64_t n, std::uint64_t b);
// The position right after the end marker of the header starting at start
// (tried first at start + hint when hint is a multiple of the boundary), or
// -1 when the file holds none.
std::int64_t search_header_end(DFile *file, std::int64_t start, std::uint64_t hint = 0);

// Opens a BSL file (header file and frame files) as a read-only data file in
// the entry of a new stream; -1 with *perrval on failure.
int open_as_bsl_file(const char *fname, const char *mode, int *perrval);

// ---- blocks (rylio_access.cpp) -----------------------------------------------
// Opens a block for reading; *pabsent is set when the block does not exist.
DBlock *open_read_block(int stream, rlong num, rlong chain, bool *pabsent, int *perrval);
DBlock *open_write_block(int stream, rlong num, rlong chain, int *perrval);

// ---- reading ahead (rylio_ahead.cpp) ---------------------------------------------
// Waits for the file's read ahead, if any; it stays until taken or forgotten.
void wait_read_ahead(DFile *file);
// Whether the file's read ahead holds exactly the `len` bytes at `pos` of
// the file, in dest; it is forgotten either way (waited for first).
bool take_read_ahead(DFile *file, std::int64_t pos, std::uint64_t len, const unsigned char *dest);
// Waits for the file's read ahead and forgets it.
void forget_read_ahead(DFile *file);
// Forgets every read ahead of another entry on the same file as `file`
// (one opened for writing: what it writes must not be read stale).
void forget_read_ahead_of_same_file(const DFile *file);
// Whether another entry has the file `file` is open on open too (under any
// name; true when that cannot be told), and whether path names that file.
bool open_elsewhere(const DFile *file);
bool is_file_at(const DFile *file, const char *path);

// ---- binary data (rylio_data.cpp) --------------------------------------------
// The dimensions from the "Dim_" keys of a block (and its general block):
// count N at [0]. A size that is not an integer expression is reported and
// gives no dimensions (N = 0) with *pfailed set.
std::vector<rlong> header_dims(DBlock *block, bool *pfailed = nullptr);
int get_binary_array(DBlock *block, void *buffer, std::size_t buflen, int must_use_buffer,
                     int *perrval);
int renorm_data_array(DBlock *block, void *buffer, std::size_t buflen, int mtype, int *perrval);
// Compresses the block's data into Raw (the file's buffer) when its
// compression asks for it.
int put_compressed_block(DBlock *block, int *perrval);

}  // namespace rylio
