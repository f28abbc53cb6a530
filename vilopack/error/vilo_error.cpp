/*
 * Keeps one process-wide error record, which the SetViloError calls fill, ViloErrorSave and
 * ViloErrorRestore copy, and ReportViloStatus prints and then clears. Texts are copied into
 * optional strings, so a null text stays distinct from an empty one. Status texts come from a
 * table indexed by status + 1, with separate cases for the external-error and stop statuses.
 * ViloCatchStopSignals saves the previous handlers and installs one that records only the first
 * stop signal in an atomic; ViloStopStatus turns that signal into 128 + its number, and
 * ViloReleaseStopSignals puts the saved handlers back.
 */
#include "vilopack/error/vilo_error.h"

#include "rylpack/rylio/rylio.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The one error record of the process.
using ErrorRecord = ViloErrorSaved;

// A default-constructed record has no texts, external value 0 and no reporter; ViloError_init
// restores exactly this.
ErrorRecord g_record;
// Error values of the data-file library are the common external errors.
ViloErrorReporter g_default_reporter = ryl_report_data_error;

// Null becomes nullopt rather than "", so ViloErrorRecord can hand back null for a field that was
// never set.
std::optional<std::string> copy_text(const char *s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

// The pointer stays valid only until that field is next assigned or reset.
const char *c_str(const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; }

// ---- the stop-signal record
//
// The handler writes one number and, with write(2), one fixed line: both
// async-signal-safe. The stop statuses are 128 + the signal numbers, which
// POSIX fixes for these three.
static_assert(SIGHUP == 1 && SIGINT == 2 && SIGTERM == 15);
// These checks tie the enum to the signal numbers: SIGINT 2 gives 130, SIGTERM 15 gives 143.
static_assert(StoppedByHangup == 128 + SIGHUP && StoppedByInterrupt == 128 + SIGINT &&
              StoppedByTermination == 128 + SIGTERM);

// A lock-free atomic is safe in a handler and readable from any thread.
std::atomic<int> g_stop_signal{0};
// The handler stores into this, so it must be lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

struct StopSignal {
  int number;
  const char *name;
  const char *status_text;
  const char *notice;  // written by the handler at the first signal
};

// The literals are joined at compile time, so each notice is a constant the handler writes without
// formatting.
#define STOP_NOTICE(name)                                                                \
  "\n" name " received: the run stops after the image in hand and closes its output " \
  "(further signals are ignored until then; SIGKILL would lose a compressed output's "  \
  "new images)\n"

const StopSignal kStopSignals[] = {
    {SIGHUP, "SIGHUP", "StoppedByHangup: Run stopped by SIGHUP (the terminal was closed)",
     STOP_NOTICE("SIGHUP")},
    {SIGINT, "SIGINT", "StoppedByInterrupt: Run stopped by SIGINT (Ctrl-C)",
     STOP_NOTICE("SIGINT")},
    {SIGTERM, "SIGTERM", "StoppedByTermination: Run stopped by SIGTERM", STOP_NOTICE("SIGTERM")},
};

#undef STOP_NOTICE

// One saved handler per stop signal, in the order of kStopSignals.
struct sigaction g_previous[sizeof kStopSignals / sizeof kStopSignals[0]];
bool g_caught = false;

// 130 finds the SIGINT entry; any other value, such as 131, gives null.
const StopSignal *stop_signal_of_status(int status) {
  for (const StopSignal &s : kStopSignals)
    if (status == 128 + s.number) return &s;
  return nullptr;
}

void on_stop_signal(int sig) {
  // Only the first signal counts: a second one while the run closes its
  // output must not change what the run reports, nor cut the close short.
  int none = 0;
  // The exchange succeeds only while the value is 0: the first signal stores its number, and every
  // later one returns before writing anything.
  if (!g_stop_signal.compare_exchange_strong(none, sig)) return;
  // write may change errno under the code that was interrupted, so it is put back before
  // returning.
  const int saved = errno;
  for (const StopSignal &s : kStopSignals)
    if (s.number == sig) {
      // The notice goes out through write(2) rather than stdio, in keeping with the handler's
      // async-signal-safe rule.
      const ssize_t w = write(STDERR_FILENO, s.notice, std::strlen(s.notice));
      (void)w;  // nothing to do about a notice that cannot be written
    }
  errno = saved;
}

// Status messages, indexed by status + 1 for -1 .. 52.
const char *const kStatusText[] = {
    "Failed: Routine failed",
    "Success: Normal successful operation",
    "Abort: Input aborted",
    "SkipInput: Input skipped",
    "ScanError: Input conversion error",
    "ScanEmpty: Unexpected end of argument list",
    "NoDefault: No default possible",
    "NoOption: Unknown option",
    "NoFloatNumber: This is not a float number",
    "NoIntegerNumber: This is not an integer number",
    "InvalidOrientation: Invalid orientation",
    "BadParenthesis: Wrong number of parentheses",
    "DivByZero: Division by zero",
    "NoFlag: No flag (true|false|yes|no)",
    "CommaExpected",
    "FloatingPointError",
    "DomainError",
    "IntegerOverflow",
    "UnknownFloatFunction",
    "UnknownIntegerFunction",
    "WrongImageNumber",
    "NotEnoughBlocks",
    "NotEnoughMemoryAvailable",
    "FileNotFound",
    "ImageProtected",
    "FileProtected",
    "FileOpeningError",
    "FileAlreadyOpen",
    "FileMustBeOpen",
    "HeaderNotInitialized",
    "FilePositioningError",
    "FileReadError",
    "FileClosingError",
    "KeywordMissing",
    "UnknownDataType",
    "UnsupportedDataType",
    "UnknownUnit",
    "SizeMismatch",
    "FileWriteError",
    "OutOfRange",
    "TypeConversionFailed",
    "StoppedAfterHelp",
    "CannotFindHeader",
    "FileNameError",
    "NotWaxsProjection",
    "NotNormalReference",
    "NotViloReference",
    "ReferenceNotSupported",
    "ExpressionWriteError",
    "NoVariable",
    "VariableError",
    "ProgramError",
    "NoInstruction",
    "NoAccumulator",
};

}  // namespace

