// ViloError: the status codes of the command framework, the process-wide
// error record and the end-of-run report.
//
// Every framework routine takes `int *pstatus` last, sets it to Success on
// entry and returns at once when a call it makes fails, leaving the status
// untouched, so that the first failure reaches main unchanged. Beside the
// status, one error record names the module and routine that announced
// themselves last, an optional message (usually the offending text) and,
// when a library call failed, the library's own error value.
//
// Process-wide state: the error record and the default reporter live here,
// one per process and unguarded. Not thread-safe: routines that report
// must not run concurrently. The record of a stop signal lives here too:
// it is set by the signal handler alone and may be read from any thread
// (ViloStopStatus); installing and releasing the handlers (the handlers
// they replace are kept here to be put back) is not thread-safe (call them
// from the main thread).
#pragma once

#include <optional>
#include <string>

enum ViloStatus : int {
  Failed = -1,
  Success = 0,
  Abort = 1,
  SkipInput = 2,
  ScanError = 3,
  ScanEmpty = 4,
  NoDefault = 5,
  NoOption = 6,
  NoFloatNumber = 7,
  NoIntegerNumber = 8,
  InvalidOrientation = 9,
  BadParenthesis = 10,
  DivByZero = 11,
  NoFlag = 12,
  CommaExpected = 13,
  FloatingPointError = 14,
  DomainError = 15,
  IntegerOverflow = 16,
  UnknownFloatFunction = 17,
  UnknownIntegerFunction = 18,
  WrongImageNumber = 19,
  NotEnoughBlocks = 20,
  NotEnoughMemoryAvailable = 21,
  FileNotFound = 22,
  ImageProtected = 23,
  FileProtected = 24,
  FileOpeningError = 25,
  FileAlreadyOpen = 26,
  FileMustBeOpen = 27,
  HeaderNotInitialized = 28,
  FilePositioningError = 29,
  FileReadError = 30,
  FileClosingError = 31,
  KeywordMissing = 32,
  UnknownDataType = 33,
  UnsupportedDataType = 34,
  UnknownUnit = 35,
  SizeMismatch = 36,
  FileWriteError = 37,
  OutOfRange = 38,
  TypeConversionFailed = 39,
  StoppedAfterHelp = 40,
  CannotFindHeader = 41,
  FileNameError = 42,
  NotWaxsProjection = 43,
  NotNormalReference = 44,
  NotViloReference = 45,
  ReferenceNotSupported = 46,
  ExpressionWriteError = 47,
  NoVariable = 48,
  VariableError = 49,
  ProgramError = 50,
  NoInstruction = 51,
  NoAccumulator = 52,
  ExternalErrorReport = 100,
  // A run ended by a signal (ViloCatchStopSignals): 128 + the signal
  // number, the exit status a shell shows for a process ended by it.
  StoppedByHangup = 129,
  StoppedByInterrupt = 130,
  StoppedByTermination = 143,
};

// Turns an external error value into a message. The text is returned by
// value, so the caller owns it.
using ViloErrorReporter = std::string (*)(int);

// A read-only view of the error record; a null field is an empty pointer.
struct ViloErrBlk {
  const char *ModuleName;
  const char *RoutineName;
  const char *Message;
  int ExternalError;
  ViloErrorReporter ReportError;
  const char *Note;
};

// Clears the record: all texts null, external value 0, no reporter.
void ViloError_init();

// Announces a module and routine (copies of the texts; null stays null) and
// resets the external part of the record to value 0 and no reporter.
void SetViloError(const char *ModuleName, const char *RoutineName, const char *Message);

// Replaces the message of the record with a copy of Message (null clears it).
void SetViloErrorMessage(const char *Message);

// Sets the note of the record: one line that the report prints after the
// message, saying what was wrong with the user's word and what would be
// right ("-rwo1: unknown option; did you mean -row1?"). Null clears it;
// SetViloError clears it too.
void SetViloErrorNote(const char *Note);

// Stores the error value of a library call and the routine that turns it into
// text; a null reporter means the data-file library's reporter. Called after
// every call into the data-file library, whether it failed or not.
void SetViloErrorExternal(int ExternalError, ViloErrorReporter ReportError);

