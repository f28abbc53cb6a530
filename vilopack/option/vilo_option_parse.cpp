// Option parsing: the words in front of the positional arguments.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "rylpack/filename/filename.h"
#include "rylpack/ipol/ipol.h"
#include "rylpack/numio/numio.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"
#include "vilopack/input/vilo_input.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/option/vilo_option_attributes.h"

namespace {

const char *const kModule = "ViloOption";

// The word at index i, or null past the end of the vector.
const char *word_at(char *argv[], int argc, int i) {
  // A negative index and any index at or past argc both give null, which the scanners report as
  // ScanEmpty.
  return (i >= 0 && i < argc) ? argv[i] : nullptr;
}

// Only the exact one-character word "=" counts; "==" or " =" go to the converter as usual.
bool is_keep(const char *word) { return std::strcmp(word, "=") == 0; }

struct Word {
  const char *text;
  rlong value;
};

// The listed order is also the order in which WordListNote shows the accepted modes. Matching
// compares whole words, so "n" never matches "n+fp".
const Word kModes[] = {{"n+fp", 5}, {"n+ip", 9}, {"n", 1},    {"o+fp", 6}, {"o+ip", 10},
                       {"o", 2},    {"a+ip", 8}, {"a+fp", 4}, {"a", 0}};
const Word kSystems[] = {{"array", IO_Array},     {"image", IO_Image}, {"center", IO_Center},
                         {"region", IO_Region},   {"real", IO_Real},   {"normal", IO_Normal},
                         {"tangens", IO_Tangens}, {"vilo", IO_Vilo}};

// The one path of every word scanner: no word left is ScanEmpty, the word
// "=" keeps the field (nothing stored, Success). Any other word goes to
// store(word), which converts and stores it, or sets the status and stores
// nothing; the scanner returns 1 when a value was stored.
template <typename Store>
int scan_with(const char *word, int *pstatus, Store store) {
  if (!word) {
    *pstatus = ScanEmpty;
    return 0;
  }
  *pstatus = Success;
  if (is_keep(word)) return 0;
  // store sets *pstatus itself on a bad word, so a return of 0 with Success means "=" was given,
  // and 0 with another status means failure.
  return store(word) ? 1 : 0;
}

// A value made by convert(word, pstatus), stored only when the conversion
// succeeded.
template <typename T, typename Convert>
int scan_converted(const char *word, T *pvalue, int *pstatus, Convert convert) {
  return scan_with(word, pstatus, [&](const char *w) {
    // convert reports its failure through *pstatus, so the target stays unchanged unless the
    // status is still Success.
    T v = convert(w, pstatus);
    if (*pstatus != Success) return false;
    *pvalue = v;
    return true;
  });
}

// A conversion by name that gives 0 for an unknown word: that is a
// ScanError, after which the valid words are shown (when there is a list).
auto by_name(rlong (*convert)(const char *), void (*show)()) {
  return [convert, show](const char *word, int *pstatus) {
    // A zero result is the only failure signal, so a converter must never give 0 for a valid word.
    rlong v = convert(word);
    if (!v) {
      *pstatus = ScanError;
      if (show) show();
    }
    return v;
  };
}

// A conversion by one of the word tables above (case ignored, whole word).
template <size_t N>
auto by_table(const Word (&table)[N], void (*show)()) {
  // The table is captured by reference, which needs it to outlive the lambda; the file-level
  // arrays do. The word is copied into a bounded IO_len buffer before it is compared whole against
  // each entry.
  return [&table, show](const char *word, int *pstatus) -> rlong {
    char lower[IO_len];
    CopyLine(word, lower, sizeof lower, -1);
    for (const Word &w : table)
      if (std::strcmp(lower, w.text) == 0) return w.value;
    *pstatus = ScanError;
    // The valid words are shown on every miss, and the status ScanError makes the caller store
    // nothing.
    show();
    return 0;
  };
}

int scan_text(const char *word, char *value, bool empty_ok, int *pstatus) {
  return scan_with(word, pstatus, [&](const char *w) {
    // When empty_ok is false, an empty word is a ScanError. ScanLine allows it, but ScanFlExp and
    // ScanLvExp do not.
    if (!empty_ok && !w[0]) {
      *pstatus = ScanError;
      return false;
    }
    strlib_copy(value, IO_len, w);
    return true;
  });
}

// Reads the parameter words of an option into npar fields of one kind.
// Returns false on a failing scanner (status set).
template <typename T, typename Scan>
bool read_params(char *argv[], int *parg_no, int argc, int sign, T *fields, int npar, Scan scan,
                 int *pstatus) {
  // Each value first advances *parg_no, so on return it points at the last word read. For example,
  // with npar 2 and the words "5 =", the first field takes 5 with I = sign and the second is kept
  // unchanged.
  for (int k = 0; k < npar; ++k) {
    ++*parg_no;
    int stored = scan(word_at(argv, argc, *parg_no), fields[k], pstatus);
    // The loop stops at the first failure, leaving *parg_no on the failing word so ReadOptions can
    // quote it.
    if (*pstatus != Success) return false;
    if (stored) fields[k].I = sign;
  }
  return true;
}

// These adapters give every scanner one shape (word, field, status) for read_params, and each one
// writes only the field's V.
auto scan_long_field = [](const char *w, IO_long &f, int *ps) { return ScanLong(w, &f.V, ps); };
auto scan_float_field = [](const char *w, IO_float &f, int *ps) { return ScanFloat(w, &f.V, ps); };
auto scan_flexp_field = [](const char *w, IO_flexp &f, int *ps) { return ScanFlExp(w, f.V, ps); };
auto scan_lvexp_field = [](const char *w, IO_lvexp &f, int *ps) { return ScanLvExp(w, f.V, ps); };
auto scan_line_field = [](const char *w, IO_line &f, int *ps) { return ScanLine(w, f.V, ps); };
auto scan_mode_field = [](const char *w, IO_long &f, int *ps) { return ScanMode(w, &f.V, ps); };
auto scan_sys_field = [](const char *w, IO_long &f, int *ps) { return ScanSys(w, &f.V, ps); };
auto scan_pro_field = [](const char *w, IO_long &f, int *ps) { return ScanPro(w, &f.V, ps); };
auto scan_axis_field = [](const char *w, IO_long &f, int *ps) { return ScanAxis(w, &f.V, ps); };
// Program-defined text slots accept an empty word.
auto scan_any_text = [](const char *w, auto &f, int *ps) { return ScanLine(w, f.V, ps); };

// "type" and "cmpr": a name of the data-file library, no list shown.
auto scan_type_field = [](const char *w, IO_long &f, int *ps) {
  // An unknown name gives 0 and a ScanError. No list is printed here, because ReadOptions later
  // adds the list of accepted words through WordListNote.
  return scan_converted(w, &f.V, ps, by_name(ryl_string2datatype, nullptr));
};
auto scan_cmpr_field = [](const char *w, IO_long &f, int *ps) {
  return scan_converted(w, &f.V, ps, by_name(ryl_string2compression, nullptr));
};

// FindOption treats this word like "+h", and ViloAnsweredRequest recognizes it afterwards.
const char *const kHelpRequest = "--help";
const char *const kVersionRequest = "--version";

// Appends a word to a list "a, b, c".
void add_word(std::string &list, const char *word) {
  if (!list.empty()) list += ", ";
  list += word;
}

// The words a word option accepts, in the order its scanner tries them.
template <size_t N>
std::string words_of(const Word (&table)[N]) {
  std::string list;
  for (const Word &w : table) add_word(list, w.text);
  return list;
}

// The data types an output can be written in: those with a machine type.
std::string data_type_words() {
  std::string list;
  // Only the types strictly between InValidDType and EndDType that have a machine type are listed,
  // since the others cannot be written.
  for (int t = InValidDType + 1; t < EndDType; ++t)
    if (ryl_datatype2machinetype(t) != MInvalid)
      add_word(list, ryl_datatype2string(t));
  return list;
}

std::string compression_words() {
  std::string list;
  // The loop ends when the library names a compression "Invalid", so the list follows the
  // library's own range.
  for (int c = InValidCompression + 1; std::strcmp(ryl_compression2string(c), "Invalid"); ++c)
    add_word(list, ryl_compression2string(c));
  return list;
}

std::string projection_words() {
  std::string list;
  for (rlong p : {IO_ProVilo, IO_ProWaxs}) add_word(list, protostr(p));
  return list;
}

std::string axis_words() {
  std::string list;
  for (rlong a : {IO_AxisTypeDistance, IO_AxisTypeAngle, IO_AxisTypeNumerator})
    add_word(list, axistostr(a));
  return list;
}

void set_flag(IO_long &field, int sign) {
  // A "+" gives V = 1 and I = +1, while a "-" gives V = 0 and I = -1. No word is read.
  field.V = sign > 0 ? 1 : 0;
  field.I = sign;
}

}  // namespace

