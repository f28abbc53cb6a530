/*
 * Checks the numio expression library: compiling text into named programs with num_str2prog,
 * running them one value set at a time or over arrays, the constant-folding compiler, the registry
 * of programs by name, size accounting, releasing lists and printed listings. A replaced global
 * operator new counts every allocation, so a test can take a snapshot of the counter and show that
 * later runs leave it unchanged. Programs live in one registry shared by all tests, so each test
 * uses its own names and removes what it makes, and compiling under an existing name replaces the
 * program held there. parse_only builds an unfolded program that serves as the reference when
 * folded results are compared, and read_all reads back what the listing functions print into
 * temporary files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "rylpack/numio/numio_machine.h"

// Every allocation of the test program is counted, so that a test can show
// that a run allocates nothing. Both forms of delete go to free, as new goes
// to malloc; the array and aligned forms keep their library definitions,
// which call these.
namespace {
// Only the replaced operator new raises this counter and nothing resets it, so tests compare the
// difference between two readings rather than absolute values.
std::size_t g_allocations = 0;
}  // namespace

// GCC pairs the inlined malloc of operator new with the free of operator
// delete and warns about a mismatch that is none here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would throw for a valid zero-size request; asking for one
  // byte gives a distinct usable pointer instead.
  if (void *p = std::malloc(size ? size : 1)) return p;
  // Throwing keeps the usual contract of new, which numio_quick_prepare relies on when it catches
  // bad_alloc and leaves the program to the interpreter.
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The sized form ignores the size because free needs none; without it the library's default might
// not pair with this malloc.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Returns everything written to `f` and closes it, so the handle must not be used afterwards; a
// line longer than the buffer arrives over several fgets calls and is still joined whole.
std::string read_all(FILE *f) {
  // The listing functions leave the position at the end of what they wrote, so reading starts only
  // after a rewind.
  std::rewind(f);
  std::string text;
  char line[512];
  while (std::fgets(line, sizeof line, f)) text += line;
  std::fclose(f);
  return text;
}

// Parses `text` with variable x into a program that is not compiled.
NumProg *parse_only(const char *name, const char *text, NumVar **x = nullptr) {
  // The program is registered under `name` by numprog_new; parse_only neither compiles it nor
  // removes it, so callers free or remove it themselves.
  NumProg *p = numprog_new(name);
  if (!p) return nullptr;
  // The variable must exist before parsing so that "_x" resolves; it starts at 1.0 and `x`, when
  // given, receives its address.
  numprog_append_variable(p, "x", 1.0, x);
  int err = 0;
  const char *s = text;
  // dpcondition advances `s` past what it parsed and reports failure through `err`; any nonzero
  // code makes the helper return null.
  dpcondition(p, &s, 0, &err);
  return err ? nullptr : p;
}

}  // namespace

TEST(NumioCompiled, CompileAndRunOneVariable) {
  struct Case {
    const char *text;
    double x;
    double result;
    int run_err;
    // How many instructions read x, as counted by num_chkvar: "_x*_x" reads it twice, "pi()" not
    // at all.
    int uses;  // num_chkvar of x
    const char *tail;
  } cases[] = {
      {"2*_x+1", 3.0, 7.0, 0, 1, ""},
      {"_x*_x", -3.0, 9.0, 0, 2, ""},
      {"pi()", 5.0, NUM_PI, 0, 0, ""},
      {"1/_x", 0.0, 0.0, NumDivByZero, 1, ""},
      {"1/_x", 4.0, 0.25, 0, 1, ""},
      {"(_x>0)?log(_x):0", -1.0, 0.0, NumDomainError, 2, ""},  // both branches run
      {"(_x>0)?log(_x):0", 1.0, 0.0, 0, 2, ""},
      {"sqrt(abs(_x))*1.5_mm", -4.0, 2.0 * (1.5 * 0.001), 0, 1, ""},
      {"max(0,_x+1)", -7.0, 0.0, 0, 1, ""},
      {"pow(_x,1/3)", -8.0, 0.0, NumDomainError, 1, ""},
      {"  _x+1 rest", 1.0, 2.0, 0, 1, " rest"},
      {"_x%3", -7.0, 2.0, 0, 1, ""},
      {"-_x//2", 7.0, -3.0, 0, 1, ""},
  };
  // Each expression is compiled with one variable x, checked for the text left unparsed and its
  // use count, run once and removed. Worked values: "_x%3" at -7 gives 2, taking the divisor's
  // sign; "sqrt(abs(_x))*1.5_mm" at -4 gives 2*0.0015, the unit suffix scaling 1.5 by 0.001.
  for (const Case &c : cases) {
    int err = -1;
    const char *tail = nullptr;
    NumProg *p = num_str2prog("numio-test-compiled", c.text, &tail, &err, 1, "x");
    ASSERT_NE(p, nullptr) << c.text;
    EXPECT_EQ(err, NumSuccess) << c.text;
    EXPECT_STREQ(tail, c.tail) << c.text;
    EXPECT_EQ(num_chkvar(p, 1, &err), c.uses) << c.text;
    const double r = num_runprog(p, &err, c.x);
    // A failing run reports its code here and returns 0.0, which is why failing cases expect a
    // result of 0.
    EXPECT_EQ(err, c.run_err) << c.text;
    // Exact equality on doubles is intended: folding and the quick run must give bit-identical
    // results, not merely close ones.
    EXPECT_EQ(r, c.result) << c.text;
    EXPECT_EQ(num_rmprog(p, &err), 0) << c.text;
  }
}

TEST(NumioCompiled, CompileErrorsLeaveNoProgram) {
  struct Case {
    const char *text;
    int err;
    const char *tail;
  } cases[] = {
      {"1/0", NumDivByZero, ""},  // constant work fails at compile time
      {"sqrt(-1)+_x", NumDomainError, ""},
      {"_x+log(0)", NumDomainError, ""},
      {"_y", NumNoVariable, "y"},
      {"", NumNoFloatNumber, ""},
      {"   ", NumNoFloatNumber, ""},
      {"(_x", NumBadParenthesis, ""},
      {"foo(_x)", NumNoFloatFunction, "foo(_x)"},
  };
  for (const Case &c : cases) {
    // A program of the same name exists before: it is gone afterwards too.
    ASSERT_NE(numprog_new("numio-test-fail"), nullptr);
    // Starting from -1 shows that every path writes the error code, including those that succeed.
    int err = -1;
    const char *tail = nullptr;
    EXPECT_EQ(num_str2prog("numio-test-fail", c.text, &tail, &err, 1, "x"), nullptr) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    // The tail points where parsing stopped: an unknown variable "_y" leaves "y", an unknown
    // function leaves the whole text.
    EXPECT_STREQ(tail, c.tail) << c.text;
    // Failed compilation removes the earlier program of that name, and a search that finds nothing
    // is not an error: it returns null with NumSuccess.
    EXPECT_EQ(num_searchprog("numio-test-fail", &err), nullptr) << c.text;
    EXPECT_EQ(err, NumSuccess) << c.text;
  }
}

TEST(NumioCompiled, VariableDefinitions) {
  int err = -1;
  const char *tail = nullptr;
  // Two variables, values in definition order.
  NumProg *p = num_str2prog("numio-test-vars2", "_x-2*_y", &tail, &err, 2, "y", "x");
  ASSERT_NE(p, nullptr);
  // Values go to variables in the order their names were given, so y = 1 and x = 10 give 10 - 2*1
  // = 8.
  EXPECT_EQ(num_runprog(p, &err, 1.0, 10.0), 8.0);  // y = 1, x = 10
  EXPECT_EQ(err, NumSuccess);
  EXPECT_EQ(num_chkvar(p, 1, &err), 1);
  // num_chkvar counts uses of the nth variable from 1; an index of 0 or below means the first, one
  // past the count gives 0 with NumNoVariable.
  EXPECT_EQ(num_chkvar(p, 0, &err), 1);  // n <= 1 is the first
  EXPECT_EQ(num_chkvar(p, 2, &err), 1);
  EXPECT_EQ(num_chkvar(p, 3, &err), 0);
  EXPECT_EQ(err, NumNoVariable);
  EXPECT_EQ(num_chkvar(nullptr, 1, &err), 0);
  EXPECT_EQ(err, NumProgramError);

  // The wrong number of values assigns nothing and runs nothing.
  EXPECT_EQ(num_runprog(p, &err, 5.0), 0.0);
  EXPECT_EQ(err, NumVariableError);
  EXPECT_EQ(num_runprog(p, &err, 1.0, 2.0, 3.0), 0.0);
  EXPECT_EQ(err, NumVariableError);
  // The rejected runs assigned nothing, so the values of the last good run, 1 and 10, are still in
  // place.
  EXPECT_EQ(p->VariableList[0].Value, 1.0);
  EXPECT_EQ(p->VariableList[1].Value, 10.0);
  // Integer arguments are values like any other.
  EXPECT_EQ(num_runprog(p, &err, 2, 7), 3.0);
  EXPECT_EQ(err, NumSuccess);
  EXPECT_EQ(num_runprog(nullptr, &err, 1.0), 0.0);
  EXPECT_EQ(err, NumProgramError);

  // "x" before "xy": "_xy" reads x and leaves "y".
  p = num_str2prog("numio-test-vars2", "_xy", &tail, &err, 2, "x", "xy");
  ASSERT_NE(p, nullptr);
  // Names are matched in definition order, so "x" claims "_xy" before "xy" can and the "y" is left
  // over.
  EXPECT_STREQ(tail, "y");
  // With x = 4 and xy = 9 the program reads only x, giving 4.
  EXPECT_EQ(num_runprog(p, &err, 4.0, 9.0), 4.0);

  struct Bad {
    const char *a, *b;
  } bad[] = {{"x", "x"}, {"1x", "y"}, {"x", "a_b"}, {"x", nullptr}};
  // A repeated name, one starting with a digit, one containing an underscore and a null name are
  // each refused with NumVariableError.
  for (const Bad &c : bad) {
    EXPECT_EQ(num_str2prog("numio-test-vars2", "_x", &tail, &err, 2, c.a, c.b), nullptr) << c.a;
    EXPECT_EQ(err, NumVariableError) << c.a;
  }
  // The replaced program went with the failed compilation.
  EXPECT_EQ(num_searchprog("numio-test-vars2", &err), nullptr);
  // A count that is not the number of names.
  EXPECT_EQ(num_str2prog("numio-test-vars2", "_x", &tail, &err, 2, "x"), nullptr);
  EXPECT_EQ(err, NumVariableError);
  // A negative count is refused before the null name list is read.
  EXPECT_EQ(num_str2prog_list("numio-test-vars2", "_x", &tail, &err, -1, nullptr), nullptr);
  EXPECT_EQ(err, NumVariableError);
  // A null program name is reported as NumProgramError, not as a variable error.
  EXPECT_EQ(num_str2prog(nullptr, "1", &tail, &err, 0), nullptr);
  EXPECT_EQ(err, NumProgramError);

  // No variables at all.
  p = num_str2prog("numio-test-vars2", "2_km", nullptr, &err, 0);
  ASSERT_NE(p, nullptr);
  // With no variables, num_runprog takes no values; the "_km" suffix scales 2 by 1000.
  EXPECT_EQ(num_runprog(p, &err), 2000.0);
  EXPECT_EQ(num_chkvar(p, 1, &err), 0);
  EXPECT_EQ(err, NumNoVariable);
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioCompiled, VariableValuesPersistBetweenRuns) {
  int err = -1;
  NumProg *p = num_str2prog("numio-test-persist", "_x", nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->VariableList[0].Value, 1.0);  // initial value
  EXPECT_EQ(num_runprog(p, &err, 42.0), 42.0);
  EXPECT_EQ(p->VariableList[0].Value, 42.0);
  // dpprogram_run executes without assigning anything, so it reads the 42 left in x by the
  // previous run; it returns 0 on success, leaving the result in the current register.
  EXPECT_EQ(dpprogram_run(p, &err), 0);
  EXPECT_EQ(p->CurrentAccumulator->Value, 42.0);
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioCompiler, FoldingShrinksTheProgramAndKeepsItsResults) {
  struct Case {
    const char *text;
    // Instruction counts of list 0 before and after folding: "_x+2*3" drops from 5 to 3, the
    // listing further down showing the folded PUSHADDR, PUSHVAL 6, ADD.
    rlong parsed, compiled;  // instruction counts
  } cases[] = {
      {"2*3+_x", 5, 3},
      {"_x+2*3", 5, 3},
      {"sqrt(16)*_x-1_km/1_hr", 12, 5},
      {"(1<2)?_x:3", 6, 4},
      {"_x*_x", 3, 3},
      {"pi()", 1, 1},
      {"-(1+2)*_x", 6, 4} /* the sign applies to the whole term */,
      {"gamma(0.5)+min(_x,2)", 6, 5},
  };
  // Signed zeros, NaN, infinities and a huge value check that folding keeps signs, NaN propagation
  // and overflow exactly as the unfolded program does.
  const double inputs[] = {-2.5, -1.0, -0.0, 0.0, 0.5, 1.0, 3.0, 1e300, NAN, INFINITY, -INFINITY};
  for (const Case &c : cases) {
    // The unfolded program is the reference: whatever it returns or reports, the compiled one must
    // match.
    NumProg *raw = parse_only("numio-test-raw", c.text);
    ASSERT_NE(raw, nullptr) << c.text;
    EXPECT_EQ(num_prog_instructions(raw, 0), c.parsed) << c.text;
    int err = -1;
    NumProg *p = num_str2prog("numio-test-fold", c.text, nullptr, &err, 1, "x");
    ASSERT_NE(p, nullptr) << c.text;
    EXPECT_EQ(num_prog_instructions(p, 0), c.compiled) << c.text;
    // List 1 is empty after num_str2prog: folding rewrites the instruction list itself.
    EXPECT_EQ(num_prog_instructions(p, 1), 0) << c.text;
    for (double x : inputs) {
      raw->VariableList[0].Value = x;
      int raw_err = -1;
      const double expect =
          dpprogram_run(raw, &raw_err) == 0 ? raw->CurrentAccumulator->Value : 0.0;
      const double got = num_runprog(p, &err, x);
      EXPECT_EQ(err, raw_err) << c.text << " x=" << x;
      if (!raw_err) {
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared separately.
        EXPECT_EQ(std::signbit(got), std::signbit(expect)) << c.text << " x=" << x;
        // NaN never equals itself, so a NaN result is only checked to be NaN.
        if (std::isnan(expect)) EXPECT_TRUE(std::isnan(got)) << c.text << " x=" << x;
        else EXPECT_EQ(got, expect) << c.text << " x=" << x;
      }
    }
    EXPECT_EQ(numprog_free(raw), 0);
    EXPECT_EQ(numprog_free(p), 0);
  }
}

