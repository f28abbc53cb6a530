// Line editing used by the dialogue and by the expression helpers.
#include <cctype>
#include <cstring>

#include "rylpack/strlib/strlib.h"
#include "vilopack/lineedit/vilo_lineedit.h"

namespace {

// Casting to unsigned char first keeps bytes above 127, negative as char, inside the range isspace
// accepts.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies [begin, begin+n) into sout, cut to len-1 characters.
void copy_part(const char *begin, std::size_t n, char *sout, std::size_t len) {
  // With len 0 not even the terminator fits. Otherwise n is cut so that n characters plus '\0'
  // fit: n 10 with len 4 copies 3 characters.
  if (!sout || len == 0) return;
  if (n > len - 1) n = len - 1;
  // memmove tolerates a source that overlaps sout.
  if (n) std::memmove(sout, begin, n);
  sout[n] = '\0';
}

// Last occurrence of a non-empty s2 in s1, or null.
const char *find_last(const char *s1, const char *s2) {
  const char *last = nullptr;
  // Searching again from p + 1 also finds overlapping occurrences; for "x::y::z" and "::" the last
  // one found is at index 4. An empty s2 would match everywhere, so callers pass only a non-empty
  // one.
  for (const char *p = std::strstr(s1, s2); p; p = std::strstr(p + 1, s2)) last = p;
  return last;
}

}  // namespace

char *CopyLine(const char *s1, char *sout, std::size_t len, int conversion) {
  strlib_copy(sout, len, s1);
  if (!sout || len == 0) return sout;
  for (char *p = sout; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Case changes apply to the copy alone; a conversion other than -1 or 1 leaves the characters
    // as copied.
    if (conversion == -1) *p = static_cast<char>(std::tolower(c));
    else if (conversion == 1) *p = static_cast<char>(std::toupper(c));
  }
  return sout;
}

char *EditLine(int EditFlag, char *str) {
  if (!str) return str;
  for (char *p = str; *p; ++p)
    if (*p == '\t') *p = ' ';

  // The cut comes before the white-space pass, so blanks before the '#' become trailing and Trim
  // removes them: "  2  # comment here" with 0x12 gives "2".
  if (EditFlag & UnComment) {
    if (char *hash = std::strchr(str, '#')) *hash = '\0';
  }

  // Remove or collapse white space in one pass over the text.
  char *w = str;
  // The write pointer never overtakes the read pointer, so the text is rewritten in place;
  // in_space turns each run of white space into one blank, or into nothing with NoBlanks.
  bool in_space = false;
  for (const char *r = str; *r; ++r) {
    if (is_space(*r)) {
      if (!(EditFlag & NoBlanks) && !in_space) *w++ = ' ';
      in_space = true;
    } else {
      *w++ = *r;
      in_space = false;
    }
  }
  *w = '\0';

  // Collapsing can leave one blank at each end. Those are dropped here, and the memmove shifts n -
  // lead + 1 bytes so the terminator moves along with the text.
  if (EditFlag & (Trim | NoBlanks)) {
    std::size_t n = std::strlen(str);
    while (n > 0 && is_space(str[n - 1])) str[--n] = '\0';
    std::size_t lead = 0;
    while (is_space(str[lead])) ++lead;
    if (lead) std::memmove(str, str + lead, n - lead + 1);
  }

  // LowerCase is tested first, so with both bits set the text ends in lower case.
  if (EditFlag & LowerCase) {
    for (char *p = str; *p; ++p)
      *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  } else if (EditFlag & UpperCase) {
    for (char *p = str; *p; ++p)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return str;
}

const char *RightFR(const char *s1, const char *s2, char *sout, std::size_t len) {
  if (!s1) s1 = "";
  // A null or empty s2 counts as not found, so all of s1 is copied and null returned.
  const char *occ = (s2 && *s2) ? find_last(s1, s2) : nullptr;
  const char *from = occ ? occ + std::strlen(s2) : s1;
  copy_part(from, std::strlen(from), sout, len);
  return occ;
}

const char *LeftFR(const char *s1, const char *s2, char *sout, std::size_t len) {
  if (!s1) s1 = "";
  const char *occ = (s2 && *s2) ? find_last(s1, s2) : nullptr;
  // Not found gives length 0, an empty but terminated output.
  copy_part(s1, occ ? static_cast<std::size_t>(occ - s1) : 0, sout, len);
  return occ;
}

const char *RightFL(const char *s1, const char *s2, char *sout, std::size_t len) {
  if (!s1) s1 = "";
  const char *occ = (s2 && *s2) ? std::strstr(s1, s2) : nullptr;
  if (occ) {
    const char *from = occ + std::strlen(s2);
    copy_part(from, std::strlen(from), sout, len);
  } else {
    copy_part(s1, 0, sout, len);
  }
  return occ;
}

const char *LeftFL(const char *s1, const char *s2, char *sout, std::size_t len) {
  if (!s1) s1 = "";
  const char *occ = (s2 && *s2) ? std::strstr(s1, s2) : nullptr;
  // Not found copies all of s1.
  copy_part(s1, occ ? static_cast<std::size_t>(occ - s1) : std::strlen(s1), sout, len);
  return occ;
}
