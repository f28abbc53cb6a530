// ViloOption: the command block, the image blocks and the option tables of
// every program of the family.
//
// A program keeps everything the user can set in one command block (CmdBlk)
// and an array of image blocks (ImgBlk): block 0 is the output, blocks 1..n
// the inputs. InitOptions fills them with their defaults; the option parser,
// the argument dialogue and the program-defined options fill in what the user
// gives; the image loop reads them.
//
// The blocks belong to the caller, but parsing and the dialogue also write
// process-wide state: the error record, the history line "i0" of the
// data-file library and the interpolation minimum ("pmin"). Not
// thread-safe: one program parses one command line at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "rylpack/longint/longint.h"

struct NumProg;

constexpr int IO_len = 1024;   // capacity of a value text, terminator included
constexpr int IO_CodeLen = 5;  // capacity of an option name

// Value-and-flag pairs. I is 0 while V is the default; +1 or -1 once an option
// written with "+" or "-" set it; 1 once the argument dialogue set it.
struct IO_long {
  rlong V;
  int I;
};
struct IO_float {
  float V;
  int I;
};
struct IO_line {
  char V[IO_len];
  int I;
};
struct IO_flexp {
  char V[IO_len];
  int I;
};  // floating expression, evaluated when used
struct IO_lvexp {
  char V[IO_len];
  int I;
};  // integer expression, evaluated when used
struct IO_prog {
  NumProg *V;
  int I;
};  // compiled program, owned by its header block

// Parameter types of options.
enum OptionType : int {
  IO_tpflag = 1,
  IO_tpline = 2,
  IO_tplong = 3,
  IO_tplvexp = 4,
  IO_tpfloat = 5,
  IO_tpflexp = 6,
  IO_tpmode = 7,
  IO_tprsys = 8,
  IO_tppro = 9,
  IO_tpaxis = 10,
};

// One entry of an option table. Entry 0 is a header ("Cmd", type 1, npar the
// number of entries after it); an empty code ends the table.
struct OptDsc {
  char code[IO_CodeLen];
  int ptyp;
  int npar;
};

// Open-mode bits.
enum OpenModeBits : int {
  IO_New = 0x0001,
  IO_Old = 0x0002,
  IO_FileProtect = 0x0004,
  IO_ImageProtect = 0x0008,
  IO_DontReadData = 0x0010,
  IO_DontReadWrite = 0x0020,
  IO_DontOpen = 0x0040,
  IO_Dummy = 0x0080,
};

// Slots for program-defined options, per type.
constexpr int IO_MaxFloatOpt = 30;
constexpr int IO_MaxFlexpOpt = 30;
constexpr int IO_MaxIntOpt = 10;
constexpr int IO_MaxLvexpOpt = 10;
constexpr int IO_MaxLineOpt = 10;
constexpr int IO_MaxFlagOpt = 10;

// Number of entries of the two option tables, header and end mark included.
constexpr int IO_CmdOptLen = 123;
constexpr int IO_ImgOptLen = 36;

// Entry numbers of the command option table.
enum CommandOption : int {
  NTest = 1,
  NHelp,
  NPrompt,
  NShift,
  NRSys,
  NUSys,
  NGeneralBlock,
  NPassHeader,
  NCreateVariance,
  NAntiAliased,
  NVarianceWeight,
  NOutputDataType,
  NOutputDataValueOffset,
  NOutputCompression,
  NBslInputByteOrder,
  NAdd,
  NIPMin,
  NMaxLineWidth,
  NMinHeaderSize,
  NCommonOrientation,
  NBeam,
  NArgFst,                               // 22: first float slot
  NFlexpFst = NArgFst + IO_MaxFloatOpt,  // 52
  NNumFst = NFlexpFst + IO_MaxFlexpOpt,  // 82
  NLvexpFst = NNumFst + IO_MaxIntOpt,    // 92
  NLinFst = NLvexpFst + IO_MaxLvexpOpt,  // 102
  NFlgFst = NLinFst + IO_MaxLineOpt,     // 112
  NCmdLast = NFlgFst + IO_MaxFlagOpt,    // 122: end mark
};

