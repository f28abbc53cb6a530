/*
 * Lets a program declare its own command options in free slots of the command option table, and
 * read or set their values by name. Six slot ranges, one per type, map a slot to its type and to
 * an index in the matching value array of CmdBlk (Arg, Flexp, Num, Lvexp, Lin or Flg). Every
 * reader and updater takes the same path: search_command_option finds the slot, slot_value gives
 * the type and index, and the array is read or written. option_define has to run before a name can
 * be found, because a slot with an empty code never matches. Expression options keep their text,
 * which is evaluated on each read with the image blocks and numbers passed in.
 */
#include "vilopack/parameter/vilo_parameter.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"
#include "vilopack/input/vilo_input.h"
#include "vilopack/replacekey/vilo_replacekey.h"

namespace {

// Module name that every reader passes to SetViloError.
const char *const kModule = "ViloParameter";

// A run of command option slots of one type; slot minus first is the index into that type's value
// array.
struct SlotRange {
  int ptyp;
  int first;  // first slot in the command option table
  int count;
};

// These ranges match the ones InitCommandOptions gives types to, so a free slot found here already
// carries the type this table assigns.
const SlotRange kRanges[] = {
    {IO_tpfloat, NArgFst, IO_MaxFloatOpt}, {IO_tpflexp, NFlexpFst, IO_MaxFlexpOpt},
    {IO_tplong, NNumFst, IO_MaxIntOpt},    {IO_tplvexp, NLvexpFst, IO_MaxLvexpOpt},
    {IO_tpline, NLinFst, IO_MaxLineOpt},   {IO_tpflag, NFlgFst, IO_MaxFlagOpt},
};

// Null for a type that has no program-defined slots, e.g. IO_tprsys or IO_tpmode.
const SlotRange *range_of_type(int ptyp) {
  for (const auto &r : kRanges)
    if (r.ptyp == ptyp) return &r;
  return nullptr;
}

// Null for a fixed slot below the first range, e.g. "test" at slot 1; that slot then gets type 0,
// and the readers report OutOfRange for it.
const SlotRange *range_of_slot(int slot) {
  for (const auto &r : kRanges)
    if (slot >= r.first && slot < r.first + r.count) return &r;
  return nullptr;
}

// Ends the process with exit code -1; when a default text is given, the message shows it after the
// option name.
[[noreturn]] void definition_failed(const char *option, const char *defval) {
  if (defval)
    std::fprintf(stderr, "%s%s: %s\n", "ERROR: Option definition failed: ", option, defval);
  else std::fprintf(stderr, "%s%s\n", "ERROR: Option definition failed: ", option);
  std::exit(-1);
}

// First free slot of the type's range, named after the option.
int new_command_option(CmdBlk *pcb, int ptyp, const char *option) {
  const SlotRange *r = range_of_type(ptyp);
  // Returns 0 for a type without a range, and option_define treats that as a failed definition.
  if (!r) return 0;
  for (int slot = r->first; slot < r->first + r->count; ++slot) {
    OptDsc &e = pcb->co[slot];
    // A slot with a nonempty code is taken; writing the code below is what reserves the slot.
    if (e.code[0]) continue;
    CopyLine(option, e.code, IO_CodeLen, -1);
    e.ptyp = ptyp;
    return slot;
  }
  // 0 when every slot of the range already has a name.
  return 0;
}

// Where the value of a slot lives, typed by its range.
struct SlotValue {
  // ptyp 0 marks a slot that is not program-defined; index is the offset into the value array.
  int ptyp = 0;
  int index = 0;
};

SlotValue slot_value(int slot) {
  const SlotRange *r = range_of_slot(slot);
  if (!r) return {};
  return {r->ptyp, slot - r->first};
}

// Common first steps of the readers: announce, find the slot, check its type.
// Returns the slot's value location or ptyp 0 with the status set.
SlotValue find_for_reading(const char *routine, const char *option, CmdBlk *pcb, int type_a,
                           int type_b, int *pstatus) {
  // A null block fails before the error record is touched.
  if (!pcb) {
    *pstatus = Failed;
    return {};
  }
  // Announces the read before any check can fail, so that the record names the routine and the
  // option for every outcome.
  SetViloError(kModule, routine, option);
  int slot = search_command_option(pcb, option);
  if (!slot) {
    *pstatus = NoOption;
    return {};
  }
  SlotValue v = slot_value(slot);
  // Readers that accept only one type pass it as both type_a and type_b.
  if (v.ptyp != type_a && v.ptyp != type_b) {
    *pstatus = OutOfRange;
    return {};
  }
  return v;
}

}  // namespace

