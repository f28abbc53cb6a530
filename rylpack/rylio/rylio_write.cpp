// Sizing, placing and writing blocks: a block's header and binary lengths,
// writing it at its place or at the end of the file, and the count of data
// blocks in the general block.
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/strlib/strlib.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/rylio/rylio_keyorder.h"
#include "rylpack/rylio/rylio_layout.h"

namespace rylio {

namespace {

// Case-insensitive test whether s ends with suffix.
bool ends_with_nocase(const std::string &s, const char *suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && strlib_ncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// The compatibility key of a chain: its key without a final ".Psd".
std::string compat_key(const std::string &chainkey) {
  if (ends_with_nocase(chainkey, ".Psd")) return chainkey.substr(0, chainkey.size() - 4);
  return chainkey;
}

void set_symbol_root(SymbolList *list, const char *key, const std::string &value) {
  SElement *e = nullptr;
  insert_symbol_root(list, key, value.c_str(), &e);
}

}  // namespace

std::uint64_t ceilmod(std::uint64_t n, std::uint64_t b) {
  if (b <= 1) return n;
  return (n + b - 1) / b * b;
}
// ---- sizing and writing -----------------------------------------------------------

int sync_data_block(DBlock *block) {
  DFile *file = block->Chain->File;
  const Settings &s = settings();
  SymbolList *list = &block->Symbols;
  const bool general = block == file->GeneralBlock;

  std::uint64_t binlen =
      ceilmod(block->RawLen ? block->RawLen : block->DataLen, file->BlockBoundary);
  if (general) binlen = block->BinaryLen;
  if (block->Flags.DiskBlockFixed) {
    std::uint64_t bigger = binlen > block->BinaryLen ? binlen : block->BinaryLen;
    if (bigger != block->BinaryLen) return -1;  // the data grew out of their space
    binlen = bigger;
  }
  block->BinaryLen = binlen;

  if (general) {
    if (s.write_header_size) set_symbol_root(list, KEY_HeaderSize, UNDETERMINED);
    rlong b = 0;
    if (list_long(list, KEY_BlockBoundary, &b) && b > 0) {
      file->BlockBoundary = static_cast<std::uint64_t>(b);
    } else {
      set_symbol_root(list, KEY_BlockBoundary, format_u64(file->BlockBoundary));
    }
    set_symbol_root(list, KEY_DataBlocks, UNDETERMINED);
    set_symbol_root(list, KEY_DataFormatVersion, "2.42");
  } else {
    if (s.write_header_size) set_symbol_root(list, KEY_HeaderSize, UNDETERMINED);
    set_symbol_root(list, KEY_BinarySize, format_u64(block->BinaryLen));
    set_symbol_root(list, KEY_DataBlockID, block_id(block));
    set_symbol(list, compat_key(block->Chain->ChainKey).c_str(), block->BlockKey);
  }

  if (!block->Flags.DiskBlockFixed) block->SequenceNumber = file->NextSequenceNumber;
  char id[64];
  std::snprintf(id, sizeof id, "EH:%06" PRIu64 ":%06u:%06u", block->SequenceNumber, 0u, 0u);
  set_symbol(list, KEY_HeaderID, id);
  set_symbol(list, KEY_Size, format_u64(block->BinaryLen));

  std::uint64_t n = netto_header_length(list);
  std::uint64_t textlen =
      ceilmod(n > s.minimum_header_size ? n : s.minimum_header_size, file->BlockBoundary);
  if (block->Flags.DiskBlockFixed) {
    if (textlen > block->TextLen) return -1;  // the header no longer fits
    textlen = block->TextLen;
  }
  block->TextLen = textlen;
  if (s.write_header_size) {
    std::string size = format_u64(textlen);
    SElement *e = nullptr;
    insert_symbol(list, KEY_HeaderSize, size.c_str(), &e);
    n = n - std::strlen(UNDETERMINED) + size.size();
  }
  block->PadLen = textlen - n;
  return 0;
}

namespace {

const char *const kFlush = "flush_data_block";

// Writes n bytes of the named file's block; a failure is reported.
bool put_text(FILE *f, const char *text, std::size_t n, const std::string &name) {
  if (fileops().write(text, n, f) != n) {
    report_io(kFlush, "write", name);
    return false;
  }
  return true;
}

bool put_padding(FILE *f, std::uint64_t padlen, const std::string &name) {
  // Lines of PAD_WIDTH blanks separated by CR LF, then blanks to the end.
  std::string pad;
  pad.reserve(padlen);
  std::uint64_t i = 0;
  int c = 0;
  while (padlen >= 2 && i < padlen - 2) {
    if (c < PAD_WIDTH) {
      pad += ' ';
      ++i;
      ++c;
    } else {
      pad += "\r\n";
      i += 2;
      c = 0;
    }
  }
  while (i < padlen) {
    pad += ' ';
    ++i;
  }
  return put_text(f, pad.data(), pad.size(), name);
}

// What fills a block's binary part after its array to the block's length.
constexpr char kBlanks[512] = {
#define B8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
#define B64 B8, B8, B8, B8, B8, B8, B8, B8
    B64, B64, B64, B64, B64,
    B64, B64, B64
#undef B64
#undef B8
};

// Writes n blanks; false at the first short write (errno says why).
bool write_blanks(FILE *f, std::uint64_t n) {
  while (n > 0) {
    const std::size_t k = n > sizeof kBlanks ? sizeof kBlanks : static_cast<std::size_t>(n);
    if (fileops().write(kBlanks, k, f) != k) return false;
    n -= k;
  }
  return true;
}

bool put_blanks(FILE *f, std::uint64_t n, const std::string &name) {
  if (write_blanks(f, n)) return true;
  report_io(kFlush, "write", name);
  return false;
}

// Takes a block that could not be written whole off the end of the file
// again: what of it is still buffered is dropped, the file is truncated to
// where the block began and the stream stands there.
void cut_back(FILE *f, std::int64_t pos, const std::string &name) {
  __fpurge(f);
  std::clearerr(f);
  const int fd = fileno(f);
  if ((fd >= 0 && ftruncate(fd, static_cast<off_t>(pos)) != 0) || !seek(f, pos))
    report_io(kFlush, "ftruncate", name);
}

}  // namespace

namespace {

// Where a block is written: at its place when it has one, else after the
// last block of the file (at the end of a file opened for appending), or at
// the start of a scratch stream. -1 when the stream cannot be placed there.
std::int64_t block_position(DBlock *block, FILE *f, bool packed_append) {
  DFile *file = block->Chain->File;
  std::int64_t pos;
  if (packed_append) return 0;
  if (file->Flags.AppendOnlyFile) {
    if (fseeko(f, 0, SEEK_END) != 0) {
      report_io(kFlush, "seek", file->Name);
      return -1;
    }
    return tell(f);
  }
  if (block->Flags.DiskBlockFixed) {
    pos = block->TextPos;
  } else if (DBlock *last = file->LastBlockInFile) {
    pos = last->TextPos + static_cast<std::int64_t>(last->TextLen + last->BinaryLen);
  } else {
    pos = 0;
  }
  if (!seek(f, pos)) {
    report_io(kFlush, "seek", file->Name);
    return -1;
  }
  return pos;
}

// The header text of a block at pos, its symbols in the file's key order,
// padded to the block's header length.
bool put_block_header(DBlock *block, FILE *f, std::int64_t pos, const std::string &name) {
  std::vector<SElement *> order;
  if (keyorder_ordersymbols(&block->Symbols, &order) != 0) {
    std::perror("flush_data_block ordersymbols");
    return false;
  }
  if (!put_text(f, header_begin, 3, name)) return false;
  std::int64_t here = pos + 3;
  for (SElement *e : order) {
    const char *step = nullptr;
    if (put_symbol(f, e, &here, &step) != 0) {
      report_io(kFlush, "write", name);
      return false;
    }
  }
  return put_padding(f, block->PadLen, name) && put_text(f, header_end, 4, name);
}

// The bytes of a block's array as they go into the file: the compressed
// form when there is one.
const unsigned char *stored_bytes(const DBlock *block) {
  return block->RawLen ? block->Raw : block->Data;
}
std::size_t stored_length(const DBlock *block) {
  return block->RawLen ? block->RawLen : block->DataLen;
}

// The block written to a scratch stream, deflated onto the end of its
// compressed file as one more member.
bool put_packed_member(DFile *file, FilePtr &scratch, FILE *target) {
  const std::string &name = file->Name;
  const RylFileOps &ops = fileops();
  std::rewind(scratch.get());
  std::size_t converted = 0;
  int e = 0;
  // A member that cannot be written whole (a full disk) is cut off again,
  // so that the file stays what it was: a reader would otherwise stop at
  // a broken member.
  const off_t before = fseeko(target, 0, SEEK_END) == 0 ? ftello(target) : -1;
  errno = 0;
  const bool packed = before >= 0 &&
                      cmpr_deflatefile(target, scratch.get(), file->FileCompression, &converted, &e) == 0;
  if (!packed || ops.flush(target) != 0) {
    if (packed) {
      report_io(kFlush, "flush", name);
    } else {
      const int saved = errno;
      std::fprintf(stderr, "ERROR: %s: cmpr_deflatefile errval=%d (%s) into %s%s%s\n", kFlush, e,
                   cmpr_errval2string(e), name.c_str(), saved ? ": " : "",
                   saved ? std::strerror(saved) : "");
    }
    if (before >= 0) cut_back(target, before, name);
    return false;
  }
  // The member is in the file; a scratch file that fails to close still
  // says something is wrong where scratch files live.
  if (ops.close(scratch.release()) != 0) {
    report_io(kFlush, "close (scratch file)", name);
    return false;
  }
  return true;
}

// A block that is in the file: where the next one goes, and that it need
// not be written again.
void block_written(DBlock *block) {
  DFile *file = block->Chain->File;
  if (block->SequenceNumber == file->NextSequenceNumber) {
    file->LastBlockInFile = block;
    ++file->NextSequenceNumber;
  }
  block->Flags.DiskBlockUsed = 1;
  block->Flags.DiskBlockFixed = 1;
  block->Flags.HeaderChanged = 0;
  block->Flags.DataChanged = 0;
  file->Written = true;
}

// Arrays smaller than this are written in the call: a thread would cost
// more than it saves.
std::size_t g_behind_minimum = std::size_t{256} << 10;

// The one array being written behind (ryl_write_data_behind), from its
// start in flush_data_block to its end in settle_write_behind. The task
// does nothing but write the bytes into the stream; everything else of the
// block (the flush, cutting a failed block off again, its flags and the
// count of blocks in the general block) is done afterwards, in the
// caller's thread, in the order a write in the call does it.
struct Behind {
  ParallelTask task;
  bool active = false;
  DFile *file = nullptr;
  DBlock *block = nullptr;
  FILE *f = nullptr;
  std::int64_t pos = 0;
  const unsigned char *bytes = nullptr;
  std::size_t len = 0;
  std::uint64_t blanks = 0;        // after the array, to the block's length
  std::vector<unsigned char> keep;  // a converted copy the array came from
  // Set by the task, read after waiting for it.
  bool written = false;
  int why = 0;
  // The outcome of the last write behind, until ryl_write_behind_end.
  int result = RoutineSucceeded;
};

Behind &behind() {
  static Behind b;
  return b;
}

// Only the array of a file that no other entry has open (under any name):
// nothing but the write may touch the file until it has ended.
bool behind_wanted(const DBlock *block, bool packed_append, bool at_end) {
  return !packed_append && at_end && !block->RawLen && !block->Chain->File->Flags.TemporaryFile &&
         block->DataLen >= g_behind_minimum && !behind().active && parallel_threads() >= 2 &&
         !open_elsewhere(block->Chain->File);
}

void start_behind(DBlock *block, FILE *f, std::int64_t pos) {
  Behind &b = behind();
  b.active = true;
  b.file = block->Chain->File;
  b.block = block;
  b.f = f;
  b.pos = pos;
  b.bytes = block->Data;
  b.len = block->DataLen;
  b.blanks = block->BinaryLen - block->DataLen;
  b.written = false;
  b.why = 0;
  b.result = RoutineSucceeded;
  b.task.start([&b] {
    // What put_text and put_blanks write in the call, without a message:
    // that is printed by the caller's thread, when the write is ended.
    errno = 0;
    b.written = fileops().write(b.bytes, b.len, b.f) == b.len && write_blanks(b.f, b.blanks);
    b.why = errno;
  });
}

}  // namespace

// Returns 0 when the block is in the file, -1 on failure (reported), and
// kWritingBehind when its array is being written behind.
int flush_data_block(DBlock *block, bool may_write_behind) {
  if (!(block->Flags.HeaderChanged || block->Flags.DataChanged) || block->Flags.InternalHeader)
    return 0;
  DFile *file = block->Chain->File;
  FILE *f = file->Channel;
  if (!f) return -1;
  const std::string &name = file->Name;

  // A compressed file opened for appending gets every block as one more
  // compressed member: the block is written to a scratch stream first.
  const bool packed_append = file->Flags.AppendOnlyFile && file->FileCompression != 1;
  FilePtr scratch;
  FILE *const target = f;
  if (packed_append) {
    scratch.reset(fileops().open_temp());
    if (!scratch) {
      report_io(kFlush, "open (scratch file)", name);
      return -1;
    }
    f = scratch.get();
  }

  const std::int64_t pos = block_position(block, f, packed_append);
  if (pos < 0) return -1;
  block->TextPos = pos;
  // A new block at the end of the file that cannot be written whole is cut
  // off again, so that the file ends with its last complete block.
  const bool at_end = !block->Flags.DiskBlockFixed && !packed_append;
  auto fail = [&] {
    if (at_end) cut_back(f, pos, name);
    return -1;
  };

  if (!put_block_header(block, f, pos, name)) return fail();
  if (block->Flags.DataChanged && !block->Flags.InternalData) {
    block->BinaryPos = block->TextPos + static_cast<std::int64_t>(block->TextLen);
    block->BinaryFileName.clear();
    block->BinaryFilePos = block->BinaryPos;
    block->BinaryFileLen = block->BinaryLen;
    const std::size_t len = stored_length(block);
    if (len > block->BinaryLen) return fail();
    if (may_write_behind && behind_wanted(block, packed_append, at_end)) {
      start_behind(block, f, pos);
      return kWritingBehind;
    }
    if (len && !put_text(f, reinterpret_cast<const char *>(stored_bytes(block)), len, name))
      return fail();
    if (!put_blanks(f, block->BinaryLen - len, name)) return fail();
  } else if (!block->Flags.DiskBlockFixed) {
    block->BinaryPos = block->TextPos + static_cast<std::int64_t>(block->TextLen);
  }
  if (fileops().flush(f) != 0) {
    report_io(kFlush, "flush", name);
    return fail();
  }
  if (packed_append && !put_packed_member(file, scratch, target)) return -1;
  block_written(block);
  return 0;
}

namespace {

// Rewrites the count of data blocks in the general block on disk.
int update_general(DFile *file) {
  DBlock *g = file->GeneralBlock;
  SElement *e = nullptr;
  if (!g || search_symbol(&g->Symbols, KEY_DataBlocks, &e) != 0 || !e || !e->ValPos) return 0;
  std::uint64_t count = file->NextSequenceNumber >= 2 ? file->NextSequenceNumber - 2 : 0;
  std::string text = format_u64(count);
  // The value is rewritten in its own room only ("Undetermined" leaves 12
  // characters); a file written elsewhere with a shorter value keeps it
  // rather than have the bytes after it overwritten.
  const std::size_t width = e->ValLen;
  if (text.size() > width) return 0;
  text.append(width - text.size(), ' ');
  if (!seek(file->Channel, e->ValPos)) {
    report_io("update_general", "seek", file->Name);
    return -1;
  }
  if (fileops().write(text.data(), text.size(), file->Channel) != text.size()) {
    report_io("update_general", "write", file->Name);
    return -1;
  }
  e->Value = text;
  if (fileops().flush(file->Channel) != 0) {
    report_io("update_general", "flush", file->Name);
    return -1;
  }
  if (!file->Flags.TemporaryFile) fseeko(file->Channel, 0, SEEK_END);
  return 0;
}

}  // namespace

int put_data_block(DBlock *block, bool may_write_behind) {
  DFile *file = block->Chain->File;
  const bool general = block == file->GeneralBlock;
  if (block->Flags.BadBlock) return 0;
  if (!(block->Flags.HeaderChanged || block->Flags.DataChanged)) return 0;
  if (general && file->Flags.NoGeneralHeader) return 0;
  if (block->Flags.InternalHeader) return 0;
  if (sync_data_block(block) != 0) {
    block->Flags.BadBlock = 1;
    return -1;
  }
  const int flushed = flush_data_block(block, may_write_behind);
  // The count of blocks follows the block's array, which is not yet in
  // the file when it is being written behind.
  if (flushed == kWritingBehind) return kWritingBehind;
  if (flushed != 0 || (!file->Flags.NoGeneralHeader && !general && update_general(file) != 0)) {
    block->Flags.BadBlock = 1;
    return -1;
  }
  return 0;
}

int disk_write_block(DBlock *block, bool may_write_behind) {
  if (!block) return 0;
  DFile *file = block->Chain->File;
  int errval = 0;
  int result = RoutineSucceeded;
  if (put_compressed_block(block, &errval) != 0) {
    result = errval ? errval : RoutineFailed;
    block->Flags.BadBlock = 1;
  } else if (put_data_block(block, may_write_behind) < 0) {
    result = WriteDataError;
  }
  block->Raw = nullptr;
  block->RawLen = 0;
  if (block != file->GeneralBlock) {
    if (!block->Flags.InternalHeader) {
      free_symbol_list(&block->Symbols);
      block->Flags.HeaderExternal = 1;
    }
    if (!block->Flags.InternalData) {
      block->release_data();
      block->DataByteOrder = block->DataRasterConfiguration = block->DataCompression = 0;
      block->DataType = block->DataValueOffset = 0;
      block->Flags.DataExternal = 1;
    }
  }
  if (file->ActiveBlock == block) file->ActiveBlock = nullptr;
  return result;
}

void settle_write_behind(const DFile *file) {
  Behind &b = behind();
  if (!b.active || (file && file != b.file)) return;
  b.task.wait();
  b.active = false;
  DFile *const out = b.file;
  const std::string &name = out->Name;
  int result = RoutineSucceeded;
  if (!b.written) {
    errno = b.why;
    report_io(kFlush, "write", name);
    cut_back(b.f, b.pos, name);
    result = WriteDataError;
  } else if (fileops().flush(b.f) != 0) {
    report_io(kFlush, "flush", name);
    cut_back(b.f, b.pos, name);
    result = WriteDataError;
  } else {
    block_written(b.block);
    if (!out->Flags.NoGeneralHeader && update_general(out) != 0) result = WriteDataError;
  }
  if (result != RoutineSucceeded) b.block->Flags.BadBlock = 1;
  b.result = result;
  b.keep = std::vector<unsigned char>();
  b.bytes = nullptr;
}

bool writing_behind() { return behind().active; }

void set_write_behind_minimum(std::size_t bytes) { g_behind_minimum = bytes; }

void keep_behind(std::vector<unsigned char> &&copy) { behind().keep = std::move(copy); }

int take_behind_result() {
  const int r = behind().result;
  behind().result = RoutineSucceeded;
  return r;
}

}  // namespace rylio