// Entry numbers of the image option table.
enum ImageOption : int {
  NOpenMode = 1,
  NName,
  NMemory,
  NFirst,
  NLast,
  NInc,
  NMinClip,
  NMaxClip,
  NConst,
  NFactor,
  NVal,
  NErrVal,
  NBin,
  NAve,
  NGnaw,
  NTitle,
  NTime,
  NDim,
  NDummy,
  NDDummy,
  NOffset,
  NBinSiz,
  NPixSiz,
  NWaveLength,
  NOrientation,
  NIndexOrder,
  NProjection,
  NAxisType,
  NCenter,
  NSampleDistance,
  NDetRot,
  NBeamCenter,
  NBeamDistance,
  NDetTilt,
  NImgLast,  // 35: end mark
};

struct ImgBlk {
  int blkno;              // 0 output, 1..n input
  int Stream;             // stream of the open data file, -1 when closed
  rlong StreamOpenMode;   // open-mode bits of the open stream
  rlong FileNumber;       // current number within a numbered file series
  rlong LoopNumber;       // current loop number of this block
  char FileName[IO_len];  // actual name of the open file
  IO_line Name;           // file name or pattern given by the user
  IO_long FFirst, FLast, FInc;
  IO_long OpenMode;
  IO_long Memory;  // > 0 image data, < 0 its variances
  IO_long First, Last, Inc;
  IO_flexp MinClip, MaxClip;
  IO_flexp Const, Factor;
  IO_flexp Val, ErrVal;
  IO_lvexp Bin[3];  // element 0 holds the number of axes as text
  IO_long Ave;
  IO_lvexp Gnaw[3];
  IO_line Title, Time;
  IO_lvexp Dim[3];
  IO_flexp Dummy, DDummy;
  IO_flexp Offset[3];
  IO_flexp Center[3];
  IO_flexp BinSiz[3];
  IO_flexp PixSiz[3];
  IO_flexp SampleDistance;
  IO_flexp WaveLength;
  IO_flexp DetRot[4];
  IO_lvexp Orientation;
  IO_lvexp IndexOrder;
  IO_long Projection;
  IO_long AxisType[3];
  IO_flexp BeamCenter[3];
  IO_flexp BeamDistance;
  IO_flexp DetTilt[4];
};

struct CmdBlk {
  const char *MainName;      // program name as called (first argument word)
  const char *MainVersion;   // program version line
  const char *MainHelp;      // usage text
  void *MainData;            // handed through to the per-image function
  // Set by a program whose per-image function writes every pixel of a new
  // output image (a dummy where it has no value): the loop then leaves the
  // new array unfilled instead of filling it with dummies first.
  int FunctionFillsOutput;
  // What "-h" and "+h" print. The long help lists modules above this one,
  // so a program sets it to ShowHelp of the help module (vilopack/help)
  // after InitOptions; left null, both print the usage lines (ShowUsage).
  void (*HelpPrinter)(const CmdBlk *pcb);
  char ViloVersion[IO_len];  // "# <program> <framework> <data-file library>"
  int argc;
  char **argv;
  int *parg_no;            // index of the last consumed argument
  FILE *infile;            // where prompted answers are read from
  std::vector<OptDsc> co;  // command option table
  std::vector<OptDsc> io;  // image option table, released after parsing
  ImgBlk *ib;
  int ImgBlkLen;
  int RejectNum;  // "-"/"+" followed by a digit is a value
  rlong Cycles;   // images accumulated before the output is written
  int TestBit;    // debug level
  IO_long Help;
  IO_long Prompt;
  IO_long RSys;
  IO_long USys;
  IO_long GeneralBlock;
  IO_long PassHeader;
  IO_long CreateVariance;
  IO_long AntiAliased;
  IO_long VarianceWeight;
  IO_long OutputDataType;
  IO_long OutputDataValueOffset;
  IO_long OutputCompression;
  IO_long BslInputByteOrder;
  IO_long MaxLineWidth;
  IO_long MinHeaderSize;
  IO_long CommonOrientation;
  IO_long Beam;
  IO_long Add;
  IO_float IPMin;
  IO_long Ave;  // reserved: never set, never read
  IO_flexp Shift[3];
  IO_float Arg[IO_MaxFloatOpt];
  IO_flexp Flexp[IO_MaxFlexpOpt];
  IO_long Num[IO_MaxIntOpt];
  IO_lvexp Lvexp[IO_MaxLvexpOpt];
  IO_line Lin[IO_MaxLineOpt];
  IO_long Flg[IO_MaxFlagOpt];
};

