// Numeric expressions: floating and integer expressions with functions,
// named constants and units, and the texts numbers are written in.
//
// A floating expression is parsed by recursive descent into a short postfix
// program of instructions (`NumProg`) and run on a stack of registers. The
// same parser serves the integer expressions (`num_str2long`), whose single
// factors may be floating expressions rounded or truncated to 32 bits, and
// compiled programs with variables that are run many times.
//
// This header is what other modules use: evaluation, formatting, programs
// and their registry, and the error values. The instruction set, the
// register stack, the compiler, the interpreter, the grammar rules and the
// constant table are the module's own machinery (numio_machine.h).
//
// Error values are reported through `int *perrval` (see `NumErrVal`); they
// are mapped to framework statuses by `errval2status`, so their numbers are
// fixed. Every routine accepts a null error pointer where noted.
//
// Process-wide state: the program registry (with the serial number each
// registered program gets), the table of constants and units (filled on
// first use) and the debug level. It is unguarded, and a compiled program
// keeps the registers of its run in itself: no two calls of this module may
// run at once, running a program included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rylpack/longint/longint.h"

// Error values of the expression routines. The numbers are part of the
// interface: the framework maps them to statuses by number.
enum NumErrVal : int {
  NumSuccess = 0,
  NumMemoryAllocationError = 1,
  NumScanError = 2,
  NumCommaExpected = 3,
  NumBadParenthesis = 4,
  NumNoFloatNumber = 5,
  NumNoFloatFunction = 6,
  NumDomainError = 7,
  NumNoIntegerNumber = 8,  // defined for the framework's table; never raised here
  NumIntegerOverflow = 9,
  NumDivByZero = 10,
  NumWriteError = 11,
  NumNoVariable = 12,
  NumVariableError = 13,
  NumProgramError = 14,
  NumNoInstruction = 15,
  NumNoAccumulator = 16,
  NumBadUnit = 17,
};

// Size of the temporary texts of the formatting routines; also the size a
// caller's buffer for `double2s` must have.
constexpr std::size_t NumBUFLEN = 128;

// A variable of a program. `Value` is read by PUSHADDR instructions through
// its address, so variables never move once defined.
struct NumVar {
  std::string Key;
  double Value = 0.0;
  int Used = 0;  // how many references to the variable the parser compiled
};

// A register of the stack; `Number` is its depth, 1 for the bottom.
struct NumAccu {
  rlong Number = 0;
  double Value = 0.0;
};

// One instruction (the codes are the module's own, in numio_machine.h).
// `Value` is the constant of PUSHVAL; `Address` points to
// the `Value` of a variable for PUSHADDR.
struct NumInstr {
  int Command = 0;  // instruction code; 0 is no instruction
  int Nargs = 0;
  double Value = 0.0;
  double *Address = nullptr;
};

// The translated form num_runprog runs (internal to the module). The
// compiler makes it; every routine that changes a program's lists drops it,
// and a run checks it against the lists, so it never outlives them.
struct NumRunForm;
struct NumRunFormFree {
  void operator()(NumRunForm *form) const;
};

// The plan and working storage of num_runprog_array (internal to the
// module), kept with the program so that repeated calls over chunks of an
// image allocate nothing. A call checks it against the instruction list and
// the variables before using it and makes a new one when they changed.
struct NumBatchForm;
struct NumBatchFormFree {
  void operator()(NumBatchForm *form) const;
};

// A parsed expression program. The lists are ordered sequences; the
// registry keeps programs by name. Containers that hand out addresses
// (variables, registers) are deques, whose elements stay in place when
// the list grows.
struct NumProg {
  std::string Name;
  std::deque<NumVar> VariableList;                      // definition order
  std::deque<NumAccu> AccumulatorList;                  // cells kept and reused until freed
  NumAccu *CurrentAccumulator = nullptr;                // top of the stack, null when empty
  std::vector<NumInstr> InstructionList;                // the program that is executed
  std::vector<NumInstr> CompiledList;                   // scratch list of the compiler
  std::unique_ptr<NumRunForm, NumRunFormFree> RunForm;  // made by the compiler
  std::unique_ptr<NumBatchForm, NumBatchFormFree> BatchForm;  // made by num_runprog_array
  // Unique among all programs this process created, so that a holder can
  // tell its program from a successor of the same name that the allocator
  // happened to place at the same address.
  std::uint64_t Serial = 0;
};

// ---------------------------------------------------------------- public --

