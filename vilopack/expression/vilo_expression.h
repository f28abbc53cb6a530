// ViloExpression: numbers typed by the user, evaluated as expressions and
// turned into statuses.
//
// The evaluator's program registry and constant table are process-wide
// and unguarded: evaluations must not run concurrently.
#pragma once

#include "rylpack/longint/longint.h"

// Evaluate the text s as a floating (doubleexpr, floatexpr) or integer
// (longexpr) expression. A comment starting with '#' and all white space are
// removed first, so "1 2" reads as 12. Evaluation may stop at a ',' that
// starts a following item; any other text left over makes the whole text
// invalid (Failed). On failure the status tells why and the value is not to
// be used.
double doubleexpr(const char *s, int *pstatus);
float floatexpr(const char *s, int *pstatus);
rlong longexpr(const char *s, int *pstatus);

// The status a number option's text gets when a run evaluates it: as a
// floating expression, or an integer one with integer set. Text that the
// evaluator leaves over means the word is no number: NoFloatNumber, or
// NoIntegerNumber for an integer (also when the integer evaluator found no
// integer at all); any other failure keeps the evaluator's status.
int exprstatus(const char *s, int integer);