// The name of the ImgBlk member that image option opt_no sets
// ("BeamDistance" for NBeamDistance), as the block listings show it; null
// for a number that is no image option.
const char *ImageOptionMember(int opt_no);

// The elements of a block field as a span: one for a single field (IO_float,
// IO_long, ...), all of a per-axis array. The attribute tables of the
// image block and of the header block walk their fields through it.
template <typename T>
std::span<T> field_elements(T &v) {
  return {&v, 1};
}
template <typename T, std::size_t N>
std::span<T> field_elements(T (&v)[N]) {
  return v;
}

// Fills the command block and image blocks 0..ib_len-1 with their defaults,
// builds both option tables and composes ViloVersion. The one call a program
// makes before anything else.
void InitOptions(const char *mainhelp, const char *mainvers, void *maindata, int rjctnum,
                 CmdBlk *pcb, ImgBlk ib[], int ib_len);

// Sets every field of the command block to its default.
void InitCommandBlock(const char *mhlp, const char *mvers, void *mdat, int rjctnum, ImgBlk ib[],
                      int ib_len, CmdBlk *pcb);

// Sets every field of image block blkno of the array to its default.
void InitImageBlock(ImgBlk ib[], int blkno);

// Write the command and image option tables. A table shorter than
// IO_CmdOptLen or IO_ImgOptLen is a programming error that ends the process.
void InitCommandOptions(OptDsc co[], int len);
void InitImageOptions(OptDsc io[], int len);

// ---- Option parsing -------------------------------------------------------

// History key under which the consumed words and positional arguments are
// recorded.
#define ViloHistoryKey "i0"

// Parses the options at the front of the argument vector into the blocks.
// On return *parg_no is the index of the last consumed word (0 when none);
// when the words run out inside an option's values (a failure) it is one
// past the last word.
// The image option table is released in every case; the command option
// table stays after success (program-defined options are read through it).
void ReadOptions(char *argv[], int *parg_no, CmdBlk *pcb, ImgBlk ib[], int *pstatus);

// The usual spellings "--help" and "--version" are options too, in any
// place among them: "--help" prints the long help as "+h" does, "--version"
// the version line (ShowVersion); both end the parse with StoppedAfterHelp,
// and ViloAnsweredRequest tells the program that it ends with status 0.
//
// A failure leaves one more line for the report where it can say what
// would be right (SetViloErrorNote): the closest options for a word that
// names none (UnknownOptionNote), the accepted words for a word option
// whose word was rejected or is missing (WordListNote).

// Whether a parse that ended with status stopped at "--help" or
// "--version": the user asked and was answered, so the program ends with
// status 0 and without a report, while the framework's "-h" and "+h" keep
// StoppedAfterHelp. Reads the word at *pcb->parg_no.
int ViloAnsweredRequest(const CmdBlk *pcb, int status);

// "<word>: unknown option; did you mean -row1?" for a word (sign included,
// as typed) that names no option: the options of the tables of *pcb
// (command options, the program's own, the image options with the prefix
// of every block; "--help" and "--version") closest to it by edit
// distance, a swap of neighbouring characters counting one edit, with the
// sign typed. Close is one edit for a name of up to 3 characters, two for
// a longer one; only the closest, at most three. Empty when none is close
// or the tables are released.
std::string UnknownOptionNote(const char *word, const CmdBlk *pcb);

