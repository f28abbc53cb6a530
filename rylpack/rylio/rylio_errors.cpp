// The name table of the data-file library's error values.
#include <cstdio>

#include "rylpack/rylio/rylio.h"

namespace {

// Indexed by value + 1; a null entry is a value without a name.
const char *const kNames[] = {
    "RoutineFailed",
    "RoutineSucceeded",
    "CouldNotMallocMemory",
    "CouldNotFreeHeaders",
    "CouldNotGetBinaryArray",
    "NoMoreStreamsAvailable",
    "InvalidStream",
    "CouldNotOpenFile",
    "EndOfFileDetected",
    "CompressionError",
    "CouldNotFindHeader",
    "CouldNotFindSymbol",
    nullptr,  // 11
    "BadDataBlock",
    "CouldNotFindKeyword",
    "WriteDataError",
    "ReadDataError",
    "NoFileOpen",
    "NotORBADataFile",
    "NoDataBlocksFound",
    "BlockIDDuplicaton",
    "ExternalData",
    "FileIsNotWritable",
    "FileIsNotOpened",
    "IncompatibleOpeningModes",
    "CouldNotCloseFile",
    "CouldNotCloseBlock",
    "CouldNotInsertChain",
    "CouldNotInsertBlock",
    "CouldNotInsertSymbol",
    "MissingKeyDefinition",
    "GeneralBlockNotFirst",
    "ErrorCreatingGeneralBlock",
    "ErrorReadingGeneralBlock",
    "ErrorLocatingBlocks",
    "CouldNotSetBuffer",
    "NumberConversionFailed",
    "DataConversionFailed",
    "DataBufferTooSmall",
    "MissingArrayDimensions",
    "NotNdData",
    "Not2dData",
    "CouldNotWriteDimension",
    "CouldNotReadDimension",
    "CouldNotWriteBinary",
    "CannotReOpenGeneralBlock",
    "CannotOpenAsBslFile",
    "CouldNotInsertElement",
    "CouldNotDeleteString",
    "CouldNotFindHeaderKey",
    "CouldNotCreateHeader",
    "CouldNotReadGeneralHeader",
    "CouldNotReadHeader",
    "CouldNotFindStatParamKey",
    "CouldNotUpdateChainInfo",
    "CouldNotUpdateFileInfo",
    "NoKeyGiven",
};

// Index 0 holds the lowest value, -1, so an error value maps to index value - kFirst.
constexpr int kFirst = -1;
// Derived from the table's length, so it follows the table: 57 entries give -1 + 57 - 1 = 55.
constexpr int kLast = kFirst + static_cast<int>(sizeof kNames / sizeof kNames[0]) - 1;

}  // namespace

// Looks a value up by its offset from kFirst; for example 12 maps to index 13, BadDataBlock, and
// 11 lands on the null entry and yields nullptr.
const char *ryl_errval2name(int errval) {
  // The range check keeps the index inside the table: -2 or 56 return nullptr without indexing.
  if (errval < kFirst || errval > kLast) return nullptr;
  return kNames[errval - kFirst];
}

std::string ryl_report_data_error(int errval) {
  // The text is built in a fixed buffer first; snprintf cuts anything longer than 511 characters.
  char text[512];
  const char *name = ryl_errval2name(errval);
  // A null name (11 or outside the range) falls through to the "UnknownErrorValue : <value>" form.
  if (name) std::snprintf(text, sizeof text, "\n%s\n", name);
  else std::snprintf(text, sizeof text, "\n%s : %d\n", "UnknownErrorValue", errval);
  // The buffer is copied into the returned std::string, so nothing points at the local array.
  return text;
}
