// Compiled programs with variables. The first line of the input names the
// variables (separated by blanks), the rest is the expression. A program
// that compiles is run for a table of values one call per value and through
// the array entry point, for double and for float inputs: the array entry
// point must give exactly what the calls one by one give, result and error
// value, and the program must leave the registry when freed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"

namespace {

constexpr const char *kName = "fuzzprog";
constexpr int kMaxVariables = 6;
// Enough elements to fill more than one block of the array entry point.
constexpr std::size_t kElements = 300;

const double kValues[] = {0.0, 1.0, -1.0, 0.5, 3.0, 1e30, -1e-30, 2.5e-310, 1e308,
                          -0.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 65536.0};
constexpr std::size_t kNValues = sizeof kValues / sizeof kValues[0];

bool same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T>
void compare_array(NumProg *prog, int nvar) {
  std::vector<std::vector<T>> columns(static_cast<std::size_t>(nvar), std::vector<T>(kElements));
  std::vector<const T *> values;
  for (int v = 0; v < nvar; ++v) {
    for (std::size_t i = 0; i < kElements; ++i)
      columns[static_cast<std::size_t>(v)][i] =
          static_cast<T>(kValues[(i * (static_cast<std::size_t>(v) + 1) + i / kNValues) % kNValues]);
    values.push_back(columns[static_cast<std::size_t>(v)].data());
  }
  std::vector<double> results(kElements, -7.0);
  std::vector<int> errvals(kElements, -1);
  int err = -1;
  const std::size_t failed = num_runprog_array(prog, &err, kElements, nvar,
                                               nvar ? values.data() : nullptr, results.data(),
                                               errvals.data());
  std::size_t failed_one = 0;
  int first_err = 0;
  std::vector<double> args(static_cast<std::size_t>(nvar) + 1);
  for (std::size_t i = 0; i < kElements; ++i) {
    for (int v = 0; v < nvar; ++v)
      args[static_cast<std::size_t>(v)] = static_cast<double>(values[static_cast<std::size_t>(v)][i]);
    int e = -1;
    const double r = num_runprog_values(prog, &e, nvar, args.data());
    if (e != errvals[i]) std::abort();
    if (e == 0 && !same(r, results[i])) std::abort();
    if (e != 0 && !failed_one++) first_err = e;
  }
  if (failed != failed_one || err != first_err) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string s = fuzzsupport::text(data, size);
  const std::size_t eol = s.find('\n');
  const std::string head = eol == std::string::npos ? std::string() : s.substr(0, eol);
  const std::string expr = eol == std::string::npos ? s : s.substr(eol + 1);

  const fuzzsupport::Words names("", head);
  if (names.argc() - 1 > kMaxVariables) return -1;  // not worth a slot of the corpus
  std::vector<const char *> list;
  for (int k = 1; k < names.argc(); ++k) list.push_back(names.words[static_cast<std::size_t>(k)].c_str());
  list.push_back(nullptr);
  const int nvar = names.argc() - 1;

  const char *tail = nullptr;
  int err = -1;
  NumProg *prog = num_str2prog_list(kName, expr.c_str(), &tail, &err, nvar, list.data());
  if (err < NumSuccess || err > NumBadUnit) std::abort();
  if (!prog) {
    if (err == NumSuccess || numprog_search_registry(kName)) std::abort();
    return 0;
  }
  if (tail < expr.c_str() || tail > expr.c_str() + expr.size()) std::abort();
  if (num_prog_variables(prog) != nvar) std::abort();

  compare_array<double>(prog, nvar);
  compare_array<float>(prog, nvar);

  if (num_rmprog(prog, &err) != 0 || numprog_registry_size() != 0) std::abort();
  return 0;
}