// '-type: "xyz" is not a data type; -type accepts: UnsignedByte, ...' for a
// word option (-type, -cmpr, -rsys, -usys, and of an image block mod, pro,
// axis) whose word was rejected, or with "a word is missing" for a null
// word. blk_no, opt_no and opt_onoff as for DoOption. Empty for any other
// option.
std::string WordListNote(int blk_no, int opt_no, int opt_onoff, const char *word);

// Looks at the next word. Returns 1 when it is an option (even a bad one:
// the status then says why) and 0 when it is a value left for the dialogue.
// *pblk_no is -1 for a command option, else the addressed image block.
int FindOption(char *argv[], int *parg_no, CmdBlk *pcb, int *pblk_no, int *popt_no, int *popt_onoff,
               int *pstatus);

// Exact lookup of name in an option table; NoOption when absent.
void GetOption(const char *name, const OptDsc table[], int *popt_no, int *pstatus);

// Carries out the option that FindOption found: a command option for
// blk_no -1, else an option of image block blk_no. opt_onoff is the sign of
// the option word (-1 for '-', +1 for '+'). Status: NoOption for a block
// outside 0 .. ib_len-1, otherwise that of DoCmdOption or DoImgOption.
void DoOption(char *argv[], int *parg_no, int blk_no, int opt_no, int opt_onoff, CmdBlk *pcb,
              ImgBlk ib[], int ib_len, int *pstatus);
// Sets command option opt_no in *pcb: its parameter words follow *parg_no,
// which ends on the last word read; each converted word stores its value
// and the sign as flag, "=" keeps the value. Status: Success; ScanEmpty
// when the words end too early; the scanner's status (ScanError or an
// expression status) for a word that does not convert, the parameters
// before it kept; StoppedAfterHelp after "h" printed the help; NoOption for
// an opt_no that is no command option.
void DoCmdOption(char *argv[], int *parg_no, int opt_no, int opt_onoff, CmdBlk *pcb, int *pstatus);
// The same for image option opt_no of the block *pib. "nam" also reads the
// numbers after the file name (extract_filenumbers) and fails with their
// status.
void DoImgOption(char *argv[], int *parg_no, int opt_no, int opt_onoff, CmdBlk *pcb, ImgBlk *pib,
                 int *pstatus);

// 1 when the text holds a '[' followed somewhere by a ']': a value with a
// header key in brackets, which waits for the image it refers to (the keys
// are replaced by the replacekey module, which builds on this test).
int hasreplacekey(const char *string);

// Word scanners: word is null when the argument vector has ended (ScanEmpty).
// The word "=" keeps the current value. Each returns 1 when it stored a
// value.
int ScanLong(const char *word, rlong *pvalue, int *pstatus);
int ScanFloat(const char *word, float *pvalue, int *pstatus);
int ScanFlExp(const char *word, char *value, int *pstatus);  // value holds IO_len
int ScanLvExp(const char *word, char *value, int *pstatus);
int ScanLine(const char *word, char *value, int *pstatus);
int ScanMode(const char *word, rlong *pvalue, int *pstatus);
int ScanSys(const char *word, rlong *pvalue, int *pstatus);
int ScanPro(const char *word, rlong *pvalue, int *pstatus);
int ScanAxis(const char *word, rlong *pvalue, int *pstatus);

// Word conversions.
rlong strtopro(const char *word);   // 0 when unknown (case ignored)
const char *protostr(rlong pro);    // "Vilo", "Waxs", "<unknown>"
rlong strtoaxis(const char *word);  // 0 when unknown (case ignored)
const char *axistostr(rlong axis);  // "Distance", "Angle", "Numerator", "<unknown>"
const char *reftostr(rlong rsys);   // "Array" ... "Vilo", "<unknown>"