// ---- scanners ---------------------------------------------------------------

int ScanLong(const char *word, rlong *pvalue, int *pstatus) {
  // The word is evaluated as an integer expression by longexpr, not only parsed as a plain number.
  return scan_converted(word, pvalue, pstatus, longexpr);
}

int ScanFloat(const char *word, float *pvalue, int *pstatus) {
  return scan_converted(word, pvalue, pstatus, floatexpr);
}

int ScanFlExp(const char *word, char *value, int *pstatus) {
  return scan_text(word, value, false, pstatus);
}

int ScanLvExp(const char *word, char *value, int *pstatus) {
  return scan_text(word, value, false, pstatus);
}

int ScanLine(const char *word, char *value, int *pstatus) {
  return scan_text(word, value, true, pstatus);
}

int ScanMode(const char *word, rlong *pvalue, int *pstatus) {
  // The mode table is used, so an unknown mode prints ShowModes before it fails.
  return scan_converted(word, pvalue, pstatus, by_table(kModes, ShowModes));
}

int ScanSys(const char *word, rlong *pvalue, int *pstatus) {
  return scan_converted(word, pvalue, pstatus, by_table(kSystems, ShowSys));
}

int ScanPro(const char *word, rlong *pvalue, int *pstatus) {
  // Here by_name fails on IO_NoPro, because its check treats a zero result as unknown.
  return scan_converted(word, pvalue, pstatus, by_name(strtopro, ShowPro));
}

