// Opening an existing file: the general block, locating the data blocks
// one after the other, loading a block's header, and the messages that say
// where in a file reading went wrong.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio_binary.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/rylio/rylio_layout.h"

namespace rylio {

namespace {

// Moves a stream that is being read (never one just written to) to pos.
// A seek costs a system call even when pos lies in the stream's buffer;
// opening a file of many blocks makes two per block. A position a little
// ahead is reached by reading on instead, which the buffer usually serves.
bool advance(FILE *f, std::int64_t pos) {
  const std::int64_t here = tell(f);
  if (here >= 0 && pos >= here && pos - here <= static_cast<std::int64_t>(kStreamBufferSize)) {
    char sink[1024];
    std::int64_t left = pos - here;
    while (left > 0) {
      const std::size_t k = left < static_cast<std::int64_t>(sizeof sink)
                                ? static_cast<std::size_t>(left)
                                : sizeof sink;
      // the end of the file: seek there
      if (fileops().read(sink, k, f) != static_cast<std::int64_t>(k)) break;
      left -= static_cast<std::int64_t>(k);
    }
    if (left == 0) return true;
  }
  return seek(f, pos);
}

// The directory of a header file, with '/', for names relative to it.
std::string header_directory(const std::string &name) {
  if (name.find('/') == std::string::npos) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) return std::string(cwd) + "/";
    return "./";
  }
  return name.substr(0, name.rfind('/') + 1);
}

// Applies the keys that name a separate binary file to a block.
bool apply_binary_file(DFile *file, DBlock *b, SymbolList *list, std::int64_t pos) {
  const char *bname = list_string(list, KEY_BinaryFileName);
  if (!bname) return true;
  rlong fpos = 0;
  if (!list_long(list, KEY_BinaryFilePosition, &fpos)) {
    std::fprintf(stderr, "ERROR: The key \"%s\" requires the key \"%s\"\n", KEY_BinaryFileName,
                 KEY_BinaryFilePosition);
    print_file_warning(file, pos, "Missing binary file position");
    return false;
  }
  rlong fsize = 0;
  list_long(list, KEY_BinaryFileSize, &fsize);
  b->BinaryFileName = header_directory(file->Name) + bname;
  b->BinaryFilePos = fpos;
  b->BinaryFileLen = fsize > 0 ? static_cast<std::uint64_t>(fsize) : 0;
  return true;
}

// Binary length of a located block: the reserved size, the compatibility
// size, the array size, or 0. An array size that does not fit in 64 bits
// comes back as UINT64_MAX, which no file can hold: the sizes come from the
// file and may be anything.
std::uint64_t located_binary_length(SymbolList *list) {
  rlong v = 0;
  if (list_long(list, KEY_BinarySize, &v) && v >= 0) return static_cast<std::uint64_t>(v);
  if (list_long(list, KEY_Size, &v) && v >= 0) return static_cast<std::uint64_t>(v);
  rlong d = 0;
  std::uint64_t n = 0;
  bool overflow = false;
  for (int k = 1;; ++k) {
    char key[32];
    std::snprintf(key, sizeof key, "Dim_%d", k);
    if (!list_long(list, key, &d)) break;
    overflow |= __builtin_mul_overflow(k == 1 ? std::uint64_t{1} : n,
                                       static_cast<std::uint64_t>(d > 0 ? d : 0), &n);
  }
  if (n == 0) return 0;
  const char *type = list_string(list, "DataType");
  int dtype = type ? ryl_string2datatype(type) : ryl_string2datatype("FloatValue");
  std::uint64_t bytes = 0;
  overflow |= __builtin_mul_overflow(n, std::uint64_t{ryl_data_sizeof(dtype)}, &bytes);
  return overflow ? UINT64_MAX : bytes;
}

}  // namespace

// Finds the end of the header that starts at start and leaves the stream
// right after it. Returns the end position or -1. A header that states its
// size (hint, 0 when unknown) is checked there first, so that opening a file
// of many blocks costs one look per block.
std::int64_t search_header_end(DFile *file, std::int64_t start, std::uint64_t hint) {
  FILE *f = file->Channel;
  const std::uint64_t b = file->BlockBoundary;
  if (b >= 4 && hint >= 4 && hint % b == 0) {
    char m[4];
    std::int64_t pos = start + static_cast<std::int64_t>(hint) - 4;
    if (advance(f, pos) && fileops().read(m, 4, f) == 4 && std::memcmp(m, header_end, 4) == 0)
      return pos + 4;
  }
  if (b >= 4) {
    for (std::uint64_t k = 1;; ++k) {
      std::int64_t pos = start + static_cast<std::int64_t>(k * b) - 4;
      if (!advance(f, pos)) break;
      char m[4];
      if (fileops().read(m, 4, f) != 4) break;
      if (std::memcmp(m, header_end, 4) == 0) return pos + 4;
    }
  }
  // Boundary 1, or no marker at a boundary: the first '}' followed by LF or
  // CR LF ends the header.
  if (!seek(f, start)) {
    std::perror("search_header_end->fseek");
    return -1;
  }
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c != EndHeader) continue;
    int d = std::fgetc(f);
    if (d == '\n') return tell(f);
    if (d == '\r') {
      int e = std::fgetc(f);
      if (e == '\n') return tell(f);
      if (e != EOF) std::ungetc(e, f);
    } else if (d != EOF) {
      std::ungetc(d, f);
    }
  }
  return -1;
}