TEST(NumioCompiler, OptimizeStopsAtVariablesAndListsTheResult) {
  NumProg *p = parse_only("numio-test-opt", "_x+2*3");
  ASSERT_NE(p, nullptr);
  int err = -1;
  // The optimizer works on the instruction list in place and returns where it stopped, so each
  // call resumes one past that point.
  NumInstr *first = p->InstructionList.data();
  // The first run stops at once at the variable and copies it.
  NumInstr *stop = dpprogram_optimize(p, first, &err);
  // Stopping at the variable is a success: the PUSHADDR is copied to the compiled list and
  // returned.
  EXPECT_EQ(err, NumSuccess);
  EXPECT_EQ(stop, first);
  EXPECT_EQ(num_prog_instructions(p, 1), 1);
  // The next run folds 2*3 and stops at ADD, which reads the variable's register.
  stop = dpprogram_optimize(p, stop + 1, &err);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->Command, NumCmd::ADD);
  // After the second step the compiled list holds the copied PUSHADDR, the folded PUSHVAL 6 and
  // the ADD.
  EXPECT_EQ(num_prog_instructions(p, 1), 3);
  EXPECT_EQ(num_prog_instructions(p, 2), 3);  // the compiled list while it is not empty
  // Resuming past the last instruction yields null: no work is left.
  EXPECT_EQ(dpprogram_optimize(p, stop + 1, &err), nullptr);  // end of the list
  EXPECT_EQ(dpprogram_optimize(nullptr, first, &err), nullptr);
  EXPECT_EQ(err, NumProgramError);

  // The compiled list is emptied so that the full compile starts from nothing, as it would on a
  // fresh program.
  p->CompiledList.clear();
  ASSERT_EQ(dpprogram_compile(p, &err), 0);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // After dpprogram_compile the folded instructions sit in the instruction list and the compiled
  // list prints only its heading.
  num_prog_print_instruction_list(f, p, 0, 1, 0);
  num_prog_print_instruction_list(f, p, 1, 1, 0);
  char addr[64];
  // The variable's address varies between runs, so the expected PUSHADDR line is built with the
  // same %10p format the listing uses.
  std::snprintf(addr, sizeof addr, "%10p", static_cast<const void *>(&p->VariableList[0].Value));
  EXPECT_EQ(read_all(f), std::string("  InstructionList\n") + "     PUSHADDR *" + addr + "\n" +
                             "      PUSHVAL           6\n" +
                             "          ADD             (2 args)\n" + "  CompiledList\n");

  // Errors of the compiler itself.
  EXPECT_EQ(dpprogram_compile(nullptr, &err), -1);
  EXPECT_EQ(err, NumProgramError);
  NumProg *empty = numprog_new("numio-test-opt-empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(dpprogram_compile(empty, &err), -1);
  // A program with no instructions cannot be compiled and says so with NumNoInstruction.
  EXPECT_EQ(err, NumNoInstruction);
  // A failing constant keeps the unfolded program.
  NumProg *bad = parse_only("numio-test-opt-bad", "_x+1/0");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(dpprogram_compile(bad, &err), -1);
  EXPECT_EQ(err, NumDivByZero);
  // The division by zero is found while folding; the compile fails and all five parsed
  // instructions remain unfolded.
  EXPECT_EQ(num_prog_instructions(bad, 0), 5);
  EXPECT_EQ(num_prog_instructions(bad, 1), 0);
  // Programs made by numprog_new and parse_only are released by name here, since no compiled
  // handle was returned for num_rmprog.
  EXPECT_EQ(numprog_remove("numio-test-opt"), 0);
  EXPECT_EQ(numprog_remove("numio-test-opt-empty"), 0);
  EXPECT_EQ(numprog_remove("numio-test-opt-bad"), 0);
}

