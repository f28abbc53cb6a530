// The options closest to a word that is no option: the "did you mean" line
// of the report of an unknown option.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vilopack/option/vilo_option.h"

namespace {

// The longest word compared; longer words are close to no option name.
constexpr std::size_t kMaxWord = 64;

// Edit distance in which a swap of two neighbouring characters counts one
// edit, as a deletion, an insertion or a substitution does: "rwo1" is one
// slip away from "row1", not two. Case counts only where nothing else
// differs, so that "-ROW1" still finds "-row1" at distance 1. An unknown
// option is compared with hundreds of names: three rolling rows on the
// stack, no allocation per name. Distances past limit come back as
// limit + 1.
int distance(std::string_view typed, std::string_view name, int limit) {
  if (typed.size() > kMaxWord || name.size() > kMaxWord) return limit + 1;
  const auto low = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const std::size_t n = typed.size(), m = name.size();
  std::array<int, kMaxWord + 1> before{}, last{}, row{};  // rows i - 2, i - 1, i
  for (std::size_t j = 0; j <= m; ++j) last[j] = static_cast<int>(j);
  int last_min = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    int row_min = row[0];
    const char a = low(typed[i - 1]);
    for (std::size_t j = 1; j <= m; ++j) {
      const char b = low(name[j - 1]);
      int here = last[j - 1] + (a == b ? 0 : 1);
      if (last[j] + 1 < here) here = last[j] + 1;
      if (row[j - 1] + 1 < here) here = row[j - 1] + 1;
      if (i > 1 && j > 1 && a == low(name[j - 2]) && low(typed[i - 2]) == b &&
          before[j - 2] + 1 < here)
        here = before[j - 2] + 1;
      row[j] = here;
      if (here < row_min) row_min = here;
    }
    // Every later entry grows from these two rows: once both are past the
    // limit, so is the distance.
    if (row_min > limit && last_min > limit) return limit + 1;
    before = last;
    last = row;
    last_min = row_min;
  }
  const int dist = last[m];
  return dist == 0 && typed != name ? 1 : dist;
}

// A lower bound of distance(): the difference of the lengths.
int distance_bound(std::string_view typed, std::string_view name) {
  return static_cast<int>(typed.size() > name.size() ? typed.size() - name.size()
                                                     : name.size() - typed.size());
}

struct Candidate {
  std::string word;  // as the user would type it, sign included
  int dist;
};

// Calls f with the name of every option of a table (entry 0 is its header,
// unnamed slots and hidden "#" entries are no options).
template <class F>
void for_each_name(const std::vector<OptDsc> &table, F f) {
  if (table.empty()) return;
  const int last = std::min(table[0].npar, static_cast<int>(table.size()));
  for (int i = 1; i < last; ++i) {
    const char *code = table[static_cast<std::size_t>(i)].code;
    if (code[0] && code[0] != '#') f(std::string_view(code));
  }
}

}  // namespace

std::string UnknownOptionNote(const char *word, const CmdBlk *pcb) {
  if (!word || (word[0] != '-' && word[0] != '+')) return "";
  const std::string typed = word;
  // Every option takes either sign; the suggestion keeps the one typed, and
  // a doubled sign ("--row1") is one slip like any other.
  const std::string sign(1, word[0]);
  const std::size_t body = typed.find_first_not_of("-+");
  const std::size_t typed_len = body == std::string::npos ? 0 : typed.size() - body;
  // Option names are short: a word much longer than any is close to none,
  // and a huge word from a script must not cost a huge table.
  if (typed_len == 0 || typed.size() > 64) return "";

  // Close means one slip in a short name, two in a longer one, and never a
  // name rewritten whole: "-x" is not a typo of "-h".
  const int limit = typed_len <= 3 ? 1 : 2;
  // Names whose length alone puts them farther than the limit are not
  // compared at all: most are, and a word typed is compared with hundreds.
  const auto near = [&](std::string_view name) {
    const int d = distance_bound(typed, name);
    return d > limit ? limit + 1 : distance(typed, name, limit);
  };
  std::vector<Candidate> cands;
  // Only names within the limit can be offered: the others are not kept.
  const auto consider = [&](std::string_view w, int dist) {
    if (dist <= limit) cands.push_back({std::string(w), dist});
  };
  std::string w;  // one buffer for every name compared
  for_each_name(pcb->co, [&](std::string_view n) {
    w.assign(sign).append(n);
    consider(w, near(w));
  });
  // An image option needs its block: "-fac" is one step from each of
  // "-ofac", "-i1fac", "-i2fac", whatever the length of the block's prefix.
  for_each_name(pcb->io, [&](std::string_view n) {
    w.assign(sign).append(n);
    const int without_block = near(w) + 1;
    for (int blk = 0; blk < pcb->ImgBlkLen; ++blk) {
      w.assign(sign);
      if (blk == 0) w += 'o';
      else w.append(1, 'i').append(std::to_string(blk));
      w += n;
      consider(w, std::min(near(w), without_block));
    }
  });
  // The usual spellings of the requests for help and version.
  for (const char *usual : {"--help", "--version"}) consider(usual, near(usual));

  const auto close = [&](const Candidate &c) {
    const int name_len = static_cast<int>(c.word.size() - c.word.find_first_not_of("-+"));
    return c.dist <= limit && c.dist < std::max(static_cast<int>(typed_len), name_len);
  };
  int best = limit + 1;
  for (const Candidate &c : cands)
    if (close(c)) best = std::min(best, c.dist);
  // Only the closest: a second, farther name would make the right one
  // harder to spot. At most three of them, in the order of the tables.
  std::vector<std::string> chosen;
  for (const Candidate &c : cands)
    if (c.dist == best && close(c) && chosen.size() < 3 &&
        std::find(chosen.begin(), chosen.end(), c.word) == chosen.end())
      chosen.push_back(c.word);
  if (chosen.empty()) return "";

  std::string note = typed + ": unknown option; did you mean ";
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    if (k > 0) note += k + 1 == chosen.size() ? " or " : ", ";
    note += chosen[k];
  }
  return note + "?";
}
