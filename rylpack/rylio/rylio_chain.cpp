// Chains and blocks of an open file: chain keys and numbers, finding and
// adding chains and blocks, the general block, and a block's data memory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "rylpack/strlib/strlib.h"
#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/rylio/rylio_layout.h"

namespace rylio {

// ---- chains and blocks ---------------------------------------------------------

std::string default_chainkey(rlong num) {
  // Chain numbers map to keys: 0 is the general chain, 1 the image chain, -1 the error chain;
  // others add a dotted magnitude, e.g. 3 gives IMAGE_CHAIN_KEY.3 and -2 gives ERROR_CHAIN_KEY.2.
  if (num == 0) return GENERAL_CHAIN_KEY;
  if (num == 1) return IMAGE_CHAIN_KEY;
  if (num == -1) return ERROR_CHAIN_KEY;
  const char *base = num > 0 ? IMAGE_CHAIN_KEY : ERROR_CHAIN_KEY;
  // The magnitude of a negative number is taken in unsigned arithmetic, so even the most negative
  // value does not overflow.
  rulong n = num > 0 ? static_cast<rulong>(num) : 0u - static_cast<rulong>(num);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s.%u", base, n);
  return buf;
}

// Reverses default_chainkey: the general key gives 0, a bare base key gives ±1, and base.N gives
// ±N. Anything else returns -1 and leaves *pnum unchanged. The base prefixes are compared without
// regard to case.
int chainkey2num(const char *key, rlong *pnum) {
  if (!key) return -1;
  struct Base {
    const char *key;
    rlong sign;
  } bases[] = {{IMAGE_CHAIN_KEY, 1}, {ERROR_CHAIN_KEY, -1}};
  if (compare_keys(key, GENERAL_CHAIN_KEY, 1) == 0) {
    *pnum = 0;
    return 0;
  }
  for (const Base &b : bases) {
    std::size_t n = std::strlen(b.key);
    if (strlib_ncasecmp(key, b.key, n) != 0) continue;
    if (key[n] == '\0') {
      *pnum = b.sign;
      return 0;
    }
    // A key that only starts with a base key, with no dot after it, is tried against the next
    // base.
    if (key[n] != '.') continue;
    const char *tail = nullptr;
    int errval = 0;
    rlong v = num_str2long(key + n + 1, &tail, &errval);
    // Characters left after the number, as in "base.3x", reject the key.
    if (errval || (tail && *tail)) return -1;
    *pnum = b.sign * v;
    return 0;
  }
  return -1;
}

// A data key for num in the general block overrides the default chain key; new_general_block sets
// one for chain 1.
std::string find_chainkey(DFile *file, rlong num) {
  if (file && file->GeneralBlock) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%u", KEY_DataKeyPrefix, static_cast<rulong>(num));
    if (const char *v = list_string(&file->GeneralBlock->Symbols, key)) return v;
  }
  return default_chainkey(num);
}

// Chains and blocks are kept sorted by their keys, so both are found by
// bisection with the same key comparison that placed them: a file of tens
// of thousands of blocks costs a few comparisons per lookup, in whatever
// order its blocks are read.
namespace {
// Returns the first item whose key does not sort before key under compare_keys with the given sort
// mode. The items are pointers, so each is dereferenced before key_of is applied.
template <class Items, class KeyOf>
auto lower_bound_key(Items &items, const std::string &key, int sortmode, KeyOf key_of) {
  return std::lower_bound(items.begin(), items.end(), key,
                          [&](const auto &item, const std::string &k) {
                            return compare_keys(key_of(*item).c_str(), k.c_str(), sortmode) < 0;
                          });
}
}  // namespace

DChain *find_chain(DFile *file, const std::string &key, bool create) {
  auto &chains = file->Chains;
  auto it = lower_bound_key(chains, key, 1, [](const DChain &c) -> const std::string & {
    return c.ChainKey;
  });
  // Chains use sort mode 1; a missing chain is inserted at the bisection point so the order stays
  // sorted.
  if (it != chains.end() && compare_keys((*it)->ChainKey.c_str(), key.c_str(), 1) == 0)
    return it->get();
  if (!create) return nullptr;
  auto chain = std::make_unique<DChain>();
  chain->ChainKey = key.substr(0, RylMaxKeyLen);
  chain->File = file;
  return chains.insert(it, std::move(chain))->get();
}

