/*
 * Returns the module's version text, which the dialogue also announces as its name.
 */
#include "vilopack/routine/vilo_routine.h"

const char *ViloRoutineVersion() { return "ViloRoutine : V1.54 Tessmor 2016-04-01"; }
