// rylio: the end of an existing file. A writer that is killed or runs out
// of disk leaves its file ending inside the block it was writing; damage
// (a header overwritten, a size that is wrong) leaves something that is not
// a block in the middle. The two look alike to the block search, which
// simply stops, but they must be treated apart: a cut end is taken off
// again before new blocks are written, so that a rerun completes the series
// exactly; damage is never written over, so that nothing after it is lost.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio_header.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

bool seek_to(FILE *f, std::int64_t pos) { return fileops().seek(f, pos, SEEK_SET) == 0; }

// Whether a header end marker stands in [from, to) where a header of this
// file could end: anywhere with boundary 1, else at the last four bytes of a
// boundary (blocks start at boundaries and their headers fill whole
// boundaries). Array bytes that happen to look like the marker are thus
// 512 times less likely to be taken for one; if they are, the file counts
// as damaged, which is the safe side.
bool header_end_between(DFile *file, std::int64_t from, std::int64_t to) {
  FILE *f = file->Channel;
  const std::int64_t b = file->BlockBoundary >= 4 ? static_cast<std::int64_t>(file->BlockBoundary) : 1;
  std::vector<char> buf(std::size_t{64} << 10);
  std::int64_t pos = from;
  while (to - pos >= 4) {
    if (!seek_to(f, pos)) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), to - pos));
    const std::int64_t count = fileops().read(buf.data(), want, f);
    if (count < 4) return false;
    const auto got = static_cast<std::size_t>(count);
    // The first i at which a marker would end on a boundary.
    std::int64_t i = 0;
    if (b > 1) i = ((b - (pos + 4) % b) % b + b) % b;
    for (; i + 4 <= static_cast<std::int64_t>(got); i += b)
      if (std::memcmp(buf.data() + i, header_end, 4) == 0) return true;
    if (got < want) return false;
    pos += static_cast<std::int64_t>(got) - 3;
  }
  return false;
}

// The block identifier in the first bytes of a header cut short, or "".
std::string id_in_partial_header(FILE *f, std::int64_t pos) {
  char text[512];
  if (!seek_to(f, pos)) return {};
  const std::int64_t n = fileops().read(text, sizeof text - 1, f);
  text[n > 0 ? n : 0] = '\0';
  const char *key = std::strstr(text, "RYL_DataBlockID = ");
  if (!key) return {};
  key += std::strlen("RYL_DataBlockID = ");
  const char *end = std::strstr(key, " ;");
  if (!end || end - key > 120) return {};
  return std::string(key, end);
}

// Takes block b, the last one in the file, out of its chain (and an
// emptied chain out of the file), as if it had never been located: the
// block before it becomes the last, and the next block written takes its
// sequence number.
void forget_last_block(DFile *file, DBlock *b) {
  file->NextSequenceNumber = b->SequenceNumber;
  if (file->ActiveBlock == b) file->ActiveBlock = file->GeneralBlock;
  DChain *c = b->Chain;
  auto &blocks = c->Blocks;
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                              [b](const std::unique_ptr<DBlock> &p) { return p.get() == b; }),
               blocks.end());
  c->BlockNumbers.clear();
  if (blocks.empty() && c->ChainKey != GENERAL_CHAIN_KEY) {
    auto &chains = file->Chains;
    chains.erase(std::remove_if(chains.begin(), chains.end(),
                                [c](const std::unique_ptr<DChain> &p) { return p.get() == c; }),
                 chains.end());
  }
  file->ChainNumbers.clear();
  // The block that now ends furthest into the file.
  DBlock *last = nullptr;
  for (auto &chain : file->Chains)
    for (auto &block : chain->Blocks)
      if (block->Flags.DiskBlockUsed && (!last || block->TextPos > last->TextPos))
        last = block.get();
  if (!last && !file->Flags.NoGeneralHeader) last = file->GeneralBlock;
  file->LastBlockInFile = last;
}

// A file whose end is whole.
void clear_end(DFile *file) {
  file->EndKind = RylFileWhole;
  file->EndPos = -1;
  file->EndMissing = 0;
  file->EndChainKey.clear();
  file->EndBlockKey.clear();
}

}  // namespace