// Blocks use sort mode 2. If the last block sorts after the key, the search bisects; if it sorts
// before, the new block is appended at the end.
DBlock *find_block(DChain *chain, const std::string &key, bool create) {
  auto &blocks = chain->Blocks;
  // Blocks are mostly added in increasing order (writing a series, opening
  // a file): the last block decides those with one comparison.
  const int last = blocks.empty() ? -1 : compare_keys(blocks.back()->BlockKey.c_str(), key.c_str(), 2);
  if (last == 0) return blocks.back().get();
  auto it = last < 0 ? blocks.end()
                     : lower_bound_key(blocks, key, 2, [](const DBlock &b) -> const std::string & {
                         return b.BlockKey;
                       });
  if (it != blocks.end() && compare_keys((*it)->BlockKey.c_str(), key.c_str(), 2) == 0)
    return it->get();
  if (!create) return nullptr;
  auto block = std::make_unique<DBlock>();
  block->BlockKey = key;
  block->Chain = chain;
  block->Symbols.Block = block.get();
  // Adding a block makes the cached block numbers of the chain and the chain numbers of the file
  // stale, so both are cleared.
  chain->BlockNumbers.clear();
  chain->File->ChainNumbers.clear();
  return blocks.insert(it, std::move(block))->get();
}

// Empties the general chain and makes its one general block, which maps data key 1 to the image
// chain, then records it as the file's general block.
DBlock *new_general_block(DFile *file) {
  DChain *chain = find_chain(file, GENERAL_CHAIN_KEY, true);
  chain->Blocks.clear();
  DBlock *g = find_block(chain, GENERAL_BLOCK_KEY, true);
  char key[64];
  std::snprintf(key, sizeof key, "%s%u", KEY_DataKeyPrefix, 1u);
  set_symbol(&g->Symbols, key, IMAGE_CHAIN_KEY);
  g->Flags.DataExternal = 0;
  file->GeneralBlock = g;
  return g;
}

// The block's own symbols are searched first, then the file's general block; the general block is
// not searched twice when it is the block itself. Returns null if neither has the key.
SElement *search_general(DBlock *block, const char *key) {
  SElement *e = nullptr;
  if (block && search_string(&block->Symbols, key, &e) == 0 && e) return e;
  DFile *file = block && block->Chain ? block->Chain->File : nullptr;
  if (file && file->GeneralBlock && file->GeneralBlock != block &&
      search_string(&file->GeneralBlock->Symbols, key, &e) == 0 && e)
    return e;
  return nullptr;
}

const char *general_string(DBlock *block, const char *key) {
  SElement *e = search_general(block, key);
  return e ? e->String.c_str() : nullptr;
}

// Gives "BlockKey.ChainKey", e.g. block "12" in chain key K gives "12.K"; a null block gives an
// empty string.
std::string block_id(const DBlock *block) {
  if (!block) return "";
  return block->BlockKey + "." + (block->Chain ? block->Chain->ChainKey : std::string());
}

// ---- a block's data memory ------------------------------------------------------

void DBlock::release_data() {
  // Data allocated outside the block are only let go, not freed; owned buffers are cleared and
  // their memory returned.
  if (Flags.ExternalDataAlloc) {
    Data = nullptr;
    DataBufferLen = 0;
    Flags.ExternalDataAlloc = 0;
  } else {
    DataOwn.clear();
    DataOwn.shrink_to_fit();
    Data = nullptr;
    DataBufferLen = 0;
  }
  if (Flags.ExternalDimAlloc) {
    Flags.ExternalDimAlloc = 0;
  } else {
    DimOwn.clear();
  }
  DataDim = nullptr;
  DataLen = 0;
  Raw = nullptr;
  RawLen = 0;
  Converted.clear();
  Converted.shrink_to_fit();
}

// Makes Data an owned buffer of at least n bytes. An owned buffer that is already large enough is
// kept, while an external buffer is always replaced by DataOwn. Returns false when grow fails.
bool DBlock::own_buffer(std::size_t n) {
  if (Flags.ExternalDataAlloc || !Data || DataBufferLen < n) {
    if (Flags.ExternalDataAlloc) Flags.ExternalDataAlloc = 0;
    if (!grow(&DataOwn, n, "get_binary_array", Chain->File->Name)) return false;
    Data = DataOwn.data();
    DataBufferLen = DataOwn.size();
  }
  return true;
}

}  // namespace rylio