// Reads the comma-separated numbers after a file name into first, last and
// increment: of the file series when the name holds a number pattern, of
// the images otherwise. Nothing happens unless the name was given.
void extract_filenumbers(ImgBlk *pib, IO_line *pName, int opt_onoff, int *pstatus);

// Item parno of name into *pnumber (value + 0.5 rounded down) with flag
// opt_onoff. Returns 0 when the item does not exist (the scan stops), 1
// otherwise; an empty item leaves the number untouched. An item that does
// not evaluate, or whose rounded value lies outside the 32-bit range
// (IntegerOverflow), returns 0 with the status set and the item as message
// of the error record.
int scan_for_filenumber(IO_long *pnumber, const char *name, int parno, int opt_onoff, int *pstatus);

// ---- Positional arguments ------------------------------------------------
//
// After the options a program reads its positional arguments one by one.
// Each routine below steps *pcb->parg_no (set by ReadOptions) to the next
// word and fills one field:
//   - a field whose flag is 0 first receives the default;
//   - the word "=" keeps the field, "..." skips the argument, any other word
//     is copied or converted (a conversion failure returns its status with
//     the word as message of the error record);
//   - with Prompt.V set the question is also put on the terminal, offering
//     the field as default, and answered from pcb->infile;
//   - a value that counts as given sets the flag to 1; a skipped one prints
//     "... skipped" and leaves the flag as it was;
//   - the value (or "..." while the flag is 0) is appended to the history
//     line "i0"; an argument missing from the command line and not answered
//     is left out of the short form of that line.
// Statuses: Success, Abort, a conversion status, NoFlag (argv_flag).
//
// When the answers come from a terminal (isatty of pcb->infile, or of
// standard input), an answer that fails is not the end of the dialogue:
// the report the run would end with goes to standard error, followed by a
// line saying that the question is put again, and the same question is
// asked again with the same default. That holds for an answer that does
// not convert, for one that argv_flexp or argv_lvexp would take but the run
// could not evaluate as a floating or integer number (checked with
// exprstatus unless it is empty or holds a header key in brackets), for
// numbers after a file name that do not evaluate, and for what a file
// check of argv_filename_check refuses. "$EOD" and the other abort tokens
// still end the dialogue with Abort, and so does the end of the input with
// the status of the answer. Answers from a pipe or a file are never asked
// for again: the first failure ends the routine with its status.

// Before the first positional argument: unless the option "p" was given,
// prompting is switched on exactly when fewer than narg words follow the
// last consumed one.
void argv_start(CmdBlk *pcb, int narg);
// After the last positional argument: surplus words only give a warning and
// the usage line on standard output; the index then stands at argc.
void argv_end(CmdBlk *pcb);

// Text fields. argv_line always offers its default; argv_flexp and
// argv_lvexp offer it only when the field is not empty, an empty answer
// skips, and a field left empty gets its previous text back (skipped).
void argv_line(CmdBlk *pcb, const char *promptline, IO_line *pValue, const char *defval,
               int *pstatus);
void argv_flexp(CmdBlk *pcb, const char *promptline, IO_flexp *pValue, const char *defval,
                int *pstatus);
void argv_lvexp(CmdBlk *pcb, const char *promptline, IO_lvexp *pValue, const char *defval,
                int *pstatus);
// Numbers, converted as integer or floating expressions.
void argv_long(CmdBlk *pcb, const char *promptline, IO_long *pValue, rlong defval, int *pstatus);
void argv_float(CmdBlk *pcb, const char *promptline, IO_float *pValue, float defval, int *pstatus);
// A flag: any non-zero value is stored as 1. Answers "0", "n", "f" give 0,
// "1", "t", "y" give 1, any other single character is NoFlag; longer
// answers are integer expressions (true, false, yes, no are known there).
void argv_flag(CmdBlk *pcb, const char *promptline, IO_long *pValue, rlong defval, int *pstatus);
// A coordinate (argv_coord) or a distance (argv_dist) that the user gives in
// the user system (USys, offset UOff, pixel size UPs) and that the field
// keeps in the reference system (RSys, ROff, RPs). defval is a field value,
// that is in reference units. The history records the user's number.
void argv_coord(CmdBlk *pcb, rlong RSys, float ROff, float RPs, rlong USys, float UOff, float UPs,
                const char *promptline, IO_float *pValue, float defval, int *pstatus);
