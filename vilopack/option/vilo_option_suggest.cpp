// The options closest to a word that is no option: the "did you mean" line
// of the report of an unknown option.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "vilopack/option/vilo_option.h"

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edit distance in which a swap of two neighbouring characters counts one
// edit, as a deletion, an insertion or a substitution does: "rwo1" is one
// slip away from "row1", not two. Case counts only where nothing else
// differs, so that "-ROW1" still finds "-row1" at distance 1.
int distance(const std::string &typed, const std::string &name) {
  const std::string a = lower(typed), b = lower(name);
  const std::size_t n = a.size(), m = b.size(), w = m + 1;
  std::vector<int> d((n + 1) * w);  // d[i * w + j]: a's first i against b's first j
  for (std::size_t i = 0; i <= n; ++i) d[i * w] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int &here = d[i * w + j];
      here = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        here = std::min(here, d[(i - 2) * w + j - 2] + 1);
    }
  const int dist = d[n * w + m];
  return dist == 0 && typed != name ? 1 : dist;
}

struct Candidate {
  std::string word;  // as the user would type it, sign included
  int dist;
};

// The option names of a table (entry 0 is its header, unnamed slots and
// hidden "#" entries are no options).
std::vector<std::string> names_of(const std::vector<OptDsc> &table) {
  std::vector<std::string> names;
  if (table.empty()) return names;
  const int last = std::min(table[0].npar, static_cast<int>(table.size()));
  for (int i = 1; i < last; ++i)
    if (table[static_cast<std::size_t>(i)].code[0] && table[static_cast<std::size_t>(i)].code[0] != '#')
      names.emplace_back(table[static_cast<std::size_t>(i)].code);
  return names;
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

  std::vector<Candidate> cands;
  const auto consider = [&](const std::string &w, int dist) { cands.push_back({w, dist}); };
  for (const std::string &n : names_of(pcb->co)) consider(sign + n, distance(typed, sign + n));
  // An image option needs its block: "-fac" is one step from each of
  // "-ofac", "-i1fac", "-i2fac", whatever the length of the block's prefix.
  for (const std::string &n : names_of(pcb->io))
    for (int blk = 0; blk < pcb->ImgBlkLen; ++blk) {
      std::string w = sign;
      if (blk == 0) w += 'o';
      else w.append(1, 'i').append(std::to_string(blk));
      w += n;
      consider(w, std::min(distance(typed, w), distance(typed, sign + n) + 1));
    }
  // The usual spellings of the requests for help and version.
  for (const char *usual : {"--help", "--version"}) consider(usual, distance(typed, usual));

  // Close means one slip in a short name, two in a longer one, and never a
  // name rewritten whole: "-x" is not a typo of "-h".
  const int limit = typed_len <= 3 ? 1 : 2;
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