// Evaluates the floating expression `str` (null reads as ""). Leading white
// space is skipped; parsing stops at the first character that cannot
// continue the expression, which is not an error. `*tail` (if tail is not
// null) receives that position, `*perrval` (if not null) the error value.
// Returns 0.0 on error.
double num_str2double(const char *str, const char **tail, int *perrval);

// Evaluates the integer expression `str` (null reads as "") with 32-bit
// wrap-around arithmetic. Tail and error as for num_str2double; on an error
// the result is the value computed so far and is not to be used.
rlong num_str2long(const char *str, const char **tail, int *perrval);

// Copies the text of `errval` into buffer (at most buflen-1 characters,
// always terminated). Null, writing nothing, for a null buffer or buflen 0.
char *num_errval2str(char *buffer, std::size_t buflen, int errval);

// "numio : V1.42 Tessmor 2015-12-08".
const char *numio_version();
// Sets the process-wide debug level (0 by default): above 0 found constants
// are printed, above 1 the constant table once built, above 2 every
// evaluated program.
void numio_debug(int level);
// The debug level in force.
int numio_debug_level();

// `value` written with "%d" / "0x%x" (32-bit) into buffer, cut to buflen-1
// characters and terminated. Null with NumWriteError when buffer is null,
// buflen is 0 or formatting fails.
char *num_long2str(char *buffer, std::size_t buflen, rlong value, int *perrval);
char *num_long2hex(char *buffer, std::size_t buflen, rlong value, int *perrval);

// `value` written with "%.Ng", N = |ndigits| limited to 80, or "%g" for
// ndigits 0. `buffer` must hold NumBUFLEN characters; at most that many are
// written. Null when nothing could be written.
char *double2s(char *buffer, double value, int ndigits);

// `value` written as a number, or, with a non-empty unit, as a number in that
// unit ("1.5_mm", "3_(m+1)") that evaluates back to `value`. Errors: those of
// evaluating the unit, NumBadUnit for text after the unit expression,
// NumDivByZero for a unit of value 0, NumWriteError when the text does not
// fit into buflen characters with its terminator. Null on error.
char *num_double2str(char *buffer, std::size_t buflen, double value, const char *unit, int ndigits,
                     int *perrval);

// `value` in hexadecimal ("0xff", "-0x1a.80", "0x0.800"), the last digit of
// weight 16^-(|ndigits|-1) or 1, whichever is larger; integer digits are
// always written in full. NumWriteError and null when buflen is below 4 (5 for
// a negative value) or the integer digits do not fit.
char *num_double2hex(char *buffer, std::size_t buflen, double value, int ndigits, int *perrval);

// ------------------------------------------- programs and their registry --
// Programs are kept by name in descending byte order of the names; a name
// occurs at most once.

// Creates an empty program `Name` in the registry, freeing a program of that
// name first. Null on failure (null name, memory).
NumProg *numprog_new(const char *Name);
// Unlinks `program` from the registry and releases it: 0, or -1 when it is
// not in the registry. A null program gives 0; a program already freed
// gives -1 and its memory is never read, so a second call is harmless.
int numprog_free(NumProg *program);
// The program of that name in the registry or null.
NumProg *numprog_search_registry(const char *Name);
// Whether `program` (which may have been freed: it is never read) is still
// in the registry under `Name` as the program of that serial number.
bool numprog_holds(const char *Name, const NumProg *program, std::uint64_t serial);
// Number of programs in the registry.
int numprog_registry_size();

// Program listing (diagnostics): nothing when level <= 0 or out is null.
// Lists `program`, or every program of the registry when it is null: not
// verbose the name, variables, instructions and registers at level-1;
// verbose blocks with the registry neighbours and the current register.
void num_prog_print_list(FILE *out, const NumProg *program, int level, int verbose);

// The registry needs no setup; kept for callers that initialise it first.
void numprog_init();
// Finds the program `Name` or inserts a new empty one: 0 (*pprogram is the
// program), or -1 for a null name or no memory.
int numprog_insert(const char *Name, NumProg **pprogram);
// Exact name match: 0 with *pprogram the program or null when there is
// none; -1 only for a null name.
int numprog_search(const char *Name, NumProg **pprogram);
// Frees the program `Name` (an unknown name is no error); a null name frees
// every program. 0, or -1 when a program could not be freed.
int numprog_remove(const char *Name);