void examine_end(DFile *file) {
  clear_end(file);
  FILE *f = file->Channel;
  if (!f) return;
  if (file->StopPos >= 0) {
    // The search stopped at something that is not a readable block. A
    // header that starts there and never ends is what a writer stopped in
    // the middle of a header leaves; anything else is damage.
    const std::int64_t p = file->StopPos;
    const bool cut = seek_to(f, p) && check_start(f) == 0 && search_header_end(file, p) < 0;
    file->EndPos = p;
    file->EndKind = cut ? RylFileCut : RylFileDamaged;
    if (!cut) {
      if (!file->StopWarning.empty())
        print_file_warning(file, file->StopWarningPos, file->StopWarning.c_str());
      return;
    }
    const std::string id = id_in_partial_header(f, p);
    const std::size_t dot = id.find('.');
    if (dot != std::string::npos) {
      file->EndBlockKey = id.substr(0, dot);
      file->EndChainKey = id.substr(dot + 1);
    }
    return;
  }

  DBlock *last = file->LastBlockInFile;
  if (!last || last == file->GeneralBlock || !last->BinaryFileName.empty()) return;
  if (fileops().seek(f, 0, SEEK_END) != 0) return;
  const std::int64_t size = static_cast<std::int64_t>(ftello(f));
  const std::int64_t end = last->BinaryPos + static_cast<std::int64_t>(last->BinaryLen);
  if (size < 0 || end <= size) return;
  file->EndPos = last->TextPos;
  file->EndChainKey = last->Chain->ChainKey;
  file->EndBlockKey = last->BlockKey;
  // A block whose data would run past the end while a further header
  // follows inside them claims more than it has: its size is wrong, and
  // the blocks after it are still there.
  if (header_end_between(file, last->BinaryPos, size)) {
    file->EndKind = RylFileDamaged;
    print_file_warning(file, last->TextPos,
                       "The data of this block would run past the end of the file, but further "
                       "headers follow: its size is wrong");
    return;
  }
  file->EndKind = RylFileCut;
  file->EndMissing = static_cast<std::uint64_t>(end - size);
  forget_last_block(file, last);
}

bool is_cut_block(const DFile *file, const std::string &ckey, const std::string &bkey) {
  return file->EndKind == RylFileCut && file->EndChainKey == ckey && file->EndBlockKey == bkey;
}

bool cut_off_end(DFile *file) {
  if (file->EndKind != RylFileCut) return true;
  std::int64_t pos = file->EndPos;
  std::string what = file->EndBlockKey.empty()
                         ? std::string("an unfinished header")
                         : "block " + file->EndBlockKey + "." + file->EndChainKey;
  // An image and its variances are written one after the other: when the
  // variance block was cut, its image goes too, so that a rerun from that
  // image number writes both again.
  DBlock *last = file->LastBlockInFile;
  rlong n = 0;
  if (last && last != file->GeneralBlock && !file->EndChainKey.empty() &&
      chainkey2num(file->EndChainKey.c_str(), &n) == 0 && n < 0 && last->BlockKey == file->EndBlockKey &&
      find_chainkey(file, -n) == last->Chain->ChainKey &&
      last->BinaryPos + static_cast<std::int64_t>(last->BinaryLen) == pos) {
    what += " (and block " + block_id(last) + " before it, its image)";
    pos = last->TextPos;
    forget_last_block(file, last);
  }
  FILE *f = file->Channel;
  const int fd = f ? fileno(f) : -1;
  if (fd < 0 || std::fflush(f) != 0 || ftruncate(fd, static_cast<off_t>(pos)) != 0) {
    report_io("ryl_open_data_file", "ftruncate", file->Name);
    return false;
  }
  char missing[64] = "";
  if (file->EndMissing)
    std::snprintf(missing, sizeof missing, " %" PRIu64 " bytes short", file->EndMissing);
  std::fprintf(stderr,
               "WARNING: %s ended in %s cut off%s (a run that was killed or ran out of "
               "space): removed from byte %" PRId64 " on, so that the series can be completed "
               "from there\n",
               file->Name.c_str(), what.c_str(), missing, pos);
  clear_end(file);
  file->StopPos = -1;
  return true;
}

}  // namespace rylio

using namespace rylio;

int ryl_file_end(int stream, RylFileEnd *pEnd, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  set_result(pErrorValue, pstatus, err);
  if (!file || !pEnd) return 0;
  *pEnd = RylFileEnd{};
  pEnd->Kind = file->EndKind;
  pEnd->Position = file->EndPos;
  pEnd->Missing = static_cast<long long>(file->EndMissing);
  if (!file->EndBlockKey.empty())
    std::snprintf(pEnd->BlockId, sizeof pEnd->BlockId, "%s.%s", file->EndBlockKey.c_str(),
                  file->EndChainKey.c_str());
  if (file->LastBlockInFile && file->LastBlockInFile != file->GeneralBlock)
    std::snprintf(pEnd->LastBlockId, sizeof pEnd->LastBlockId, "%s",
                  block_id(file->LastBlockInFile).c_str());
  return 1;
}

const char *ryl_file_end_text(const RylFileEnd *pEnd, char *buffer, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  if (!pEnd || pEnd->Kind == RylFileWhole) return buffer;
  char last[160] = "";
  if (pEnd->LastBlockId[0])
    std::snprintf(last, sizeof last, " after block %s", pEnd->LastBlockId);
  if (pEnd->Kind == RylFileCut && pEnd->BlockId[0])
    std::snprintf(buffer, size, "cut off in block %s at byte %lld, %lld bytes short (its writer "
                  "stopped)", pEnd->BlockId, pEnd->Position, pEnd->Missing);
  else if (pEnd->Kind == RylFileCut)
    std::snprintf(buffer, size, "cut off in an unfinished header at byte %lld%s (its writer "
                  "stopped)", pEnd->Position, last);
  else if (pEnd->BlockId[0])
    std::snprintf(buffer, size, "damaged at byte %lld: block %s claims more data than the file "
                  "holds, while further headers follow", pEnd->Position, pEnd->BlockId);
  else
    std::snprintf(buffer, size, "damaged at byte %lld%s", pEnd->Position, last);
  return buffer;
}