// ---- messages -------------------------------------------------------------------

namespace {
void print_file_message(DFile *file, std::int64_t pos, const char *kind, const char *message) {
  std::fprintf(stderr, "\n   %s FILE %s\n", "RYL", kind);
  std::fprintf(stderr, "   %s\n", message);
  std::fprintf(stderr, "   File name    : %s\n", file ? file->Name.c_str() : "");
  std::fprintf(stderr, "   File position: %" PRIu64 " (%#" PRIx64 ")\n",
               static_cast<std::uint64_t>(pos), static_cast<std::uint64_t>(pos));
  if (file && file->LastBlockInFile)
    std::fprintf(stderr, "   Last block ID: %s\n", block_id(file->LastBlockInFile).c_str());
  else std::fprintf(stderr, "   Last block ID: (no block read)\n");
  std::fprintf(stderr, "\n");
}
}  // namespace

void print_file_error(DFile *file, std::int64_t pos, const char *message) {
  print_file_message(file, pos, "ERROR", message);
}

void print_file_warning(DFile *file, std::int64_t pos, const char *message) {
  print_file_message(file, pos, "WARNING", message);
}

// ---- opening an existing file ------------------------------------------------------

int read_general_block(DFile *file) {
  FILE *f = file->Channel;
  if (!seek(f, 0)) {
    std::perror("read_general_block->fseek");
    return -1;
  }
  DBlock *g = file->GeneralBlock;
  const std::int64_t start = 0;
  int found = check_start(f);
  auto no_general_header = [&](bool v2) {
    file->Flags.NoGeneralHeader = 1;
    file->Version.Major = v2 ? 2 : 1;
    file->Version.Minor = 0;
    if (!v2) file->BlockBoundary = 1;
    g = new_general_block(file);
    g->Flags.InternalHeader = 1;
    seek(f, 0);
    return 0;
  };
  if (found == -1) return no_general_header(true);  // an empty file
  if (found != 0) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "This file is not a %s file", "RYL");
    print_file_error(file, start, msg);
    return -1;
  }
  free_symbol_list(&g->Symbols);
  if (get_symbol_list(&g->Symbols, f, 1) != 0) {
    // A first header that never ends was cut by a writer that stopped:
    // locating the blocks finds it again and examine_end tells.
    if (search_header_end(file, start) < 0) {
      free_symbol_list(&g->Symbols);
      return no_general_header(true);
    }
    print_file_error(file, start, "Error reading header values");
    return -1;
  }
  if (!list_string(&g->Symbols, KEY_DataFormatVersion))
    return no_general_header(list_string(&g->Symbols, KEY_DataBlockID) != nullptr);

  rlong v = 0;
  if (list_long(&g->Symbols, KEY_BlockBoundary, &v) && v > 0)
    file->BlockBoundary = static_cast<std::uint64_t>(v);
  std::uint64_t binlen = 0;
  if (list_long(&g->Symbols, KEY_BinarySize, &v) && v > 0) binlen = static_cast<std::uint64_t>(v);
  if (!apply_binary_file(file, g, &g->Symbols, start)) return -1;

  std::int64_t end = search_header_end(file, start);
  if (end < 0) {
    print_file_error(file, start, "Header end marker not found");
    return -1;
  }
  g->TextPos = start;
  g->TextLen = static_cast<std::uint64_t>(end - start);
  g->BinaryPos = end;
  g->BinaryLen = binlen;
  if (g->BinaryFileName.empty()) {
    g->BinaryFilePos = g->BinaryPos;
    g->BinaryFileLen = g->BinaryLen;
  }
  g->Flags.DiskBlockUsed = 1;
  g->Flags.DiskBlockFixed = 1;
  g->Flags.HeaderExternal = 0;
  // With the general block setting off the values are used but the block is
  // never rewritten.
  if (file->Flags.NoGeneralHeader) g->Flags.InternalHeader = 1;
  file->LastBlockInFile = g;
  if (!advance(f, g->BinaryPos + static_cast<std::int64_t>(binlen))) return -1;
  return 0;
}