int ScanAxis(const char *word, rlong *pvalue, int *pstatus) {
  return scan_converted(word, pvalue, pstatus, by_name(strtoaxis, ShowAxis));
}

// ---- word conversions -------------------------------------------------------

rlong strtopro(const char *word) {
  if (!word) return IO_NoPro;
  // The count includes the terminating null, so only the whole word matches and not a word that
  // merely begins with "Vilo".
  if (strlib_ncasecmp(word, "Vilo", 5) == 0) return IO_ProVilo;
  if (strlib_ncasecmp(word, "Waxs", 5) == 0) return IO_ProWaxs;
  return IO_NoPro;
}

const char *protostr(rlong pro) {
  switch (pro) {
    case IO_ProVilo: return "Vilo";
    case IO_ProWaxs: return "Waxs";
    default: return "<unknown>";
  }
}

rlong strtoaxis(const char *word) {
  if (!word) return IO_NoAxisType;
  if (strlib_ncasecmp(word, "Distance", 9) == 0) return IO_AxisTypeDistance;
  if (strlib_ncasecmp(word, "Angle", 6) == 0) return IO_AxisTypeAngle;
  if (strlib_ncasecmp(word, "Numerator", 10) == 0) return IO_AxisTypeNumerator;
  return IO_NoAxisType;
}

const char *axistostr(rlong axis) {
  switch (axis) {
    case IO_AxisTypeDistance: return "Distance";
    case IO_AxisTypeAngle: return "Angle";
    case IO_AxisTypeNumerator: return "Numerator";
    default: return "<unknown>";
  }
}

const char *reftostr(rlong rsys) {
  static const char *const kNames[] = {"Array", "Image",  "Center",  "Region",
                                       "Real",  "Normal", "Tangens", "Vilo"};
  // The names are indexed by rsys - 1 in the order IO_Array to IO_Vilo. Any value outside that
  // range gives "<unknown>".
  if (rsys >= IO_Array && rsys <= IO_Vilo) return kNames[rsys - 1];
  return "<unknown>";
}