int search_command_option(CmdBlk *pcb, const char *option) {
  // Null or empty names, names starting with '#' and an empty table all give 0.
  if (!pcb || !option || !option[0] || option[0] == '#' || pcb->co.empty()) return 0;
  char name[IO_CodeLen];
  // Copying into a buffer of IO_CodeLen truncates a longer name, so only its leading characters
  // take part in the match.
  strlib_copy(name, IO_CodeLen, option);
  // The header's npar, the index of the end mark, bounds the scan, and the table size caps it too;
  // for the command table that is 122, so slots 1 to 121 are searched.
  int last = pcb->co[0].npar;
  for (int i = 1; i < last && i < static_cast<int>(pcb->co.size()); ++i)
    if (pcb->co[i].code[0] && std::strcmp(pcb->co[i].code, name) == 0) return i;
  return 0;
}

int option_type(const char *option, CmdBlk *pcb) {
  int slot = search_command_option(pcb, option);
  return slot ? pcb->co[slot].ptyp : 0;
}

const char *option_type2string(int ptyp) {
  // Types without a case, such as IO_tppro or IO_tpaxis, give "none".
  switch (ptyp) {
    case IO_tpflag: return "flag";
    case IO_tpline: return "line";
    case IO_tplong: return "long";
    case IO_tplvexp: return "lvexp";
    case IO_tpfloat: return "float";
    case IO_tpflexp: return "flexp";
    case IO_tpmode: return "mode";
    case IO_tprsys: return "rsys";
    default: return "none";
  }
}

void option_define(int ptyp, const char *option, const char *defval, CmdBlk *pcb) {
  if (pcb->TestBit)
    std::printf("option_define: type=%s, default %s.V=%s\n", option_type2string(ptyp),
                option ? option : "", defval ? defval : "");
  // Checked before a slot is taken, so a rejected name never takes a slot.
  if (CheckOptionDuplication(pcb, option)) {
    std::fprintf(stderr, "%s-%s\n", "ERROR: Option duplicated or reserved: ", option);
    std::exit(-1);
  }
  int slot = new_command_option(pcb, ptyp, option);
  if (!slot) definition_failed(option, nullptr);
  // Every declared option gets one parameter word, whatever its type.
  pcb->co[slot].npar = 1;

  // The default never counts as given: the flags stay 0.
  SlotValue v = slot_value(slot);
  int status = Success;
  // Flag, long and float defaults are converted now, so a bad default fails at declaration;
  // expression and line defaults are stored as text and used only when read.
  switch (v.ptyp) {
    case IO_tpflag: pcb->Flg[v.index].V = longexpr(defval, &status); break;
    case IO_tplong: pcb->Num[v.index].V = longexpr(defval, &status); break;
    case IO_tpfloat: pcb->Arg[v.index].V = floatexpr(defval, &status); break;
    case IO_tpline: strlib_copy(pcb->Lin[v.index].V, IO_len, defval); break;
    case IO_tplvexp: strlib_copy(pcb->Lvexp[v.index].V, IO_len, defval); break;
    case IO_tpflexp: strlib_copy(pcb->Flexp[v.index].V, IO_len, defval); break;
    default: status = Failed; break;
  }
  if (status != Success) definition_failed(option, defval ? defval : "");
}

