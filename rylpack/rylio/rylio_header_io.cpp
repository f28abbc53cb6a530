// rylio: reading header text from a stream and writing symbol lines.
#include "rylpack/rylio/rylio_header.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

// File positions are 64-bit: a series of images easily grows beyond 2 GB.
std::int64_t stream_pos(FILE *channel) { return static_cast<std::int64_t>(ftello(channel)); }

// A character for the messages; end of file prints as a blank.
int shown(int c) { return c == EOF ? ' ' : c; }

}  // namespace

// Optional CR and LF before the brace are consumed first, so both "\r\n{" and "{" give 0; when 1
// is returned the character read is not pushed back.
int check_start(FILE *channel) {
  int c = std::getc(channel);
  if (c == '\r') c = std::getc(channel);
  if (c == '\n') c = std::getc(channel);
  if (c == EOF) return -1;
  if (c == 0) return -2;
  return c == StartHeader ? 0 : 1;
}

int check_end(FILE *channel) {
  int c = std::getc(channel);
  // Unlike check_start, a byte 0 here is reported like end of file, as -1.
  if (c == EOF || c == 0) return -1;
  if (c != EndHeader) {
    std::ungetc(c, channel);
    return 1;
  }
  // When 1 comes from this part, the '}' (and a CR) stay consumed and only the character after
  // them is pushed back.
  c = std::getc(channel);
  if (c == '\r') c = std::getc(channel);
  if (c == '\n') return 0;
  if (c == EOF || c == 0) return -1;
  std::ungetc(c, channel);
  return 1;
}

int skipcomment(FILE *channel) {
  for (;;) {
    int c = std::getc(channel);
    if (c == EOF) return -1;
    if (c == '\n') return 0;
    // A CR is taken as the start of CR LF, so the next character is consumed whatever it is.
    if (c == '\r') {
      std::getc(channel);  // the LF of CR LF
      return 0;
    }
  }
}

int get_key(char *buffer, std::size_t buflen, FILE *channel, std::int64_t *keypos, rulong *keylen) {
  if (!buffer || buflen == 0 || !channel) return -1;
  // prev is the last character skipped; a '#' opens a comment only directly after an LF, and prev
  // starts at 0, so a '#' as the very first character read belongs to a key.
  int prev = 0;
  for (;;) {
    // Skip white space, stray terminators and comment lines.
    int c;
    for (;;) {
      c = std::getc(channel);
      if (c == EOF || c == 0) return -1;
      if (c == Comment && prev == '\n') {
        if (skipcomment(channel)) return -1;
        prev = '\n';
        continue;
      }
      if (c == Terminator || is_white(c)) {
        prev = c;
        continue;
      }
      break;
    }
    // A '}' where a key would start must close the header; when check_end does not return 0 this
    // is an error.
    if (c == EndHeader) {
      std::ungetc(c, channel);
      if (check_end(channel) == 0) return 1;
      std::fprintf(stderr, "\nERROR: position %ld, end marker \xB4%c\xB4 not followed by eol\n",
                   static_cast<long>(stream_pos(channel)), EndHeader);
      return -1;
    }
    // getc has already consumed c, so the key's first character lies one byte before the stream
    // position.
    std::int64_t pos = stream_pos(channel) - 1;
    std::size_t n = 0;
    bool restart = false;
    while (c != Separator) {
      // A line without '=' is dropped with what was read of it, and skipping starts again.
      if (c == Terminator || c == '\r' || c == '\n') {  // a line without '='
        prev = c;
        restart = true;
        break;
      }
      if (c == EOF || c == 0 || c == EndHeader) {
        std::fprintf(stderr, "\nERROR: position %ld, '%c' read, separator '%c' not found\n",
                     static_cast<long>(stream_pos(channel)), shown(c), Separator);
        return -1;
      }
      // Every white-space character becomes a blank; characters beyond buflen-1 are read and
      // dropped, so a 65-byte buffer keeps the first 64.
      if (is_white(c)) c = ' ';
      if (n + 1 < buflen) buffer[n++] = static_cast<char>(c);
      c = std::getc(channel);
    }
    if (restart) continue;
    // Only one trailing blank goes: "Dim  =" gives "Dim ". Leading blanks cannot occur, as the
    // skipping loop stops at the first other character.
    if (n > 0 && buffer[n - 1] == ' ') --n;
    buffer[n] = '\0';
    if (keypos) *keypos = pos;
    if (keylen) *keylen = static_cast<rulong>(n);
    return 0;
  }
}

