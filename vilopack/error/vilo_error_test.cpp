/*
 * Tests the plain error reporting of the vilo error module. Routines fill a shared error record
 * with SetViloError (module, routine, message), SetViloErrorMessage, SetViloErrorNote and
 * SetViloErrorExternal. ReportViloStatus or ReportInputStatus then prints that record and a status
 * line to stderr, and the report empties the record. Announcing with SetViloError resets the
 * message, note and external part, so the external value must be set after it. The file also tests
 * the handlers that turn the first SIGINT, SIGTERM or SIGHUP into a stop status, the mapping of
 * evaluator error values to statuses, and the module's version text.
 */
#include "vilopack/error/vilo_error.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"

namespace {

// The exit flag is 0, so the process continues. The captured stderr is returned, and the return
// value must echo the status.
std::string report(int status) {
  testing::internal::CaptureStderr();
  int back = ReportViloStatus(status, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(back, status);
  return err;
}

class ViloErrorTest : public testing::Test {
 protected:
  // The built-in default reporter is restored because one test installs its own. Other tests
  // expect the built-in texts such as UnknownErrorValue : 11.
  void SetUp() override {
    ViloError_init();
    ViloErrorSetDefaultReporter(nullptr);
  }
};

// ReportInputStatus output here has no leading newline, unlike the ReportViloStatus outputs in the
// tests below. Statuses 13 to 100 show only their name. Values with no status print "..." after
// the number.
TEST_F(ViloErrorTest, StatusLineOfEveryValue) {
  // Numbers, not names: the statuses are the programs' exit codes, so each
  // number and its text are pinned down here.
  struct Case {
    int status;
    const char *text;
  } cases[] = {
      {-1, "Failed: Routine failed"},
      {0, "Success: Normal successful operation"},
      {1, "Abort: Input aborted"},
      {2, "SkipInput: Input skipped"},
      {3, "ScanError: Input conversion error"},
      {4, "ScanEmpty: Unexpected end of argument list"},
      {5, "NoDefault: No default possible"},
      {6, "NoOption: Unknown option"},
      {7, "NoFloatNumber: This is not a float number"},
      {8, "NoIntegerNumber: This is not an integer number"},
      {9, "InvalidOrientation: Invalid orientation"},
      {10, "BadParenthesis: Wrong number of parentheses"},
      {11, "DivByZero: Division by zero"},
      {12, "NoFlag: No flag (true|false|yes|no)"},
      {13, "CommaExpected"},
      {14, "FloatingPointError"},
      {15, "DomainError"},
      {16, "IntegerOverflow"},
      {17, "UnknownFloatFunction"},
      {18, "UnknownIntegerFunction"},
      {19, "WrongImageNumber"},
      {20, "NotEnoughBlocks"},
      {21, "NotEnoughMemoryAvailable"},
      {22, "FileNotFound"},
      {23, "ImageProtected"},
      {24, "FileProtected"},
      {25, "FileOpeningError"},
      {26, "FileAlreadyOpen"},
      {27, "FileMustBeOpen"},
      {28, "HeaderNotInitialized"},
      {29, "FilePositioningError"},
      {30, "FileReadError"},
      {31, "FileClosingError"},
      {32, "KeywordMissing"},
      {33, "UnknownDataType"},
      {34, "UnsupportedDataType"},
      {35, "UnknownUnit"},
      {36, "SizeMismatch"},
      {37, "FileWriteError"},
      {38, "OutOfRange"},
      {39, "TypeConversionFailed"},
      {40, "StoppedAfterHelp"},
      {41, "CannotFindHeader"},
      {42, "FileNameError"},
      {43, "NotWaxsProjection"},
      {44, "NotNormalReference"},
      {45, "NotViloReference"},
      {46, "ReferenceNotSupported"},
      {47, "ExpressionWriteError"},
      {48, "NoVariable"},
      {49, "VariableError"},
      {50, "ProgramError"},
      {51, "NoInstruction"},
      {52, "NoAccumulator"},
      {100, "ExternalErrorReport"},
      {129, "StoppedByHangup: Run stopped by SIGHUP (the terminal was closed)"},
      {130, "StoppedByInterrupt: Run stopped by SIGINT (Ctrl-C)"},
      {143, "StoppedByTermination: Run stopped by SIGTERM"},
      // Undefined values.
      {-2, "..."},
      {53, "..."},
      {99, "..."},
      {101, "..."},
      {128, "..."},
      {131, "..."},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportInputStatus(c.status, 0), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Status = " + std::to_string(c.status) + " -- " + c.text + "\n")
        << c.status;
  }
}

// A set record is not enough to make Success print anything.
TEST_F(ViloErrorTest, SuccessPrintsNothing) {
  SetViloError("ViloOption", "ReadOptions", "word");
  EXPECT_EQ(report(Success), "");
}

// The record is announced with no message, and the message is supplied afterwards. The lines come
// in the order module, routine, message, status.
TEST_F(ViloErrorTest, FailureReportsModuleRoutineMessageThenStatus) {
  SetViloError("ViloOption", "argv_long", nullptr);
  SetViloErrorMessage("abc");
  EXPECT_EQ(report(ScanError),
            "\nMODULE   : ViloOption\nROUTINE  : argv_long\nabc\n"
            "Status = 3 -- ScanError: Input conversion error\n");
  // The report empties the record: a second report has only the status line.
  EXPECT_EQ(report(ScanError), "\nStatus = 3 -- ScanError: Input conversion error\n");
}

TEST_F(ViloErrorTest, NoteFollowsTheMessageAndGoesWithANewAnnouncement) {
  SetViloError("ViloOption", "ReadOptions", "    prog -rwo1 ... ");
  SetViloErrorNote("-rwo1: unknown option; did you mean -row1?");
  EXPECT_STREQ(ViloErrorRecord().Note, "-rwo1: unknown option; did you mean -row1?");
  EXPECT_EQ(report(NoOption),
            "\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n    prog -rwo1 ... \n"
            "-rwo1: unknown option; did you mean -row1?\n"
            "Status = 6 -- NoOption: Unknown option\n");
  EXPECT_EQ(ViloErrorRecord().Note, nullptr) << "the report empties the record";
  // A note belongs to the failure it explains: the next routine that
  // announces itself starts without one.
  SetViloErrorNote("stale");
  SetViloError("ViloImage", "OpenImageFile", "in.ryl");
  EXPECT_EQ(ViloErrorRecord().Note, nullptr);
  // The help stop prints no record at all.
  SetViloErrorNote("not shown");
  // The note set just before is not printed, because the help stop prints no record.
  EXPECT_EQ(report(StoppedAfterHelp), "\nStatus = 40 -- StoppedAfterHelp\n");
}

// A null module leaves out the MODULE line, while the routine line is still printed.
TEST_F(ViloErrorTest, UnsetFieldsAreOmitted) {
  SetViloError(nullptr, "option_float", nullptr);
  EXPECT_EQ(report(Failed), "\nROUTINE  : option_float\nStatus = -1 -- Failed: Routine failed\n");
}

TEST_F(ViloErrorTest, HelpStopPrintsOnlyTheStatusLine) {
  SetViloError("ViloOption", "ReadOptions", "-h");
  EXPECT_EQ(report(StoppedAfterHelp), "\nStatus = 40 -- StoppedAfterHelp\n");
}

// The reporter's string is printed as returned, newlines included, between the message and the
// status line.
TEST_F(ViloErrorTest, ExternalErrorTextStandsBeforeTheStatusLine) {
  SetViloError("ViloImage", "OpenImageFile", nullptr);
  SetViloErrorMessage("input.ryl");
  SetViloErrorExternal(7, [](int v) { return "\nReporter says " + std::to_string(v) + "\n"; });
  EXPECT_EQ(report(ExternalErrorReport),
            "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\ninput.ryl\n"
            "\nReporter says 7\n\nStatus = 100 -- ExternalErrorReport\n");
}

// With no reporter given, the default one turns the external value into text.
TEST_F(ViloErrorTest, ExternalErrorWithoutReporterUsesTheDefault) {
  SetViloError("ViloImage", "ReadImage", nullptr);
  SetViloErrorExternal(11, nullptr);
  EXPECT_EQ(report(ExternalErrorReport),
            "\nMODULE   : ViloImage\nROUTINE  : ReadImage\n"
            "\nUnknownErrorValue : 11\n\nStatus = 100 -- ExternalErrorReport\n");
  // The first report emptied the record, so this output has no MODULE or ROUTINE lines; only the
  // external value set after it is left.
  SetViloErrorExternal(9, nullptr);  // CouldNotFindHeader of the data-file library
  EXPECT_EQ(report(ExternalErrorReport),
            "\n\nCouldNotFindHeader\n\nStatus = 100 -- ExternalErrorReport\n");

  // An installed default reporter replaces the built-in texts. Announcing with nulls clears the
  // module and routine before the external value is set.
  ViloErrorSetDefaultReporter([](int v) { return "library text " + std::to_string(v); });
  SetViloError(nullptr, nullptr, nullptr);
  SetViloErrorExternal(3, nullptr);
  EXPECT_EQ(report(ExternalErrorReport), "\nlibrary text 3\nStatus = 100 -- ExternalErrorReport\n");
}

// The external part is set before announcing here on purpose, to show that SetViloError wipes it
// along with any message.
TEST_F(ViloErrorTest, AnnouncingResetsTheExternalPart) {
  SetViloErrorExternal(5, [](int) { return std::string("x"); });
  SetViloError("M", "R", nullptr);
  ViloErrBlk r = ViloErrorRecord();
  EXPECT_EQ(r.ExternalError, 0);
  EXPECT_EQ(r.ReportError, nullptr);
  EXPECT_STREQ(r.ModuleName, "M");
  EXPECT_EQ(r.Message, nullptr);
  SetViloErrorMessage("m1");
  // Setting a null message after a real one leaves the record with no message.
  SetViloErrorMessage(nullptr);
  EXPECT_EQ(ViloErrorRecord().Message, nullptr);
}

// With exit flag 1 the process ends with the status as its exit code. Success with the same flag
// returns normally.
TEST_F(ViloErrorTest, ReportWithExitFlagEndsTheProcessWithTheStatus) {
  EXPECT_EXIT(ReportInputStatus(ScanEmpty, 1), testing::ExitedWithCode(ScanEmpty),
              "Status = 4 -- ScanEmpty");
  EXPECT_EQ(ReportInputStatus(Success, 1), Success);
}

// A stop status prints only the record's message, without the MODULE and ROUTINE lines, so the
// report says what was kept.
TEST_F(ViloErrorTest, StopReportGivesWhatWasKeptNotWhereTheLoopStood) {
  SetViloError("ViloImage", "ImageLoop", "Stopped by SIGTERM: out.ryl keeps the 2 image(s)");
  EXPECT_EQ(report(StoppedByTermination),
            "\nStopped by SIGTERM: out.ryl keeps the 2 image(s)\n"
            "Status = 143 -- StoppedByTermination: Run stopped by SIGTERM\n");
}

// The handlers are installed in this test process and released again; the
// test starts from the default actions whatever its parent left ignored.
class ViloStopSignals : public testing::Test {
 protected:
  // The current actions are saved through sigaction before the defaults are set, so TearDown can
  // put back exactly what the parent left.
  void SetUp() override {
    for (int k = 0; k < 3; ++k) {
      sigaction(kSignals[k], nullptr, &saved_[k]);
      signal(kSignals[k], SIG_DFL);
    }
  }
  // The module's handlers are released before the saved actions are restored, so the restore is
  // the last change.
  void TearDown() override {
    ViloReleaseStopSignals();
    for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &saved_[k], nullptr);
  }
  // kSignals and saved_ share their index, so saved_[k] belongs to kSignals[k].
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] {};
};

