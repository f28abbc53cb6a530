/*
 * Supplies the fixed version line of the reference-system routines.
 */
#include "rylpack/reference/reference.h"

// The returned string literal stays valid for the whole program.
const char *reference_version() { return "reference : V2.34 Tessmor 2011-05-14"; }