namespace {

// Ends the search for blocks at the block that starts at start. examine_end
// decides whether this is a cut end or damage; the warning (given at pos) is
// shown only for damage, since a cut end is what a stopped writer leaves and
// is dealt with as such.
Locate stopped(DFile *file, std::int64_t start, std::int64_t pos, const char *warning) {
  file->StopPos = start;
  file->StopWarningPos = pos;
  file->StopWarning = warning ? warning : "";
  return Locate::Stopped;
}

// Reads the header values of the block whose header start the stream has
// just passed into list; null, or the warning to stop with.
const char *read_located_header(DFile *file, SymbolList *list) {
  FILE *f = file->Channel;
  const bool v1 = file->Version.Major < 2;
  std::int64_t rest = -1;  // where the keys after the reserved ones start
  if (get_symbol_list(list, f, v1 ? 1 : 0, &rest) != 0)
    return v1 ? "Error reading header values V1.xx" : "Error reading header values";
  // A block without its reserved size (written by another program) needs
  // the rest of its header to find its binary length from "Size" or its
  // dimensions; without it the data could never be read.
  if (!v1 && !list_string(list, KEY_BinarySize) &&
      (!seek(f, rest) || get_symbol_list(list, f, 1) != 0)) {
    return "Error reading header values";
  }
  return nullptr;
}

// The identifier of a located block: block key, chain key and the rule
// that gave them (the file's sequencing mode from then on).
struct LocatedId {
  std::string blockkey, chainkey, mode;
};

// The block identifier, by the first rule that applies; false when the
// header has none.
bool identify_block(DFile *file, SymbolList *list, LocatedId *id) {
  const char *v = nullptr;
  if (compare_keys(file->SequencingMode.c_str(), SEQUENCE_NUMBER, 1) == 0 &&
      !file->SequencingMode.empty()) {
    id->blockkey = format_u64(file->NextSequenceNumber);
    id->chainkey = IMAGE_CHAIN_KEY;
    id->mode = SEQUENCE_NUMBER;
  } else if ((v = list_string(list, KEY_DataBlockID))) {
    std::string full = v;
    std::size_t dot = full.find('.');
    id->blockkey = full.substr(0, dot);
    id->chainkey = dot == std::string::npos ? "" : full.substr(dot + 1);
    id->mode = KEY_DataBlockID;
  } else if ((v = list_string(list, KEY_Image))) {
    id->blockkey = v;
    id->chainkey = IMAGE_CHAIN_KEY;
    id->mode = KEY_Image;
  } else if ((v = list_string(list, KEY_ImageError))) {
    id->blockkey = v;
    id->chainkey = ERROR_CHAIN_KEY;
    id->mode = KEY_ImageError;
  } else if ((v = list_string(list, KEY_HeaderID))) {
    const char *colon = std::strchr(v, ':');
    const char *tail = nullptr;
    int errval = 0;
    rlong n = num_str2long(colon ? colon + 1 : "", &tail, &errval);
    id->blockkey = std::to_string(n);
    id->chainkey = IMAGE_CHAIN_KEY;
    id->mode = KEY_HeaderID;
  } else {
    return false;
  }
  return true;
}

// Says so when the identifier was used by a block located before: the file
// is corrupted when sequence numbers identify its blocks, else it has to be
// read again with sequence numbers. Found when the identifier is new.
Locate check_duplicate(DFile *file, const LocatedId &id) {
  DChain *chain = find_chain(file, id.chainkey, false);
  if (!chain || !find_block(chain, id.blockkey, false)) return Locate::Found;
  if (id.mode == SEQUENCE_NUMBER) {
    std::fprintf(stderr, "ERROR: Duplicated %s (%s), file is corrupted.\n", KEY_DataBlockID,
                 id.blockkey.c_str());
    return Locate::Corrupted;
  }
  if (id.mode == KEY_DataBlockID || id.mode == KEY_Image)
    std::fprintf(stderr, "WARNING: Duplicated %s (%s) found\n", id.mode.c_str(),
                 id.blockkey.c_str());
  else std::fprintf(stderr, "WARNING: Duplicated %s (%s)\n", id.mode.c_str(), id.blockkey.c_str());
  return Locate::DuplicatedId;
}

// A binary section that does not start at a multiple of the block boundary
// (end, where the header ends) means the file was written with another
// boundary: it is read with boundary 1 from then on.
void check_boundary(DFile *file, std::int64_t end, std::uint64_t binlen) {
  if (file->BlockBoundary <= 1 || static_cast<std::uint64_t>(end) % file->BlockBoundary == 0)
    return;
  if (binlen != 0) {
    std::fprintf(stderr,
                 "WARNING: The binary section of this block starts at position %" PRIu64 ".\n",
                 static_cast<std::uint64_t>(end));
    std::fprintf(stderr, "         This is not a multiple of the block boundary %" PRIu64 "\n",
                 file->BlockBoundary);
  }
  std::fprintf(stderr, "\nINFO: Reading the file %s with block boundary 1.\n\n",
               file->Name.c_str());
  file->BlockBoundary = 1;
}

// Adds the located block to its chain: its header from start to end, its
// binary section of binlen bytes after it or in the separate binary file
// the probe names.
DBlock *add_located_block(DFile *file, const LocatedId &id, std::int64_t start, std::int64_t end,
                          std::uint64_t binlen, const DBlock &probe) {
  DChain *chain = find_chain(file, id.chainkey, true);
  DBlock *b = find_block(chain, id.blockkey, true);
  b->TextPos = start;
  b->TextLen = static_cast<std::uint64_t>(end - start);
  b->BinaryPos = end;
  b->BinaryLen = binlen;
  b->BinaryFileName = probe.BinaryFileName;
  b->BinaryFilePos = probe.BinaryFileName.empty() ? end : probe.BinaryFilePos;
  b->BinaryFileLen = probe.BinaryFileName.empty() ? binlen : probe.BinaryFileLen;
  b->Flags = DBFlags{};
  b->Flags.DiskBlockUsed = 1;
  b->Flags.DiskBlockFixed = 1;
  b->Flags.HeaderExternal = 1;
  b->Flags.DataExternal = 1;
  b->SequenceNumber = file->NextSequenceNumber++;
  file->LastBlockInFile = b;
  return b;
}

}  // namespace