// Each case installs the handlers and raises its signals in order. Only the first one sets the
// stop status and prints its two-line notice; later ones add nothing, which the count of two
// newlines checks. For {SIGTERM, SIGINT, SIGHUP}, the status is StoppedByTermination.
TEST_F(ViloStopSignals, FirstSignalIsRecordedAndLaterOnesChangeNothing) {
  struct Case {
    std::vector<int> raised;
    int status;
    const char *notice;  // the handler's line, empty when none
  } cases[] = {
      {{}, Success, ""},
      {{SIGINT}, StoppedByInterrupt, "\nSIGINT received: the run stops after the image in hand"},
      {{SIGTERM, SIGINT, SIGHUP}, StoppedByTermination, "\nSIGTERM received: "},
      {{SIGHUP, SIGHUP}, StoppedByHangup, "\nSIGHUP received: "},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(ViloCatchStopSignals(), 0);
    testing::internal::CaptureStderr();
    // raise does not return until the handler has run, so status and notice can be read right
    // after.
    for (int sig : c.raised) raise(sig);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ViloStopStatus(), c.status) << c.notice;
    EXPECT_EQ(err.rfind(c.notice, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.raised.empty() ? 0 : 2) << err;
    EXPECT_EQ(ViloIsStopStatus(c.status), c.status != Success);
    if (c.status) {
      // The notice begins with a newline followed by the signal name, so the word between them,
      // such as SIGINT, must match ViloStopSignalName.
      EXPECT_STREQ(ViloStopSignalName(c.status), err.substr(1, err.find(' ') - 1).c_str());
    }
    // Release resets the stop status to Success, so the next case starts with nothing recorded.
    ViloReleaseStopSignals();
    EXPECT_EQ(ViloStopStatus(), Success);
  }
  // Statuses that are not stops have no signal name, and ExternalErrorReport is not a stop.
  EXPECT_EQ(ViloStopSignalName(Failed), nullptr);
  EXPECT_FALSE(ViloIsStopStatus(ExternalErrorReport));
}

