// rylio internal: what the files on the layout of an open file share (the
// chains and blocks in memory, locating the blocks of an existing file,
// sizing and writing blocks): positioning a stream and reading and setting
// header values.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

inline std::string format_u64(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, v);
  return buf;
}

inline bool seek(FILE *f, std::int64_t pos) {
  return fileops().seek(f, pos, SEEK_SET) == 0;
}
inline std::int64_t tell(FILE *f) { return static_cast<std::int64_t>(ftello(f)); }

// An integer expression value of a key in a symbol list (block only).
inline bool list_long(SymbolList *list, const char *key, rlong *value) {
  SElement *e = nullptr;
  if (search_string(list, key, &e) != 0 || !e) return false;
  const char *tail = nullptr;
  int errval = 0;
  rlong v = num_str2long(e->String.c_str(), &tail, &errval);
  if (errval) return false;
  *value = v;
  return true;
}

inline const char *list_string(SymbolList *list, const char *key) {
  SElement *e = nullptr;
  if (search_string(list, key, &e) != 0 || !e) return nullptr;
  return e->String.c_str();
}

inline void set_symbol(SymbolList *list, const char *key, const std::string &value) {
  SElement *e = nullptr;
  insert_string(list, key, value.c_str(), 0, &e);
}

}  // namespace rylio