// ---- file numbers after a name ----------------------------------------------

int scan_for_filenumber(IO_long *pnumber, const char *name, int parno, int opt_onoff,
                        int *pstatus) {
  *pstatus = Success;
  char item[IO_len];
  // Parameter parno of the name is missing, which ends the scan with Success and no value.
  if (!filename_parameter(item, sizeof item, name, parno)) return 0;
  if (!item[0]) return 1;
  pnumber->I = opt_onoff;
  double value = doubleexpr(item, pstatus);
  if (*pstatus != Success) {
    SetViloErrorMessage(item);
    return 0;
  }
  // A file number is a 32-bit integer. A value beyond that range (or not a
  // number at all) has no integer to round to, and converting it would be
  // undefined, so it fails like an integer expression that overflows.
  double rounded = std::floor(value + 0.5);
  // The test is written as a negation so that a NaN, which fails every comparison, is rejected
  // too. For example, 2.5 rounds to 3 and -2.5 rounds to -2.
  if (!(rounded >= std::numeric_limits<rlong>::min() &&
        rounded <= std::numeric_limits<rlong>::max())) {
    *pstatus = errval2status(NumIntegerOverflow);
    SetViloErrorMessage(item);
    return 0;
  }
  pnumber->V = static_cast<rlong>(rounded);
  return 1;
}

void extract_filenumbers(ImgBlk *pib, IO_line *pName, int opt_onoff, int *pstatus) {
  *pstatus = Success;
  // The name was not given, so there are no numbers to take from it.
  if (!pName->I) return;
  char name[IO_len];
  // Parameter 0 is the name itself. A name with a pattern stands for a file series, so its numbers
  // go to FFirst/FLast/FInc; otherwise they go to First/Last/Inc.
  bool series = filename_parameter(name, sizeof name, pName->V, 0) && filename_has_pattern(name);
  IO_long *numbers[3];
  if (series) {
    numbers[0] = &pib->FFirst;
    numbers[1] = &pib->FLast;
    numbers[2] = &pib->FInc;
  } else {
    numbers[0] = &pib->First;
    numbers[1] = &pib->Last;
    numbers[2] = &pib->Inc;
  }
  for (int k = 0; k < 3; ++k) {
    // Parameters 1 to 3 are read in order. The first missing one, or the first failing one, ends
    // the scan and leaves the later numbers untouched.
    if (!scan_for_filenumber(numbers[k], pName->V, k + 1, opt_onoff, pstatus)) return;
  }
}

// ---- options ----------------------------------------------------------------

void GetOption(const char *name, const OptDsc table[], int *popt_no, int *pstatus) {
  // Element 0 holds the table length in npar. Entries from 1 to length - 1 are searched, entries
  // with an empty code are skipped, and the first match wins. When nothing matches, *popt_no stays
  // unchanged.
  int last = table[0].npar;
  for (int i = 1; i < last; ++i) {
    if (table[i].code[0] && std::strcmp(table[i].code, name) == 0) {
      *popt_no = i;
      *pstatus = Success;
      return;
    }
  }
  *pstatus = NoOption;
}

