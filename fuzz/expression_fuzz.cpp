// Floating and integer expressions, as the number parsers of the library and
// as the framework evaluates what the user types: every text ends in a
// value or an error value of the table, the parse tail inside the text, and
// nothing left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"

namespace {

void check_tail(const std::string &s, const char *tail) {
  if (tail < s.c_str() || tail > s.c_str() + s.size()) std::abort();
}

void check_errval(int err) {
  if (err < NumSuccess || err > NumBadUnit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string s = fuzzsupport::text(data, size);

  const char *tail = nullptr;
  int err = -1;
  (void)num_str2double(s.c_str(), &tail, &err);
  check_errval(err);
  check_tail(s, tail);

  tail = nullptr;
  err = -1;
  (void)num_str2long(s.c_str(), &tail, &err);
  check_errval(err);
  check_tail(s, tail);

  // Every evaluation sets a status (kNoStatus is none of them).
  constexpr int kNoStatus = -99;
  int status = kNoStatus;
  (void)doubleexpr(s.c_str(), &status);
  if (status == kNoStatus) std::abort();
  status = kNoStatus;
  (void)floatexpr(s.c_str(), &status);
  if (status == kNoStatus) std::abort();
  status = kNoStatus;
  (void)longexpr(s.c_str(), &status);
  if (status == kNoStatus) std::abort();

  // No program of the evaluations may stay in the registry: the evaluators
  // use temporary programs, and one left behind per text would grow without
  // bound over a session of typed numbers.
  if (numprog_registry_size() != 0) std::abort();
  return 0;
}