namespace {

// Where a number option of one kind keeps its values: a plain slot holds
// the value itself, an expression slot the text evaluated when it is read.
struct FloatSlots {
  static constexpr const char *kRoutine = "option_float";
  static constexpr int kPlain = IO_tpfloat, kExpression = IO_tpflexp;
  static IO_float *plain(CmdBlk *pcb) { return pcb->Arg; }
  static IO_flexp *expression(CmdBlk *pcb) { return pcb->Flexp; }
  static constexpr auto evaluate = floatkeyvalue;
};

struct LongSlots {
  static constexpr const char *kRoutine = "option_long";
  static constexpr int kPlain = IO_tplong, kExpression = IO_tplvexp;
  static IO_long *plain(CmdBlk *pcb) { return pcb->Num; }
  static IO_lvexp *expression(CmdBlk *pcb) { return pcb->Lvexp; }
  static constexpr auto evaluate = longkeyvalue;
};

// The one reader of number options (option_float, option_long).
template <typename Slots, typename Field>
Field option_number(const char *option, CmdBlk *pcb, ImgBlk ib[], rlong num[], int blkno,
                    int *pstatus) {
  // Value-initialised, so a failed lookup returns value 0 and flag 0.
  Field out{};
  SlotValue v =
      find_for_reading(Slots::kRoutine, option, pcb, Slots::kPlain, Slots::kExpression, pstatus);
  // ptyp 0 means find_for_reading has already set the status.
  if (!v.ptyp) return out;
  if (v.ptyp == Slots::kPlain) {
    // A plain slot is returned as it is stored, value and flag.
    out = Slots::plain(pcb)[v.index];
  } else {
    const auto &slot = Slots::expression(pcb)[v.index];
    // For an expression the flag comes from the slot, and only the value is computed, from the
    // text with the caller's image blocks, numbers and block number.
    out.I = slot.I;
    out.V = Slots::evaluate(slot.V, pcb, ib, num, blkno, pstatus);
    // The status from the evaluator is returned as it is, with the flag already copied into out.
    if (*pstatus != Success) return out;
  }
  if (pcb->TestBit) {
    // Chosen at compile time: long values print with RLONG_FMT and float values as double.
    if constexpr (std::is_integral_v<decltype(out.V)>)
      std::printf("%s: %s.I=%d, %s.V=" RLONG_FMT "\n", Slots::kRoutine, option, out.I, option,
                  out.V);
    else
      std::printf("%s: %s.I=%d, %s.V=%g\n", Slots::kRoutine, option, out.I, option,
                  static_cast<double>(out.V));
  }
  *pstatus = Success;
  return out;
}

}  // namespace

IO_float option_float(const char *option, CmdBlk *pcb, ImgBlk ib[], rlong num[], int blkno,
                      int *pstatus) {
  return option_number<FloatSlots, IO_float>(option, pcb, ib, num, blkno, pstatus);
}

IO_long option_long(const char *option, CmdBlk *pcb, ImgBlk ib[], rlong num[], int blkno,
                    int *pstatus) {
  return option_number<LongSlots, IO_long>(option, pcb, ib, num, blkno, pstatus);
}

IO_line option_line(const char *option, CmdBlk *pcb, ImgBlk ib[], rlong num[], int blkno,
                    int *pstatus) {
  IO_line out;
  // Cleared first, so every failure returns an empty text with flag 0.
  out.V[0] = '\0';
  out.I = 0;
  SlotValue v = find_for_reading("option_line", option, pcb, IO_tpline, IO_tpline, pstatus);
  if (!v.ptyp) return out;
  out.I = pcb->Lin[v.index].I;
  // With num given, linekeyvalue replaces the header keys in the text; without it the stored text
  // is copied.
  if (num) {
    linekeyvalue(out.V, IO_len, pcb->Lin[v.index].V, 0, pcb, ib, num, blkno, pstatus);
    if (*pstatus != Success) return out;
  } else {
    strlib_copy(out.V, IO_len, pcb->Lin[v.index].V);
  }
  if (pcb->TestBit)
    std::printf("option_line: %s.I=%d, %s.V=\"%s\"\n", option, out.I, option, out.V);
  *pstatus = Success;
  return out;
}