// A signal that was ignored before catching stays ignored, so raising it records nothing. Release
// gives SIGINT back its default and leaves SIGHUP ignored.
TEST_F(ViloStopSignals, IgnoredSignalStaysIgnoredAndReleaseRestoresTheHandlers) {
  signal(SIGHUP, SIG_IGN);
  ASSERT_EQ(ViloCatchStopSignals(), 0);
  raise(SIGHUP);
  EXPECT_EQ(ViloStopStatus(), Success);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);
  ViloReleaseStopSignals();
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// Each evaluator error value maps to its own status, except NumBadUnit and all unknown values,
// which map to Failed.
TEST(ViloErrorMapping, EvaluatorErrorValuesToStatuses) {
  struct Case {
    int errval;
    int status;
  } cases[] = {
      {NumSuccess, Success},
      {NumMemoryAllocationError, NotEnoughMemoryAvailable},
      {NumScanError, ScanError},
      {NumCommaExpected, CommaExpected},
      {NumBadParenthesis, BadParenthesis},
      {NumNoFloatNumber, NoFloatNumber},
      {NumNoFloatFunction, UnknownFloatFunction},
      {NumDomainError, DomainError},
      {NumNoIntegerNumber, NoIntegerNumber},
      {NumIntegerOverflow, IntegerOverflow},
      {NumDivByZero, DivByZero},
      {NumWriteError, ExpressionWriteError},
      {NumNoVariable, NoVariable},
      {NumVariableError, VariableError},
      {NumProgramError, ProgramError},
      {NumNoInstruction, NoInstruction},
      {NumNoAccumulator, NoAccumulator},
      // A bad unit and anything unknown is a plain failure, not UnknownUnit.
      {NumBadUnit, Failed},
      {NumBadUnit + 1, Failed},
      {-1, Failed},
      {1000, Failed},
  };
  for (const auto &c : cases) EXPECT_EQ(errval2status(c.errval), c.status) << c.errval;
}

// The version text is compared in full, so any change to it must be made here too.
TEST(ViloErrorVersionText, IsTheModuleVersion) {
  EXPECT_STREQ(ViloErrorVersion(), "ViloError V1.55 Tessmor 2015-10-03");
}

}  // namespace