Locate locate_block(DFile *file) {
  FILE *f = file->Channel;
  const std::int64_t start = tell(f);
  int found = check_start(f);
  if (found == -1) return Locate::EndOfFile;
  if (found != 0) return stopped(file, start, start, "Expecting EOF or header start");
  SymbolList scratch;
  if (const char *warning = read_located_header(file, &scratch))
    return stopped(file, start, start, warning);

  LocatedId id;
  if (!identify_block(file, &scratch, &id)) {
    std::fprintf(stderr, "WARNING: Missing block id\n");
    return Locate::MissingId;
  }
  file->SequencingMode = id.mode;
  if (const Locate dup = check_duplicate(file, id); dup != Locate::Found) return dup;

  std::uint64_t binlen = located_binary_length(&scratch);
  DBlock probe;
  if (!apply_binary_file(file, &probe, &scratch, start)) return stopped(file, start, -1, nullptr);

  rlong stated = 0;
  list_long(&scratch, KEY_HeaderSize, &stated);
  std::int64_t end =
      search_header_end(file, start, stated > 0 ? static_cast<std::uint64_t>(stated) : 0);
  if (end < 0) return stopped(file, start, start, "Header end marker not found");
  check_boundary(file, end, binlen);

  // A binary length that reaches beyond any file position comes from a
  // damaged or absurd size. The block keeps its header but only the bytes
  // the file has (reading its array then fails), and the search ends there;
  // positions computed from the block later cannot overflow.
  const bool beyond_any_file = binlen > static_cast<std::uint64_t>(INT64_MAX - end);
  if (beyond_any_file) {
    const std::int64_t size = fileops().seek(f, 0, SEEK_END) == 0 ? tell(f) : -1;
    binlen = size > end ? static_cast<std::uint64_t>(size - end) : 0;
  }

  add_located_block(file, id, start, end, binlen, probe);
  if (beyond_any_file || !advance(f, end + static_cast<std::int64_t>(binlen)))
    return stopped(file, start, end, "Cannot find start of next block");
  return Locate::Found;
}

int get_data_header(DBlock *block) {
  DFile *file = block->Chain->File;
  FILE *f = file->Channel;
  if (!f) return -1;
  if (!seek(f, block->TextPos)) {
    std::perror("get_data_header->fseek");
    return -1;
  }
  if (check_start(f) != 0) {
    std::fprintf(stderr, "get_data_header->check_start: header start not found\n");
    return -1;
  }
  free_symbol_list(&block->Symbols);
  if (get_symbol_list(&block->Symbols, f, 1) != 0) {
    std::fprintf(stderr, "get_data_header->get_symbol_list: error reading header\n");
    return -1;
  }
  block->Flags.HeaderExternal = 0;
  return 0;
}

}  // namespace rylio