// A return of 0 means the next word is not an option and is left unconsumed. A return of 1 means
// the word was consumed, and *pstatus tells whether it named an option.
int FindOption(char *argv[], int *parg_no, CmdBlk *pcb, int *pblk_no, int *popt_no, int *popt_onoff,
               int *pstatus) {
  *pblk_no = -2;
  *popt_no = 0;
  *popt_onoff = 0;
  *pstatus = Success;

  char word[IO_len];
  CopyLine(word_at(argv, pcb->argc, *parg_no + 1), word, sizeof word, -1);
  int sign;
  if (word[0] == '-') sign = -1;
  else if (word[0] == '+') sign = +1;
  else return 0;
  // With RejectNum set, "-5" or "+3" is taken as a positional number instead of an option.
  if (pcb->RejectNum && word[1] >= '0' && word[1] <= '9') return 0;

  ++*parg_no;
  *popt_onoff = sign;
  // The usual spelling of "+h".
  if (std::strcmp(word, kHelpRequest) == 0) {
    *pblk_no = -1;
    *popt_no = NHelp;
    *popt_onoff = +1;
    *pstatus = Success;
    return 1;
  }
  *pstatus = ScanError;

  // For example, "+i2mod" gives block 2 and name "mod", "-oname" gives block 0, and "-shift" gives
  // the command block, -1.
  const char *name = word + 1;
  int blk = -1;
  if (name[0] == 'i') {
    // Only "i1" to "i9" name input blocks. Any other character after "i" is a ScanError on the
    // option word.
    if (name[1] < '1' || name[1] > '9') return 1;
    blk = name[1] - '0';
    name += 2;
  } else if (name[0] == 'o') {
    // "o" options need at least one image block, because block 0 is the output.
    if (pcb->ImgBlkLen <= 0) return 1;
    blk = 0;
    name += 1;
  }
  // A bare "-", "-o" or "-i3" consumes its word but names no option.
  if (!name[0]) return 1;
  *pblk_no = blk;
  *pstatus = NoOption;
  if (blk >= 0) GetOption(name, pcb->io.data(), popt_no, pstatus);
  else GetOption(name, pcb->co.data(), popt_no, pstatus);
  return 1;
}

void DoOption(char *argv[], int *parg_no, int blk_no, int opt_no, int opt_onoff, CmdBlk *pcb,
              ImgBlk ib[], int ib_len, int *pstatus) {
  *pstatus = Success;
  if (pcb->TestBit)
    std::printf("blk_no = %d, opt_no = %d, opt_onoff = %d\n", blk_no, opt_no, opt_onoff);
  // Any block number at or beyond ib_len is reported as NoOption, as if the option did not exist.
  if (blk_no >= 0 && blk_no < ib_len) {
    DoImgOption(argv, parg_no, opt_no, opt_onoff, pcb, &ib[blk_no], pstatus);
  } else if (blk_no == -1) {
    DoCmdOption(argv, parg_no, opt_no, opt_onoff, pcb, pstatus);
  } else {
    *pstatus = NoOption;
  }
}