TEST(NumioCompiler, DeepProgramsRunBeyondTheLocalStack) {
  // 1+(1+(...(1+_x)...)) keeps one register per level.
  std::string text = "_x";
  // Each level pushes a 1 that waits in its register for the bracketed right side, so 70 levels
  // plus x need 71 registers.
  for (int k = 0; k < 70; ++k) text = "1+(" + text + ")";
  int err = -1;
  NumProg *p = num_str2prog("numio-test-deep", text.c_str(), nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  // 71 registers exceed the 48 of the quick run's local array, so this program must run in the
  // interpreter and still give the right answer.
  EXPECT_EQ(num_prog_accumulators(p), 71);
  // Seventy ones added to x = 0.5 give 70.5.
  EXPECT_EQ(num_runprog(p, &err, 0.5), 70.5);
  EXPECT_EQ(err, NumSuccess);
  // The result sits in register number 1, with x still in the deepest one.
  EXPECT_EQ(p->CurrentAccumulator->Number, 1);
  EXPECT_EQ(p->AccumulatorList[70].Value, 0.5);  // the deepest register: x
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioCompiled, RunsAllocateNothingAfterTheFirst) {
  int err = -1;
  NumProg *p = num_str2prog("numio-test-alloc", "(_x>0)?log(_x)*_y:max(_y,2*_x+1)", nullptr, &err,
                            2, "x", "y");
  ASSERT_NE(p, nullptr);
  const rlong depth = num_prog_accumulators(p);
  // The compiler has already sized the registers, so the runs below need not grow them.
  EXPECT_GT(depth, 0);  // the compiler already reached the program's depth
  const std::size_t before = g_allocations;
  double sum = 0.0;
  // x runs from -100 to 399.5 in steps of 0.5 with y fixed at 3, taking both signs of the
  // condition.
  for (int i = 0; i < 1000; ++i) sum += num_runprog(p, &err, i * 0.5 - 100.0, 3.0);
  // No run, on either path, may allocate after compilation.
  EXPECT_EQ(g_allocations, before);
  EXPECT_EQ(num_prog_accumulators(p), depth);
  // A nonzero sum shows that the runs produced values rather than failing everywhere.
  EXPECT_NE(sum, 0.0);

  // The array run allocates its plan and block storage on the first call
  // only, never per element: callers run it chunk by chunk over images.
  std::vector<double> x(20000), y(20000, 2.0), r(20000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) - 5000.0;
  const double *in[] = {x.data(), y.data()};
  std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end());
  const float *inf[] = {xf.data(), yf.data()};
  // The first array call may allocate; the snapshot is taken after it.
  num_runprog_array(p, &err, 10, 2, in, r.data(), nullptr);
  std::size_t t0 = g_allocations;
  // A longer run, a shorter one and a run on float inputs must all reuse what the first call
  // built.
  num_runprog_array(p, &err, x.size(), 2, in, r.data(), nullptr);
  num_runprog_array(p, &err, 10, 2, in, r.data(), nullptr);
  num_runprog_array(p, &err, x.size(), 2, inf, r.data(), nullptr);
  EXPECT_EQ(g_allocations - t0, 0u);
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioCompiled, ArrayRunFollowsAProgramChangedBetweenCalls) {
  // The plan kept from one call must not outlive what it was made from: a
  // constant changed in place and a program compiled anew under the same
  // name both show in the next call.
  int err = -1;
  NumProg *p = num_str2prog("numio-test-stale", "2*_x+1", nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  const double xs[] = {-1.5, 0.0, 3.0};
  const double *in[] = {xs};
  double r[3];
  num_runprog_array(p, &err, 3, 1, in, r, nullptr);
  EXPECT_EQ(r[2], 7.0);

  // The constant 2 is changed to 3 directly in the instruction list, which no library routine
  // sees.
  for (NumInstr &ins : p->InstructionList)
    if (ins.Command == NumCmd::PUSHVAL && ins.Value == 2.0) ins.Value = 3.0;
  // The single run picks up the change: 3*3 + 1 = 10.
  EXPECT_EQ(num_runprog(p, &err, 3.0), 10.0);
  num_runprog_array(p, &err, 3, 1, in, r, nullptr);
  // The array run does too: 3*(-1.5) + 1 = -3.5.
  EXPECT_EQ(r[0], -3.5);
  EXPECT_EQ(r[2], 10.0);

  // Compiling under the same name replaces the earlier program, so p must not be used from here
  // on.
  NumProg *q = num_str2prog("numio-test-stale", "_x/_x", nullptr, &err, 1, "x");
  ASSERT_NE(q, nullptr);
  int errs[3];
  // The array run returns how many elements failed: only x = 0 gives 0/0, and `errs` holds a code
  // per element.
  EXPECT_EQ(num_runprog_array(q, &err, 3, 1, in, r, errs), 1u);
  EXPECT_EQ(errs[1], NumDivByZero);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(num_rmprog(q, &err), 0);
}

TEST(NumioRegistry, InsertSearchReplaceRemove) {
  NumProg *a = nullptr, *b = nullptr, *found = nullptr;
  ASSERT_EQ(numprog_insert("numio-test-reg-a", &a), 0);
  ASSERT_NE(a, nullptr);
  // Inserting an existing name hands back the program already registered instead of making a new
  // one.
  EXPECT_EQ(numprog_insert("numio-test-reg-a", &b), 0);  // finds, does not replace
  EXPECT_EQ(b, a);
  EXPECT_EQ(numprog_insert(nullptr, &b), -1);
  EXPECT_EQ(numprog_search("numio-test-reg-a", &found), 0);
  EXPECT_EQ(found, a);
  // A missing name is no error: the search returns 0 and sets `found` to null.
  EXPECT_EQ(numprog_search("numio-test-reg-none", &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(numprog_search(nullptr, &found), -1);
  int err = -1;
  EXPECT_EQ(num_searchprog(nullptr, &err), nullptr);
  EXPECT_EQ(err, NumProgramError);

  // Compiling under an existing name replaces the program.
  NumProg *p1 = num_str2prog("numio-test-reg-a", "_x+1", nullptr, &err, 1, "x");
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(num_searchprog("numio-test-reg-a", &err), p1);
  NumProg *p2 = num_str2prog("numio-test-reg-a", "_x+2", nullptr, &err, 1, "x");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(num_searchprog("numio-test-reg-a", &err), p2);
  EXPECT_EQ(num_runprog(p2, &err, 1.0), 3.0);
  // The size is read after both compilations, which replaced one program and added none.
  const int count = numprog_registry_size();

  // Removing an unknown name succeeds and leaves the registry unchanged.
  EXPECT_EQ(numprog_remove("numio-test-reg-unknown"), 0);
  EXPECT_EQ(numprog_registry_size(), count);
  EXPECT_EQ(numprog_remove("numio-test-reg-a"), 0);
  EXPECT_EQ(numprog_registry_size(), count - 1);
  EXPECT_EQ(num_searchprog("numio-test-reg-a", &err), nullptr);
  // After removal by name the pointer no longer names a registered program, so num_rmprog refuses
  // it with NumProgramError.
  EXPECT_EQ(num_rmprog(p2, &err), -1);  // already gone
  EXPECT_EQ(err, NumProgramError);
  // A null program is accepted as nothing to remove.
  EXPECT_EQ(num_rmprog(nullptr, &err), 0);
  EXPECT_EQ(err, NumSuccess);

  // Listing every program goes in descending order of the names; a null
  // name removes them all.
  numprog_new("numio-test-reg-b");
  numprog_new("numio-test-reg-c");
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A null name lists every registered program.
  num_prog_print_list(f, nullptr, 1, 0);
  const std::string text = read_all(f);
  const auto pb = text.find("'numio-test-reg-b'"), pc = text.find("'numio-test-reg-c'");
  ASSERT_NE(pb, std::string::npos) << text;
  ASSERT_NE(pc, std::string::npos) << text;
  // Listing goes in descending name order, so "c" comes before "b".
  EXPECT_LT(pc, pb) << text;
  // A null name removes every program, leaving both count and total size at zero.
  EXPECT_EQ(numprog_remove(nullptr), 0);
  EXPECT_EQ(numprog_registry_size(), 0);
  EXPECT_EQ(num_prog_size_all(), 0);
}

TEST(NumioRegistry, StringHelpers) {
  struct Case {
    const char *s;
    int empty;
  } cases[] = {{nullptr, 1}, {"", 1}, {" \t\n", 1}, {" x ", 0}, {"0", 0}};
  // Null, empty and whitespace-only strings count as empty; "0" does not.
  for (const Case &c : cases) EXPECT_EQ(numprog_is_empty(c.s), c.empty) << (c.s ? c.s : "(null)");
  EXPECT_EQ(numprog_newstr("abc"), "abc");
  // A null input gives an empty string rather than failing.
  EXPECT_EQ(numprog_newstr(nullptr), "");
}

TEST(NumioRegistry, CountsAndSizes) {
  int err = -1;
  NumProg *p = num_str2prog("numio-test-size", "_ab*2+_c", nullptr, &err, 2, "ab", "c");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(num_prog_variables(p), 2);
  EXPECT_EQ(num_prog_instructions(p, 0), 5);
  EXPECT_EQ(num_prog_instructions(p, 1), 0);
  EXPECT_EQ(num_prog_instructions(p, 2), 5);
  // List 3 is not a list the count knows, and counts as zero.
  EXPECT_EQ(num_prog_instructions(p, 3), 0);
  EXPECT_EQ(num_prog_instructions(nullptr, 0), 0);
  EXPECT_EQ(num_prog_variable_size(p), 2 * static_cast<rlong>(sizeof(NumVar)));
  EXPECT_EQ(num_prog_instruction_size(p, 0), 5 * static_cast<rlong>(sizeof(NumInstr)));
  EXPECT_EQ(num_prog_accumulator_size(p),
            num_prog_accumulators(p) * static_cast<rlong>(sizeof(NumAccu)));
  // The total adds the struct, the name "numio-test-size" with its terminator (16), each variable
  // name with its terminator (3 and 2), and the sizes of the variables, registers and
  // instructions.
  EXPECT_EQ(num_prog_size(p), static_cast<rlong>(sizeof(NumProg)) + 16 /* name */ +
                                  num_prog_variable_size(p) + 3 + 2 /* "ab", "c" */ +
                                  num_prog_accumulator_size(p) + num_prog_instruction_size(p, 0));
  EXPECT_EQ(num_prog_size(nullptr), 0);

  const rlong all = num_prog_size_all();
  NumProg *q = numprog_new("numio-test-size-2");
  ASSERT_NE(q, nullptr);
  // The total over all programs grows by exactly the new program's size and shrinks back once it
  // is freed.
  EXPECT_EQ(num_prog_size_all(), all + num_prog_size(q));
  EXPECT_EQ(numprog_free(q), 0);
  EXPECT_EQ(num_prog_size_all(), all);
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioRegistry, ReleasingListsLeavesNoDanglingVariable) {
  int err = -1;
  NumProg *p = num_str2prog("numio-test-lists", "_x+1", nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  // Freeing accepts fewer list numbers than counting does: list 2 is refused with -1.
  EXPECT_EQ(numprog_free_instruction_list(p, 2), -1);
  EXPECT_EQ(numprog_free_instruction_list(nullptr, 0), 0);

  EXPECT_EQ(numprog_free_accumulator_list(p), 0);
  EXPECT_EQ(p->CurrentAccumulator, nullptr);
  EXPECT_EQ(num_prog_accumulators(p), 0);
  // Releasing the registers is not fatal: the next run creates them again and gives 2 + 1 = 3.
  EXPECT_EQ(num_runprog(p, &err, 2.0), 3.0);  // registers come back on demand

  // The instructions read the variable: they go with it.
  EXPECT_EQ(numprog_free_variable_list(p), 0);
  // Releasing the variables also drops the instructions that read them, so the next run has
  // nothing to execute.
  EXPECT_EQ(num_prog_variables(p), 0);
  EXPECT_EQ(num_prog_instructions(p, 0), 0);
  EXPECT_EQ(num_runprog(p, &err), 0.0);
  EXPECT_EQ(err, NumNoInstruction);
  EXPECT_EQ(num_rmprog(p, &err), 0);

  // Without a variable reference the instructions stay.
  p = num_str2prog("numio-test-lists", "2+3", nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  // "2+3" reads no variable, so its instructions survive when the variables are released.
  EXPECT_EQ(numprog_free_variable_list(p), 0);
  EXPECT_EQ(num_runprog(p, &err), 5.0);
  EXPECT_EQ(numprog_free_instruction_list(p, 0), 0);
  EXPECT_EQ(num_prog_instructions(p, 0), 0);
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioListing, VariableAndRegisterLists) {
  int err = -1;
  NumProg *p = num_str2prog("numio-test-listing", "_x*_x", nullptr, &err, 1, "x");
  ASSERT_NE(p, nullptr);
  // Running with x = 3 leaves 9 in register 1 and the pushed 3 in register 2, as the listing
  // shows.
  num_runprog(p, &err, 3.0);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  num_prog_print_variable_list(f, p, 1, 1);
  num_prog_print_accumulator_list(f, p, 1, 0);
  // With the third argument 0 nothing is printed, and a null program prints nothing either.
  num_prog_print_variable_list(f, p, 0, 1);
  num_prog_print_accumulator_list(f, nullptr, 1, 0);
  const char *sep = "  -   -   -   -   -   -   -   -   -   -   -   -   -   -   -\n";
  EXPECT_EQ(read_all(f), std::string(sep) +
                             "  Variable            = x\n"
                             "  Value               = 3\n"
                             "  Used                = 2\n"
                             "  Previous variable   = (no previous variable)\n"
                             "  Next variable       = (no next variable)\n" +
                             sep +
                             "  Accumulator #1 = 9\n"
                             "  Accumulator #2 = 3\n");
  EXPECT_EQ(num_rmprog(p, &err), 0);
}

TEST(NumioListing, ProgramErrorsListTheProgramOnStandardError) {
  NumProg *p = numprog_new("numio-test-listerr");
  ASSERT_NE(p, nullptr);
  // An ADD on an empty stack, with nothing pushed before it, cannot run.
  numprog_append_instruction(p, 0, NumCmd::ADD, 2, 0.0, nullptr, nullptr);
  int err = -1;
  // A failing run prints the program on standard error, captured here to check the program's name
  // appears.
  testing::internal::CaptureStderr();
  EXPECT_EQ(num_runprog(p, &err), 0.0);
  const std::string out = testing::internal::GetCapturedStderr();
  // The missing operand is reported as NumNoAccumulator, with 0.0 returned.
  EXPECT_EQ(err, NumNoAccumulator);
  EXPECT_NE(out.find(" Program             = 'numio-test-listerr'\n"), std::string::npos) << out;
  EXPECT_EQ(num_rmprog(p, &err), 0);
}
