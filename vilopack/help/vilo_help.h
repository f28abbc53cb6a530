// ViloHelp: the help texts of a program. The long help lists every module
// of the framework (their versions, the image variables, the bracketed
// keys), so this module sits above all of them. The option parser prints
// it for "-h" through the command block's HelpPrinter, which a program
// sets to ShowHelp. Everything goes to standard output.
//
// Process-wide state: none of its own. What it prints comes from the
// modules it lists, some of which keep it in process-wide state (the
// image module rebuilds its version line for every call): not
// thread-safe, like them.
#pragma once

#include "vilopack/option/vilo_option.h"

// Short help (Help.V 0): program version and usage (ShowUsage). Long help:
// also the versions of all modules, the data types, every option, the word
// lists, the expression variables and the header-key syntax.
void ShowHelp(const CmdBlk *pcb);

// The variables of expressions and the bracketed header keys, as the long
// help lists them.
void ShowViloImage();
void ShowReplaceKeys();