void DoCmdOption(char *argv[], int *parg_no, int opt_no, int opt_onoff, CmdBlk *pcb, int *pstatus) {
  *pstatus = Success;
  const int argc = pcb->argc;
  const int s = opt_onoff;
  switch (opt_no) {
    // Each "+" raises the test level by one, and any "-" resets it to 0.
    case NTest: pcb->TestBit = s > 0 ? pcb->TestBit + 1 : 0; break;
    case NHelp:
      set_flag(pcb->Help, s);
      if (pcb->HelpPrinter)
        pcb->HelpPrinter(pcb);
      else
        ShowUsage(pcb);
      *pstatus = StoppedAfterHelp;
      return;
    case NPrompt: set_flag(pcb->Prompt, s); break;
    case NShift:
      // Only elements 1 and 2 are read; element 0 keeps the axis count text.
      read_params(argv, parg_no, argc, s, &pcb->Shift[1], 2, scan_flexp_field, pstatus);
      break;
    case NRSys:
      // The user system follows the reference system unless given itself.
      if (read_params(argv, parg_no, argc, s, &pcb->RSys, 1, scan_sys_field, pstatus) &&
          !pcb->USys.I)
        pcb->USys.V = pcb->RSys.V;
      break;
    case NUSys: read_params(argv, parg_no, argc, s, &pcb->USys, 1, scan_sys_field, pstatus); break;
    case NGeneralBlock: set_flag(pcb->GeneralBlock, s); break;
    case NPassHeader: set_flag(pcb->PassHeader, s); break;
    case NCreateVariance: set_flag(pcb->CreateVariance, s); break;
    case NAntiAliased: set_flag(pcb->AntiAliased, s); break;
    case NVarianceWeight: set_flag(pcb->VarianceWeight, s); break;
    case NOutputDataType:
      read_params(argv, parg_no, argc, s, &pcb->OutputDataType, 1, scan_type_field, pstatus);
      break;
    case NOutputCompression:
      read_params(argv, parg_no, argc, s, &pcb->OutputCompression, 1, scan_cmpr_field, pstatus);
      break;
    case NOutputDataValueOffset:
      read_params(argv, parg_no, argc, s, &pcb->OutputDataValueOffset, 1, scan_long_field, pstatus);
      break;
    case NBslInputByteOrder:
      read_params(argv, parg_no, argc, s, &pcb->BslInputByteOrder, 1, scan_long_field, pstatus);
      break;
    case NAdd: read_params(argv, parg_no, argc, s, &pcb->Add, 1, scan_long_field, pstatus); break;
    case NIPMin:
      if (read_params(argv, parg_no, argc, s, &pcb->IPMin, 1, scan_float_field, pstatus))
        Ipolmin(pcb->IPMin.V);
      break;
    case NMaxLineWidth:
      read_params(argv, parg_no, argc, s, &pcb->MaxLineWidth, 1, scan_long_field, pstatus);
      break;
    case NMinHeaderSize:
      read_params(argv, parg_no, argc, s, &pcb->MinHeaderSize, 1, scan_long_field, pstatus);
      break;
    case NCommonOrientation:
      pcb->CommonOrientation.I = s;  // the value is left to the image loop
      break;
    case NBeam:
      // V takes the sign itself, so it is -1 or +1 and not a 0/1 flag.
      pcb->Beam.V = s;
      pcb->Beam.I = s;
      break;
    default:
      // The program-defined slots lie in consecutive ranges from NArgFst to NCmdLast, and each
      // range is indexed from its first number.
      if (opt_no >= NArgFst && opt_no < NFlexpFst) {
        read_params(argv, parg_no, argc, s, &pcb->Arg[opt_no - NArgFst], 1, scan_float_field,
                    pstatus);
      } else if (opt_no >= NFlexpFst && opt_no < NNumFst) {
        read_params(argv, parg_no, argc, s, &pcb->Flexp[opt_no - NFlexpFst], 1, scan_any_text,
                    pstatus);
      } else if (opt_no >= NNumFst && opt_no < NLvexpFst) {
        read_params(argv, parg_no, argc, s, &pcb->Num[opt_no - NNumFst], 1, scan_long_field,
                    pstatus);
      } else if (opt_no >= NLvexpFst && opt_no < NLinFst) {
        read_params(argv, parg_no, argc, s, &pcb->Lvexp[opt_no - NLvexpFst], 1, scan_any_text,
                    pstatus);
      } else if (opt_no >= NLinFst && opt_no < NFlgFst) {
        read_params(argv, parg_no, argc, s, &pcb->Lin[opt_no - NLinFst], 1, scan_any_text, pstatus);
      } else if (opt_no >= NFlgFst && opt_no < NCmdLast) {
        // A flag slot consumes no word.
        set_flag(pcb->Flg[opt_no - NFlgFst], s);
      } else {
        *pstatus = NoOption;
        return;
      }
  }
}

namespace {

// The scanner of the values of an image option: by the field's element
// type, and for a number field by the option's word list.
template <typename T>
bool read_attribute_values(char *argv[], int *parg_no, int argc, int sign, std::span<T> values,
                           int ptyp, int *pstatus) {
  // For IO_long fields, ptyp chooses the word list. Flags read no word and set only the first
  // element.
  T *first = values.data();
  const int n = static_cast<int>(values.size());
  if constexpr (std::is_same_v<T, IO_long>) {
    switch (ptyp) {
      case IO_tpflag: set_flag(*first, sign); return true;
      case IO_tpmode:
        return read_params(argv, parg_no, argc, sign, first, n, scan_mode_field, pstatus);
      case IO_tppro:
        return read_params(argv, parg_no, argc, sign, first, n, scan_pro_field, pstatus);
      case IO_tpaxis:
        return read_params(argv, parg_no, argc, sign, first, n, scan_axis_field, pstatus);
      // Every other ptyp, plain integers included, is read as an integer expression.
      default: return read_params(argv, parg_no, argc, sign, first, n, scan_long_field, pstatus);
    }
  } else if constexpr (std::is_same_v<T, IO_line>) {
    return read_params(argv, parg_no, argc, sign, first, n, scan_line_field, pstatus);
  } else if constexpr (std::is_same_v<T, IO_flexp>) {
    return read_params(argv, parg_no, argc, sign, first, n, scan_flexp_field, pstatus);
  } else {
    return read_params(argv, parg_no, argc, sign, first, n, scan_lvexp_field, pstatus);
  }
}

}  // namespace