void argv_dist(CmdBlk *pcb, rlong RSys, float ROff, float RPs, rlong USys, float UOff, float UPs,
               const char *promptline, IO_float *pValue, float defval, int *pstatus);
// Debug listing of the command block and the image blocks: one line per
// field whose flag is set.
void PrintBlocks(const CmdBlk *pcb, const ImgBlk ib[]);
// The same for one image block.
void PrintImageBlock(const ImgBlk *pib);
// Debug listings of the command block alone, of an option table, and of
// where a routine stands in the argument list.
void PrintCommandBlock(const CmdBlk *pcb);
void PrintOptions(const char *name, const OptDsc table[], int length);
void show_arg_no(const char *routine, const CmdBlk *pcb);

// ---- listings for the help ------------------------------------------------
//
// Everything goes to standard output and changes no state. The long help,
// which lists every module, is ShowHelp of the help module (vilopack/help).

// The two lines of the short help: program version and usage.
void ShowUsage(const CmdBlk *pcb);
// The version line of "--version": the program's version, then those of
// the framework and the data-file library in parentheses.
void ShowVersion(const CmdBlk *pcb);
// Lists the options of a table, four per line, each with its prefix, its
// parameter count and its type letter.
void ShowOptions(const char *prefix, const OptDsc table[]);
// The word lists of the help and of a value the parser cannot read: data
// types, modes, reference systems, projections, axis types.
void ShowDataTypes();
void ShowModes();
void ShowSys();
void ShowPro();
void ShowAxis();
// Help letter of an option type ("+", "s", "d", ...; "?" when unknown).
const char *option_type2letter(int ptyp);

// The file name of block blkno as argv_line, then the comma-separated
// numbers after the name (first, last, increment of the file series or of
// the images, see extract_filenumbers).
void argv_filename(CmdBlk *pcb, const char *promptline, ImgBlk ib[], int blkno, const char *defval,
                   int *pstatus);
// A check of a file name answered at a terminal, called with the name and
// its numbers in block blkno: any status but Success, with a message in
// the error record, puts the question again. What it opens it leaves open
// on Success and closed otherwise.
using ArgvFileCheck = void (*)(CmdBlk *pcb, ImgBlk ib[], int blkno, int *pstatus);
// argv_filename whose answer from a terminal also passes check (none when
// null). Answers from the command line, a pipe or a file are not checked.
void argv_filename_check(CmdBlk *pcb, const char *promptline, ImgBlk ib[], int blkno,
                         const char *defval, ArgvFileCheck check, int *pstatus);

// ---- Program-defined options ---------------------------------------------

// 1 when name begins with "o" (an output-block option).
int IsOutputOption(const char *name);
// 1 when name begins with "i" and a digit (an input-block option).
int IsInputOption(const char *name);
// 1 when a program may not declare name: reserved prefix or first 4
// characters equal to an existing command option. A null name gives 0.
int CheckOptionDuplication(CmdBlk *pcb, const char *name);

// Fixed-slot declarations of program-defined options (slot number within the
// type's range). Errors are programming errors: message, exit code -1.
void DefFloatOption(CmdBlk *pcb, const char *name, int argopt_no);
void DefIntOption(CmdBlk *pcb, const char *name, int numopt_no);
void DefLineOption(CmdBlk *pcb, const char *name, int linopt_no);
void DefFlgOption(CmdBlk *pcb, const char *name, int flgopt_no);

const char *vilo_libversion();                    // "V2.478"
const char *vilo_progversion(const CmdBlk *pcb);  // MainVersion or ""
const char *vilo_version(const CmdBlk *pcb);      // ViloVersion or ""

// "ViloOption V6.78 Tessmor 2015-11-17"
const char *ViloOptionVersion();