int get_val(char *buffer, std::size_t buflen, FILE *channel, std::int64_t *valpos, rulong *vallen) {
  if (!buffer || buflen == 0 || !channel) return -1;
  int c;
  do c = std::getc(channel);
  while (c != EOF && c != 0 && is_white(c));
  // As in get_key, the value starts one byte back; for an empty value this is the position of ';'.
  std::int64_t pos = stream_pos(channel) - 1;
  std::size_t n = 0;
  // The value ends at the first ';' read, which is why str2val writes a ';' of the value as an
  // escape.
  while (c != Terminator) {
    if (c == EOF || c == 0) {
      std::fprintf(stderr, "\nERROR: position %ld,'%c' read, terminator '%c' not found\n",
                   static_cast<long>(stream_pos(channel)), shown(c), Terminator);
      return -1;
    }
    if (n + 1 < buflen) buffer[n++] = static_cast<char>(c);
    c = std::getc(channel);
  }
  // At most one trailing white-space character is removed: "abc ;" gives "abc".
  if (n > 0 && is_white(static_cast<unsigned char>(buffer[n - 1]))) --n;
  buffer[n] = '\0';
  if (valpos) *valpos = pos;
  if (vallen) *vallen = static_cast<rulong>(n);
  return 0;
}

int get_symbol_list(SymbolList *list, FILE *channel, int level, std::int64_t *pnext) {
  if (!list || !channel) return -1;
  char key[RylMaxKeyLen + 1];
  char val[RylMaxValLen + 1];
  for (;;) {
    std::int64_t keypos = 0, valpos = 0;
    rulong keylen = 0, vallen = 0;
    int r = get_key(key, sizeof key, channel, &keypos, &keylen);
    if (r == 1) {
      if (pnext) *pnext = stream_pos(channel);
      return 0;
    }
    if (r < 0) return -1;
    // With level 0, reading ends at the first key that does not start with "RYL_" in any case.
    if (level == 0 && !is_prefix(key, DATA_FORMAT_PREFIX, 0)) {
      // Only the leading reserved keys were asked for: leave the stream at
      // this key.
      if (pnext) {
        *pnext = keypos;
        return 0;
      }
      // Without pnext the stream is set back to the key's first character; a nonzero seek result
      // is failure.
      return fileops().seek(channel, keypos, SEEK_SET) ? -1 : 0;
    }
    if (get_val(val, sizeof val, channel, &valpos, &vallen)) return -1;
    SElement *e = nullptr;
    // For a key equal to one already listed, insert_symbol replaces the value, so the later value
    // wins and the positions recorded are those of the later line.
    if (insert_symbol(list, key, val, &e)) return -1;
    e->KeyPos = keypos;
    e->ValPos = valpos;
  }
}

int put_symbol(FILE *channel, SElement *symbol, std::int64_t *pos, const char **pstep) {
  if (pstep) *pstep = nullptr;
  if (!channel || !symbol || !pos) return -1;
  symbol->KeyLen = static_cast<rulong>(symbol->Key.size());
  symbol->ValLen = static_cast<rulong>(symbol->Value.size());
  symbol->KeyPos = *pos;
  // Derived from the layout "Key = Value ;\r\n": " = " is 3 characters and " ;\r\n" is 4, so key
  // "A" and value "5" at *pos 100 give ValPos 104 and a new *pos of 109.
  symbol->ValPos = symbol->KeyPos + static_cast<std::int64_t>(symbol->KeyLen) + 3;
  // One write per line: a header of a few hundred keys is a few hundred
  // calls of the file operations, not four times as many.
  std::string line;
  line.reserve(symbol->Key.size() + symbol->Value.size() + 8);
  line.append(symbol->Key).append(symbol_separator).append(symbol->Value).append(symbol_terminator);
  // On a failed write *pos stays unchanged, while KeyPos and ValPos already hold the new
  // positions.
  if (fileops().write(line.data(), line.size(), channel) != line.size()) {
    if (pstep) *pstep = "line";
    return -1;
  }
  *pos = symbol->ValPos + static_cast<std::int64_t>(symbol->ValLen) + 4;
  return 0;
}

}  // namespace rylio