void ViloError_init() { g_record = ErrorRecord{}; }

// Starting a new error clears the note and the external part, so nothing of an earlier error
// carries over; a null text clears that field.
void SetViloError(const char *ModuleName, const char *RoutineName, const char *Message) {
  g_record.module = copy_text(ModuleName);
  g_record.routine = copy_text(RoutineName);
  g_record.message = copy_text(Message);
  g_record.note.reset();
  g_record.external = 0;
  g_record.reporter = nullptr;
}

void SetViloErrorMessage(const char *Message) { g_record.message = copy_text(Message); }

void SetViloErrorNote(const char *Note) { g_record.note = copy_text(Note); }

// Changes only the external part; the texts stay as they are.
void SetViloErrorExternal(int ExternalError, ViloErrorReporter ReportError) {
  g_record.external = ExternalError;
  g_record.reporter = ReportError;
}

// The pointers point into g_record's strings, or are null where a field is empty.
ViloErrBlk ViloErrorRecord() {
  return {c_str(g_record.module), c_str(g_record.routine), c_str(g_record.message),
          g_record.external, g_record.reporter, c_str(g_record.note)};
}

// The copy owns its texts, so later changes to the record leave it intact.
ViloErrorSaved ViloErrorSave() { return g_record; }

void ViloErrorRestore(const ViloErrorSaved &saved) { g_record = saved; }

void ViloErrorSetDefaultReporter(ViloErrorReporter reporter) {
  // A null argument restores the data-file library's reporter, so the default is never null after
  // this call.
  g_default_reporter = reporter ? reporter : ryl_report_data_error;
}

const char *ViloStatusText(int Status) {
  // The index is status + 1: -1 gives entry 0 ("Failed..."), and 52 gives entry 53. The table must
  // therefore list all 54 texts in enum order.
  if (Status >= -1 && Status <= NoAccumulator) return kStatusText[Status + 1];
  if (Status == ExternalErrorReport) return "ExternalErrorReport";
  if (const StopSignal *s = stop_signal_of_status(Status)) return s->status_text;
  // Any undefined value, e.g. 53 or 99, gives "...".
  return "...";
}

int ReportInputStatus(int Status, int ExitFlag) {
  std::fprintf(stderr, "Status = %d -- %s\n", Status, ViloStatusText(Status));
  if (ExitFlag && Status) {
    std::fflush(nullptr);
    std::exit(Status);
  }
  return Status;
}