void DoImgOption(char *argv[], int *parg_no, int opt_no, int opt_onoff, CmdBlk *pcb, ImgBlk *pib,
                 int *pstatus) {
  *pstatus = Success;
  // A number with no attribute row is reported as NoOption.
  const vilo_option_detail::ImgAttr *a = vilo_option_detail::image_attribute(opt_no);
  if (!a) {
    *pstatus = NoOption;
    return;
  }
  bool read = false;
  vilo_option_detail::with_attribute(*pib, *a, [&](auto, auto values) {
    // values covers just the elements that the option sets, so element 0 of a per-axis array is
    // never overwritten.
    read = read_attribute_values(argv, parg_no, pcb->argc, opt_onoff, values, a->ptyp, pstatus);
  });
  // The numbers after a file name go to the first, last and increment of
  // the file series or of the images.
  if (read && opt_no == NName) extract_filenumbers(pib, &pib->Name, opt_onoff, pstatus);
}

// This builds the hint for a bad or missing value of an option that takes a word from a list. For
// example, "+i2mod" with "x" gives: +i2mod: "x" is not an open mode; +i2mod accepts: n+fp, n+ip,
// n, ... (case ignored). Any other option gives the empty text.
std::string WordListNote(int blk_no, int opt_no, int opt_onoff, const char *word) {
  struct Kind {
    bool image;
    int opt_no;
    const char *code, *what;
    std::string (*words)();
  };
  static const Kind kKinds[] = {
      {false, NOutputDataType, "type", "a data type", data_type_words},
      {false, NOutputCompression, "cmpr", "a compression", compression_words},
      {false, NRSys, "rsys", "a reference system",
       [] { return words_of(kSystems); }},
      {false, NUSys, "usys", "a reference system",
       [] { return words_of(kSystems); }},
      {true, NOpenMode, "mod", "an open mode", [] { return words_of(kModes); }},
      {true, NProjection, "pro", "a projection type", projection_words},
      {true, NAxisType, "axis", "an axis type", axis_words},
  };
  for (const Kind &k : kKinds) {
    // A row matches only for the same option number and the same kind of block, since command and
    // image option numbers can overlap.
    if (k.opt_no != opt_no || k.image != (blk_no >= 0)) continue;
    std::string option = opt_onoff > 0 ? "+" : "-";
    if (blk_no == 0) option += 'o';
    else if (blk_no > 0) option.append(1, 'i').append(std::to_string(blk_no));
    option += k.code;
    std::string note = option + ": ";
    if (word) note.append(1, '"').append(word).append("\" is not ").append(k.what);
    else note += "a word is missing";
    return note.append("; ").append(option).append(" accepts: ").append(k.words()).append(
        " (case ignored)");
  }
  return "";
}

int ViloAnsweredRequest(const CmdBlk *pcb, int status) {
  // This is true only when help stopped the reading on "--help" or "--version" itself. It is false
  // for "+h" or any other word, and false before ReadOptions has stored argv and parg_no.
  if (status != StoppedAfterHelp || !pcb || !pcb->argv || !pcb->parg_no) return 0;
  const char *word = word_at(pcb->argv, pcb->argc, *pcb->parg_no);
  return word && (std::strcmp(word, kHelpRequest) == 0 || std::strcmp(word, kVersionRequest) == 0);
}

