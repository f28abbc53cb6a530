// The machinery of the expression module behind numio.h: the instruction
// set, the register stack and the lists of a program, the compiler that
// folds constants, the interpreter, the rules of the two grammars and the
// table of named constants. For the module's sources and its tests; other
// modules go through numio.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "rylpack/longint/longint.h"
#include "rylpack/numio/numio.h"

// Instruction codes. x is the register below the top, y the top register;
// a binary instruction pops y and replaces x by its result, a unary one
// replaces the top value. Comparisons and logic give exactly 1.0 or 0.0.
struct NumCmd {
  enum : int {
    Invalid = 0,
    PUSHVAL,
    PUSHADDR,
    NEG,
    MUL,
    NOT,
    EQU,
    NEQ,
    LE,
    LT,
    GE,
    GT,
    AND,
    OR,
    IF,
    DIV,
    FLOORDIV,
    REST,
    ADD,
    SUB,
    RAD,
    DEG,
    PI,
    SIN,
    COS,
    TAN,
    ASIN,
    ACOS,
    ATAN,
    ATAN2,
    SINH,
    COSH,
    TANH,
    FLOOR,
    CEIL,
    FABS,
    EXP,
    LOG,
    LOG10,
    POW,
    SQRT,
    ROUND,
    GAMMA,
    FMIN,
    FMAX,
    DEGC2K,
    K2DEGC,
    DEGF2K,
    K2DEGF,
    DEGK2K,
    K2DEGK,
    DEGF2DEGC,
    DEGC2DEGF,
    Count  // number of codes; valid codes are 0 .. Count-1 (0 is invalid)
  };
};

// pi to double precision: the value of the PI instruction.
constexpr double NUM_PI = 3.141592653589793;

// Deepest nesting of parentheses, function calls and casts that the parser
// follows. Each level costs a dozen stack frames; beyond this the text is
// refused with NumBadParenthesis instead of exhausting the stack.
constexpr int NumMaxLevel = 250;

// A named constant. Quantity and Unit are kept only when the debug level was
// above 0 when the constant was entered (empty otherwise).
struct DPConstant {
  std::string Key;
  double Value = 0.0;
  std::string Quantity;
  std::string Unit;
};

// ------------------------------------------------------- program lists --

// Appends an instruction to InstructionList (mode 0) or CompiledList
// (mode 1): 0, or -1 for another mode, a null program or no memory.
// `*pinstruction` (if not null) receives the new instruction; it stays valid
// until the next instruction is appended to the same list.
int numprog_append_instruction(NumProg *program, int mode, int Command, int Nargs, double Value,
                               double *Address, NumInstr **pinstruction);

// The register above the current one becomes current and receives Value; a
// cell is allocated only when none exists above. Null on failure.
NumAccu *numprog_up_accumulator(NumProg *program, double Value);
// The register below the current one becomes current and is returned; null
// (and an empty stack) when the current one was the bottom or there was none.
NumAccu *numprog_down_accumulator(NumProg *program);

// 1 when `name` is a valid variable name: empty, or an ASCII letter followed
// by letters and digits.
int numprog_checkvar(const char *name);
// Appends variable Key with InitValue and use count 0. -1 for an invalid
// name, or for a name already defined (then *pvariable is the existing
// one, its value unchanged). A null program does nothing (0).
int numprog_append_variable(NumProg *program, const char *Key, double InitValue,
                            NumVar **pvariable);
// Finds a variable in definition order: mode 0 compares whole names; any
// other mode takes the first variable whose whole name is a prefix of Key.
// 0 found (*pvariable set), -1 not found.
int numprog_search_variable(NumProg *program, const char *Key, NumVar **pvariable, int mode);

// Instruction name of a code, "Invalid" outside 0 .. NumCmd::Count-1.
const char *numprog_cmd2str(int code);
// One listing line for an instruction; empty text when buflen is below 50.
char *numprog_ins2str(char *buffer, std::size_t buflen, const NumInstr *instruction);
// The lists of one program, one line per entry (verbose: a block per
// entry). Nothing when level <= 0 or program or out is null. The
// instruction listing is of InstructionList (mode 0) or CompiledList (1).
void num_prog_print_variable_list(FILE *out, const NumProg *program, int level, int verbose);
void num_prog_print_accumulator_list(FILE *out, const NumProg *program, int level, int verbose);
void num_prog_print_instruction_list(FILE *out, const NumProg *program, int mode, int level,
                                     int verbose);

// A copy of s ("" for null). Returned as a string the caller owns.
std::string numprog_newstr(const char *s);
// 1 when s is null or white space only, else 0.
int numprog_is_empty(const char *s);

// Release one list of a program and leave it empty: 0, or -1 for another
// instruction mode than 0 (InstructionList) or 1 (CompiledList). A null
// program gives 0. Releasing the variables also releases every instruction
// list that reads one of them, so that no instruction is left pointing at a
// released variable; releasing the registers empties the stack.
int numprog_free_variable_list(NumProg *program);
int numprog_free_accumulator_list(NumProg *program);
int numprog_free_instruction_list(NumProg *program, int mode);