IO_long option_flag(const char *option, CmdBlk *pcb, int *pstatus) {
  IO_long out{0, 0};
  SlotValue v = find_for_reading("option_flag", option, pcb, IO_tpflag, IO_tpflag, pstatus);
  if (!v.ptyp) return out;
  // The stored record is copied whole, flag included.
  out = pcb->Flg[v.index];
  if (pcb->TestBit)
    std::printf("option_flag: %s.I=%d, %s.V=" RLONG_FMT "\n", option, out.I, option, out.V);
  *pstatus = Success;
  return out;
}

void *option_parameter_search(const char *option, CmdBlk *pcb, int *pstatus) {
  *pstatus = Success;
  int slot = search_command_option(pcb, option);
  if (!slot) {
    *pstatus = NoOption;
    return nullptr;
  }
  SlotValue v = slot_value(slot);
  // The caller has to cast the pointer by the option's type; fixed slots have type 0 and give
  // NoOption, not a pointer.
  switch (v.ptyp) {
    case IO_tpfloat: return &pcb->Arg[v.index];
    case IO_tpflexp: return &pcb->Flexp[v.index];
    case IO_tplong: return &pcb->Num[v.index];
    case IO_tplvexp: return &pcb->Lvexp[v.index];
    case IO_tpline: return &pcb->Lin[v.index];
    case IO_tpflag: return &pcb->Flg[v.index];
    default: *pstatus = NoOption; return nullptr;
  }
}

void option_parameter_update(const char *Value, int I, const char *option, CmdBlk *pcb,
                             int *pstatus) {
  *pstatus = Success;
  // The test of pcb guards only the trace; search_command_option returns 0 for a null block.
  if (pcb && pcb->TestBit) std::printf("option_parameter_update: option=%s\n", option);
  int slot = search_command_option(pcb, option);
  if (!slot) {
    *pstatus = NoOption;
    return;
  }
  SlotValue v = slot_value(slot);
  switch (v.ptyp) {
    case IO_tpfloat: {
      // Converted before storing, so a value that fails to convert leaves the slot unchanged and
      // returns the conversion's status.
      float f = floatexpr(Value, pstatus);
      if (*pstatus == Success) pcb->Arg[v.index] = {f, I};
      break;
    }
    case IO_tplong:
    case IO_tpflag: {
      rlong n = longexpr(Value, pstatus);
      if (*pstatus != Success) break;
      // Long and flag slots share one branch because both hold an IO_long.
      IO_long &field = v.ptyp == IO_tplong ? pcb->Num[v.index] : pcb->Flg[v.index];
      field = {n, I};
      break;
    }
    case IO_tpflexp:
      // Expression and line texts are stored unconverted, truncated to IO_len, and are checked
      // only when read.
      strlib_copy(pcb->Flexp[v.index].V, IO_len, Value);
      pcb->Flexp[v.index].I = I;
      break;
    case IO_tplvexp:
      strlib_copy(pcb->Lvexp[v.index].V, IO_len, Value);
      pcb->Lvexp[v.index].I = I;
      break;
    case IO_tpline:
      strlib_copy(pcb->Lin[v.index].V, IO_len, Value);
      pcb->Lin[v.index].I = I;
      break;
    default: *pstatus = NoOption; break;
  }
}

void option_flag_update(rlong Value, int I, const char *option, CmdBlk *pcb, int *pstatus) {
  *pstatus = Success;
  if (pcb && pcb->TestBit)
    std::printf("option_flag_update: option=%s V=" RLONG_FMT " I=%d\n", option, Value, I);
  int slot = search_command_option(pcb, option);
  if (!slot) {
    *pstatus = NoOption;
    return;
  }
  SlotValue v = slot_value(slot);
  // Only flag slots accept a number directly; any other type gives OutOfRange and is left
  // unchanged.
  if (v.ptyp != IO_tpflag) {
    *pstatus = OutOfRange;
    return;
  }
  pcb->Flg[v.index] = {Value, I};
}

const char *option_parameter_version() { return "ViloParameter : V0.97 Tessmor 2007-06-17"; }
