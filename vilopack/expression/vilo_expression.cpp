/*
 * Evaluates text a user typed as a floating or integer expression. Each entry point cleans a
 * private copy of the text and hands it to the numio evaluator. It then turns the evaluator's
 * error value, and the place where the evaluator stopped, into a status. exprstatus runs one of
 * the evaluators and renames leftover text as a no-number status.
 */
#include "vilopack/expression/vilo_expression.h"

#include <cstring>
#include <string>

#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/lineedit/vilo_lineedit.h"

namespace {

// Edits a private copy of s the way every typed expression is cleaned:
// comment cut, all white space removed.
std::string cleaned(const char *s) {
  std::string copy = s ? s : "";
  EditLine(UnComment | NoBlanks, copy.data());
  // EditLine works on the buffer as a C string and may shorten it, so the size is cut back to the
  // new terminator.
  copy.resize(std::strlen(copy.c_str()));
  return copy;
}

// Status after an evaluation that stopped at tail.
int status_after(int errval, const char *tail) {
  int status = errval2status(errval);
  // A stop at ',' counts as a clean end: "1,5" leaves ",5" and stays Success, while "2x" leaves
  // "x" and becomes Failed. An evaluator error is kept as it is.
  if (status == Success && tail && *tail && *tail != ',') status = Failed;
  return status;
}

}  // namespace

double doubleexpr(const char *s, int *pstatus) {
  std::string text = cleaned(s);
  const char *tail = nullptr;
  int errval = 0;
  double value = num_str2double(text.c_str(), &tail, &errval);
  *pstatus = status_after(errval, tail);
  return value;
}

float floatexpr(const char *s, int *pstatus) { return static_cast<float>(doubleexpr(s, pstatus)); }

rlong longexpr(const char *s, int *pstatus) {
  std::string text = cleaned(s);
  const char *tail = nullptr;
  int errval = 0;
  rlong value = num_str2long(text.c_str(), &tail, &errval);
  *pstatus = status_after(errval, tail);
  return value;
}

int exprstatus(const char *s, int integer) {
  int status = Success;
  if (integer)
    (void)longexpr(s, &status);
  else
    (void)floatexpr(s, &status);
  // Failed comes only from leftover text, so it becomes the no-number status of the kind asked
  // for. An integer evaluation that reports NoFloatNumber (as for empty text) is also renamed, so
  // "8;" and "" both give NoIntegerNumber.
  if (status == Failed || (integer && status == NoFloatNumber))
    status = integer ? NoIntegerNumber : NoFloatNumber;
  return status;
}