// ------------------------------------------------------------- compiler --

// Folds one run of instructions that do not depend on a variable, starting
// at `firstinstruction` (an instruction of program->InstructionList), into
// PUSHVAL instructions appended to CompiledList, followed by a copy of the
// instruction that ended the run. Returns that instruction (the caller goes
// on after it), or null at the end of the list. On failure *perrval is set
// (the error of evaluating a constant, or NumProgramError) and null returned.
NumInstr *dpprogram_optimize(NumProg *program, NumInstr *firstinstruction, int *perrval);
// Replaces InstructionList by its folded form. 0, or -1 with NumProgramError
// for a null program, NumNoInstruction for an empty list, or the error of a
// constant sub-expression ('1/0' gives NumDivByZero); on failure the program
// keeps its unfolded list.
int dpprogram_compile(NumProg *program, int *perrval);

// ------------------------------------------------------------ interpreter --

// Executes one instruction on the register stack; the error value goes to
// *perrval. Returns -1 for a missing program or instruction, an unknown
// command or a missing register, otherwise 0 (also for domain errors and
// division by zero, which are reported through *perrval only).
int dpprogram_step(NumProg *program, const NumInstr *instruction, int *perrval);
// Empties the register stack and runs InstructionList, stopping at the first
// error. 0 on success (the result is CurrentAccumulator->Value), else -1.
int dpprogram_run(NumProg *program, int *perrval);

// ----------------------------------------------------------------- parser --
// Each rule parses from *ps, advances *ps over what it consumed, appends its
// instructions to program->InstructionList, sets *perrval to 0 on entry and
// to the error value on failure (leaving *ps where the error was found).
// `level` is the nesting depth; a ")" ends a sum only below level 0.

void dpcondition(NumProg *program, const char **ps, int level, int *perrval);
void dplogicsum(NumProg *program, const char **ps, int level, int *perrval);
void dplogicproduct(NumProg *program, const char **ps, int level, int *perrval);
void dpequality(NumProg *program, const char **ps, int level, int *perrval);
void dpcomparison(NumProg *program, const char **ps, int level, int *perrval);
void dpexpression(NumProg *program, const char **ps, int level, int *perrval);
void dpterm(NumProg *program, const char **ps, int level, int *perrval);
void dpfactor0(NumProg *program, const char **ps, int level, int *perrval);
void dpfactor1(NumProg *program, const char **ps, int level, int *perrval);
void dpfactor2(NumProg *program, const char **ps, int level, int *perrval);
void dpfunction(NumProg *program, const char **ps, int level, int *perrval);
void dpvariable(NumProg *program, const char **ps, int *perrval);
void dpconstant(NumProg *program, const char **ps, int *perrval);
// 1 when the text is a run of ASCII letters and digits, not beginning with a
// digit, directly followed by "(".
int isfunction(const char *s);
// 1 when the text begins with "_".
int isvariable(const char *s);

// Integer grammar rules (same conventions, returning the value).
rlong lvexpression(const char **ps, int level, int *perrval);
rlong lvterm(const char **ps, int level, int *perrval);
rlong lvfactor(const char **ps, int level, int *perrval);

// --------------------------------------------------------- constant table --

// Builds the table of named constants and units: 0, or -1 when an insertion
// failed (the entries made so far stay; the next lookup tries again).
int dpconstant_init();
// Inserts Key or, when it exists, replaces its value: 0 or -1.
int dpconstant_insert(const char *Quantity, const char *Unit, const char *Key, double Value,
                      const DPConstant **pdpconstant);
// Finds a constant by whole key (mode 0) or by the longest key that is a
// prefix of Key (mode 1); builds the table on first use. 0 or -1.
int dpconstant_search(const char *Key, const DPConstant **pdpconstant, int mode);
// Lists the table (nothing when level <= 0).
void dpconstant_print(FILE *out, int level, int verbose);
// Releases the table; the next lookup builds it again.
void dpconstant_free();
// Every key of the table in its order (descending byte order); empty when
// the table has not been built.
std::vector<std::string> dpconstant_keys();
// A unit with its twenty decimal prefixes (Y .. y, no deca), squared and
// cubed: keys prefix+Baseunit (+"2"/"3"). 0, or -1 for a base unit longer
// than 64 (63) characters or a failed insertion.
int dpconstant_insert_unit(const char *Quantity, const char *Unit, const char *Baseunit,
                           double Basevalue);
int dpconstant_insert_unit2(const char *Quantity, const char *Unit, const char *Baseunit,
                            double Basevalue);
int dpconstant_insert_unit3(const char *Quantity, const char *Unit, const char *Baseunit,
                            double Basevalue);