int ReportViloStatus(int Status, int ExitFlag) {
  // Success prints nothing at all, not even the status line.
  if (Status == Success) return Success;
  std::fputs("\n", stderr);
  if (ViloIsStopStatus(Status)) {
    // Where the loop stopped is no news to the user who stopped it; what
    // the output kept is.
    if (g_record.message) std::fprintf(stderr, "%s\n", g_record.message->c_str());
  } else if (Status != StoppedAfterHelp) {
    // Each printed field is released, so a second report does not repeat it.
    if (g_record.module) std::fprintf(stderr, "MODULE   : %s\n", g_record.module->c_str());
    if (g_record.routine) std::fprintf(stderr, "ROUTINE  : %s\n", g_record.routine->c_str());
    if (g_record.message) std::fprintf(stderr, "%s\n", g_record.message->c_str());
    if (g_record.note) std::fprintf(stderr, "%s\n", g_record.note->c_str());
    g_record.module.reset();
    g_record.routine.reset();
    g_record.message.reset();
    g_record.note.reset();
  }
  if (Status == ExternalErrorReport) {
    // The record's own reporter wins; otherwise the default is used.
    ViloErrorReporter rep = g_record.reporter ? g_record.reporter : g_default_reporter;
    std::string text = rep ? rep(g_record.external) : ryl_report_data_error(g_record.external);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  // With ExitFlag set and a non-zero status, the process ends inside ReportInputStatus, after the
  // status line.
  ReportInputStatus(Status, ExitFlag);
  // The record is cleared once the report is printed.
  ViloError_init();
  return Status;
}

int ViloCatchStopSignals() {
  // Clearing first keeps a signal recorded in an earlier run from stopping this one.
  g_stop_signal = 0;
  struct sigaction act {};
  act.sa_handler = on_stop_signal;
  // SA_RESTART lets reads and writes interrupted by the handler resume instead of failing with
  // EINTR.
  act.sa_flags = SA_RESTART;
  sigemptyset(&act.sa_mask);
  // While the handler runs, the other stop signals are blocked, so it is not entered again.
  for (const StopSignal &s : kStopSignals) sigaddset(&act.sa_mask, s.number);
  std::size_t k = 0;
  for (const StopSignal &s : kStopSignals) {
    struct sigaction &old = g_previous[k++];
    // The old disposition is read first, both to keep it for release and to see whether it was
    // SIG_IGN; a failure returns -1 and leaves the handlers already installed in place.
    if (sigaction(s.number, nullptr, &old) != 0) return -1;
    // An ignored signal was meant to be ignored by whoever started us.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    if (sigaction(s.number, &act, nullptr) != 0) return -1;
  }
  // Set only when the loop has gone through all three signals.
  g_caught = true;
  return 0;
}

void ViloReleaseStopSignals() {
  // The saved handlers are put back only after a completed ViloCatchStopSignals.
  if (g_caught) {
    std::size_t k = 0;
    for (const StopSignal &s : kStopSignals) sigaction(s.number, &g_previous[k++], nullptr);
    g_caught = false;
  }
  // Afterwards ViloStopStatus reports Success again.
  g_stop_signal = 0;
}

int ViloStopStatus() {
  // One atomic load keeps this usable from any thread and from a handler.
  const int sig = g_stop_signal;
  return sig ? 128 + sig : Success;
}

bool ViloIsStopStatus(int Status) { return stop_signal_of_status(Status) != nullptr; }

const char *ViloStopSignalName(int Status) {
  const StopSignal *s = stop_signal_of_status(Status);
  return s ? s->name : nullptr;
}

int errval2status(int errval) {
  // Error values of the expression evaluator, 0 .. 16, in order.
  static const int kMap[] = {
      Success,
      NotEnoughMemoryAvailable,
      ScanError,
      CommaExpected,
      BadParenthesis,
      NoFloatNumber,
      UnknownFloatFunction,
      DomainError,
      NoIntegerNumber,
      IntegerOverflow,
      DivByZero,
      ExpressionWriteError,
      NoVariable,
      VariableError,
      ProgramError,
      NoInstruction,
      NoAccumulator,
  };
  // The evaluator's error value is the index: 4 gives BadParenthesis, and 16 gives NoAccumulator.
  // Negative values and values of 17 or more give Failed.
  if (errval >= 0 && errval < static_cast<int>(sizeof kMap / sizeof kMap[0])) return kMap[errval];
  return Failed;
}

const char *ViloErrorVersion() { return "ViloError V1.55 Tessmor 2015-10-03"; }