// Current content of the record (valid until the record next changes).
ViloErrBlk ViloErrorRecord();

// A copy of the whole record that owns its texts: kept while later calls
// change the record (closing files after a failure, a run that goes on
// past damage) and put back for the report with ViloErrorRestore.
struct ViloErrorSaved {
  std::optional<std::string> module, routine, message, note;
  int external = 0;
  ViloErrorReporter reporter = nullptr;
};
ViloErrorSaved ViloErrorSave();
void ViloErrorRestore(const ViloErrorSaved &saved);

// The reporter used when SetViloErrorExternal was given none; null restores
// the data-file library's ryl_report_data_error.
void ViloErrorSetDefaultReporter(ViloErrorReporter reporter);

// Message text of a status ("Success: Normal successful operation"), or "..."
// for an undefined value.
const char *ViloStatusText(int Status);

// Writes "Status = %d -- %s\n" to standard error; with ExitFlag set and a
// non-zero status the process ends with the status as exit code. Returns
// Status.
int ReportInputStatus(int Status, int ExitFlag);

// The end-of-run report on standard error: nothing for Success; otherwise an
// empty line, the module, routine, message and note lines (not for
// StoppedAfterHelp; only the message for a stop signal, which says what
// was kept), the external error text for ExternalErrorReport, and the
// status line. Clears the record and returns Status.
int ReportViloStatus(int Status, int ExitFlag);

// ---- stop signals
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP end a run the way an error does: the
// handler only records the first of them; the image loop asks
// ViloStopStatus between images and ends the run with that status, so that
// the output is closed normally (a compressed one compressed with the
// images written so far) and the end-of-run report says what was kept.
// Further signals while the run winds down are recorded no more: they
// cannot cut a close short, so the output stays consistent; SIGKILL is
// left for a user who will not wait, and leaves the output as a kill does.
// The handler says on standard error at once that the run is stopping.

// Installs the handler for SIGINT, SIGTERM and SIGHUP, with system calls
// restarted after it, so that reads and writes in progress complete. A
// signal that was ignored when the process started (nohup, a background
// job) stays ignored. Clears the record. 0 on success, -1 when a handler
// could not be installed (errno tells why).
int ViloCatchStopSignals();

// Restores the handlers found by ViloCatchStopSignals and clears the record.
void ViloReleaseStopSignals();

// Success while no stop signal has arrived since ViloCatchStopSignals,
// otherwise the status of the first one (StoppedByInterrupt ...).
// Async-signal-safe and callable from any thread.
int ViloStopStatus();

// Whether Status is one of a run stopped by a signal.
bool ViloIsStopStatus(int Status);

// The signal's name for a stop status ("SIGINT"), or null for any other.
const char *ViloStopSignalName(int Status);

// Maps an error value of the expression evaluator to a status.
int errval2status(int errval);

const char *ViloErrorVersion();

// ---- hints
//
// After the end-of-run report, one line "hint: ..." says in plain words
// what to do, naming the file or word involved. It is chosen by one table
// from the status (and, for ExternalErrorReport, the data-file library's
// error value) and filled from the error record's message, the file
// system (where a name was looked for, which folder is missing, whether
// a folder can be written) and what the program knows beside the record.

// What the program knows beside the error record; every field may be
// null or 0 for "unknown".
struct ViloHintContext {
  const char *Program;     // the program's name, for "bandplus +h"
  const char *Output;      // the output file name of the run
  long ImagesWritten;      // images written into it by this run
  long NextImage;          // the first image of input 1 a stopped run did not process
  long OutputImage;        // the output image the run was creating when it failed
};

// The hint line for Status and the record (without line end), or "" where
// nothing useful can be said. Reads the file system, changes nothing.
std::string ViloStatusHint(int Status, const ViloErrBlk *Record, const ViloHintContext *Context);

// ReportViloStatus followed by the hint line, both on standard error; the
// report lines are exactly those of ReportViloStatus. With ExitFlag set and
// a non-zero status the process ends with the status as exit code after
// the hint. Returns Status.
int ReportViloStatusHint(int Status, int ExitFlag, const ViloHintContext *Context);