// Number of variables and of registers of a program (0 for null).
rlong num_prog_variables(const NumProg *program);
rlong num_prog_accumulators(const NumProg *program);
// Number of instructions of InstructionList (mode 0), CompiledList (1), or
// CompiledList when it is not empty and else InstructionList (2); 0 for
// another mode or a null program.
rlong num_prog_instructions(const NumProg *program, int mode);
// Bytes used by the entries of a list: entries times the record size. The
// instruction size takes the modes of num_prog_instructions.
rlong num_prog_variable_size(const NumProg *program);
rlong num_prog_accumulator_size(const NumProg *program);
rlong num_prog_instruction_size(const NumProg *program, int mode);
// The program record, its name with terminator, the variables with their
// names (with terminators), the registers and both instruction lists.
rlong num_prog_size(const NumProg *program);
// num_prog_size summed over every program of the registry.
rlong num_prog_size_all();

// ------------------------------------------------------- public programs --

// Compiles the floating expression `str` (null reads as "", leading white
// space skipped) with `nvar` variables named by `names[0..nvar-1]` into the
// program `name`, replacing a program of that name. `*tail` (if tail is not
// null) receives the position where parsing stopped; text after the
// expression is no error here. Every variable starts at 1.0.
// Errors: NumProgramError (null name, no memory, a failing free),
// NumVariableError (an invalid or repeated name, or nvar below 0 or not the
// number of names given), the parse and compile errors. Null on error, and
// then no program of that name is left.
NumProg *num_str2prog_list(const char *name, const char *str, const char **tail, int *perrval,
                           int nvar, const char *const *names);

// The same with the variable names as arguments:
//   num_str2prog("p", "2*_x+1", &tail, &err, 1, "x")
// A count that differs from the number of names is NumVariableError.
template <typename... Names>
NumProg *num_str2prog(const char *name, const char *str, const char **tail, int *perrval, int nvar,
                      Names... names) {
  static_assert((std::is_convertible_v<Names, const char *> && ...), "variable names are texts");
  const char *list[] = {static_cast<const char *>(names)..., nullptr};
  const int given = static_cast<int>(sizeof...(names));
  return num_str2prog_list(name, str, tail, perrval, nvar == given ? nvar : -1, list);
}

// Runs `program` with values[0..nvalues-1] assigned to its variables in
// definition order and returns the result; 0.0 on error. NumProgramError
// for a null program, NumVariableError when nvalues is not the number of
// variables (nothing is assigned then), else the errors of the run.
// Allocates nothing once the register stack has reached the depth the
// program needs (the compiler already reaches it).
double num_runprog_values(NumProg *program, int *perrval, int nvalues, const double *values);

// The same with the values as arguments: num_runprog(p, &err, 3.0).
// Arguments of any arithmetic type are converted to double.
template <typename... Values>
double num_runprog(NumProg *program, int *perrval, Values... values) {
  static_assert((std::is_arithmetic_v<Values> && ...), "values are numbers");
  const double list[] = {static_cast<double>(values)..., 0.0};
  return num_runprog_values(program, perrval, static_cast<int>(sizeof...(values)), list);
}

// Runs `program` once per element i < n with the variables set to
// values[0][i], values[1][i], ... (nvalues arrays, one per variable, in
// definition order). results[i] receives exactly what num_runprog would
// return for these values, and errvals[i] (when errvals is not null) its
// error value, 0 for success, so that a caller can leave failing elements
// unchanged. results may be one of the input arrays (in place).
// Returns the number of failed elements; *perrval receives the error value
// of the first failed element, or 0. Afterwards the program is left as the
// last of the equivalent num_runprog calls would leave it. The program is
// applied instruction by instruction to blocks of elements; nothing is
// allocated per element, and nothing on later calls with the same program
// (the plan and the block storage of the first call are kept with it).
// NumMemoryAllocationError for every element when that storage cannot be
// had.
std::size_t num_runprog_array(NumProg *program, int *perrval, std::size_t n, int nvalues,
                              const double *const *values, double *results, int *errvals);
// The same for float inputs (each value converted to double, as a float
// argument of num_runprog is).
std::size_t num_runprog_array(NumProg *program, int *perrval, std::size_t n, int nvalues,
                              const float *const *values, double *results, int *errvals);

// Use count of the n-th variable (from 1; n <= 1 means the first): how often
// the expression refers to it. 0 with NumNoVariable when there are fewer
// variables, 0 with NumProgramError for a null program.
int num_chkvar(const NumProg *program, int n, int *perrval);
// The program `name` or null; NumProgramError only for a null name.
NumProg *num_searchprog(const char *name, int *perrval);
// Frees the program: 0, or -1 with NumProgramError when it is not in the
// registry. A null program gives 0.
int num_rmprog(NumProg *program, int *perrval);