void ReadOptions(char *argv[], int *parg_no, CmdBlk *pcb, ImgBlk ib[], int *pstatus) {
  if (pcb->TestBit) std::printf(" %s \n", "ReadOptions");
  // The program name, argc, argv and parg_no are filled in only when unset, so values the caller
  // set before this call stay as they are.
  if (!pcb->MainName && argv) pcb->MainName = argv[0];
  if (pcb->argc == 0 && argv)
    while (argv[pcb->argc]) ++pcb->argc;
  if (!pcb->argv) pcb->argv = argv;
  if (!pcb->parg_no) pcb->parg_no = parg_no;
  SetViloError(kModule, "ReadOptions", nullptr);
  *pstatus = Success;

  // The history is started before the loop and written once every option has been read.
  ryl_history_new(ViloHistoryKey);

  bool failed_at_option_word = false;
  int failed_blk_no = -2, failed_opt_no = 0, failed_onoff = 0;
  for (;;) {
    int blk_no, opt_no, opt_onoff;
    if (!FindOption(argv, parg_no, pcb, &blk_no, &opt_no, &opt_onoff, pstatus)) {
      // The program's name and every consumed word go into the history.
      char name[IO_len];
      // The history records only the part of the program name after its last "/".
      RightFR(argv[0], "/", name, sizeof name);
      ryl_history_argv(ViloHistoryKey, name);
      // Words up to *parg_no have been consumed as options and their values; the positional
      // arguments after them are not recorded here.
      for (int i = 1; i <= *parg_no && i < pcb->argc; ++i)
        ryl_history_argv(ViloHistoryKey, argv[i]);
      if (pcb->TestBit) {
        std::printf("List :");
        for (int i = 1; i < pcb->argc; ++i) std::printf(" %s", argv[i]);
        std::printf("\n");
        PrintOptions("CommandOptions", pcb->co.data(), static_cast<int>(pcb->co.size()));
        PrintOptions("ImageOptions", pcb->io.data(), static_cast<int>(pcb->io.size()));
        PrintBlocks(pcb, ib);
      }
      *pstatus = Success;
      break;
    }
    const char *option_word = word_at(argv, pcb->argc, *parg_no);
    // "--version" is checked before the status, because FindOption reports it as an unknown name
    // "-version".
    if (option_word && std::strcmp(option_word, kVersionRequest) == 0) {
      ShowVersion(pcb);
      *pstatus = StoppedAfterHelp;
      break;
    }
    // A word that names no option (or a block the program lacks) fails as
    // the word itself; any other failure is one of the option's values.
    failed_at_option_word = *pstatus != Success;
    if (*pstatus == Success)
      DoOption(argv, parg_no, blk_no, opt_no, opt_onoff, pcb, ib, pcb->ImgBlkLen, pstatus);
    if (*pstatus == NoOption) failed_at_option_word = true;
    if (*pstatus != Success) {
      failed_blk_no = blk_no;
      failed_opt_no = opt_no;
      failed_onoff = opt_onoff;
      break;
    }
  }

  if (*pstatus != Success) {
    if (*pstatus != StoppedAfterHelp) {
      char msg[3 * IO_len];
      // The message quotes the failing word and the word before it, or the last word when reading
      // ran past the end.
      int last = *parg_no;
      if (last >= pcb->argc) std::snprintf(msg, sizeof msg, "    %s ... ", argv[pcb->argc - 1]);
      else if (last >= 1)
        std::snprintf(msg, sizeof msg, "    %s %s ... ", argv[last - 1], argv[last]);
      else msg[0] = '\0';
      if (msg[0]) SetViloErrorMessage(msg);
      // The tables are still there to tell what would have been right.
      const char *word = word_at(argv, pcb->argc, last);
      // An unknown option gets a hint about options, and a bad or missing list word gets the list
      // of accepted words. Any other failure gets no note.
      const std::string note =
          failed_at_option_word
              ? UnknownOptionNote(word, pcb)
              : (*pstatus == ScanError || *pstatus == ScanEmpty)
                    ? WordListNote(failed_blk_no, failed_opt_no, failed_onoff, word)
                    : std::string();
      if (!note.empty()) SetViloErrorNote(note.c_str());
    }
    // The command option table is released only on failure or after help or version.
    pcb->co.clear();
    pcb->co.shrink_to_fit();
  }
  // The image option table is released in every case, so it cannot be used after this call.
  pcb->io.clear();
  pcb->io.shrink_to_fit();
}
