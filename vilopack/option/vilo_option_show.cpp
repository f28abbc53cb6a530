// Listings of the option module's own tables and blocks: the option tables,
// the word lists the parser shows for a value it cannot read, the version
// line, and the debug listings of the blocks. The long help, which lists
// every module of the framework, is the help module's (vilopack/help).
#include <cstddef>
#include <cstdio>
#include <string>

#include "rylpack/rylio/rylio.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/option/vilo_option_attributes.h"

namespace {

// Prints "<prefix><name>.V", blanks up to the alignment column (at least
// one), "= " and nothing else; the caller prints the value.
void field_head(const char *prefix, const char *name, int width) {
  // The ".V" counts towards the width, so names line up by their whole head. With width 24,
  // "Prompt.V" (8 characters) gets 16 blanks, and "OutputDataValueOffset.V" (23) gets the minimum
  // of one.
  std::string head = std::string(name) + ".V";
  int pad = width - static_cast<int>(head.size());
  // A head as long as the width or longer still keeps one blank before "=", so a long name pushes
  // its value right instead of touching it.
  if (pad < 1) pad = 1;
  std::printf("%s%s%*s= ", prefix, head.c_str(), pad, "");
}

// The value of an image block field for the listing. The open mode is a
// set of bits and is listed in hexadecimal.
void print_value(const vilo_option_detail::ImgAttr &a, const IO_long &f) {
  // The # flag adds "0x" to a nonzero value, as in the listed "0x8"; a zero mode prints as plain
  // "0".
  if (a.opt_no == NOpenMode)
    std::printf("%#lx\n", static_cast<unsigned long>(static_cast<rulong>(f.V)));
  else
    std::printf(RLONG_FMT "\n", f.V);
}
template <typename T>
void print_value(const vilo_option_detail::ImgAttr &, const T &f) {
  // Every other field type reaches this overload, and its V goes to %s, so V must be a C string.
  std::printf("%s\n", f.V);
}

}  // namespace

const char *option_type2letter(int ptyp) {
  static const char *const kLetters[] = {"+", "s", "d", "D", "f", "F", "M", "R", "P", "A"};
  // The table is indexed by ptyp - 1, so ptyp 1 maps to "+" and 10 to "A". Values outside the
  // IO_tpflag..IO_tpaxis range, such as 0, give "?" instead of reading past the array.
  if (ptyp >= IO_tpflag && ptyp <= IO_tpaxis) return kLetters[ptyp - 1];
  return "?";
}

void ShowUsage(const CmdBlk *pcb) {
  // Each null text of the block prints as an empty string, so both lines keep their form when the
  // program set no version, name or help.
  std::printf("\nMain    : %s\n", pcb->MainVersion ? pcb->MainVersion : "");
  std::printf("Usage   : %s %s\n", pcb->MainName ? pcb->MainName : "",
              pcb->MainHelp ? pcb->MainHelp : "");
}

void ShowVersion(const CmdBlk *pcb) {
  std::printf("%s (framework %s, data-file library %s)\n", pcb->MainVersion ? pcb->MainVersion : "",
              vilo_libversion(), ryl_libversion());
}

void ShowOptions(const char *prefix, const OptDsc table[]) {
  // Entry 0 is a header whose npar holds the end of the table, so only entries 1 through npar - 1
  // are listed.
  int last = table[0].npar;
  int printed = 0;
  for (int i = 1; i < last; ++i) {
    const OptDsc &e = table[i];
    // An empty code is a free slot and a code starting with '#' is hidden; neither is listed or
    // counted towards the four per line.
    if (!e.code[0] || e.code[0] == '#') continue;
    // The counter grows only for listed entries, so a line break comes before the 1st, 5th, 9th
    // listed option. A table with no listed entry prints only the final newline.
    if (printed % 4 == 0) std::printf(" \n ");
    std::string name = std::string(prefix) + e.code;
    // %10s right-aligns prefix and code, and "% 1d" puts a blank where a sign would go, so npar 0
    // reads "[ 0, +]".
    std::printf("%10s [% 1d, %s]", name.c_str(), e.npar, option_type2letter(e.ptyp));
    ++printed;
  }
  std::printf("\n");
}

void ShowDataTypes() {
  std::printf("\n%s\n", "Conversion of file data types to internal data types");
  ryl_showdatatypes(0);
}

void ShowModes() {
  std::printf("Use -o%s with one of the following modes : \n", "mod");
  std::printf(" %8s, %8s, %8s\n %8s, %8s, %8s\n %8s, %8s, %8s\n", "n+fp", "n+ip", "n", "o+fp",
              "o+ip", "o", "a+fp", "a+ip", "a");
}

void ShowSys() {
  std::printf("\n");
  std::printf("Use -%s and -%s with one of the following reference systems : \n", "rsys", "usys");
  std::printf(" %8s, %8s, %8s, %8s, %8s, %8s, %8s, %8s\n", "array", "image", "center", "region",
              "real", "normal", "tangens", "vilo");
}

void ShowPro() {
  std::printf("\n");
  std::printf("Use -%s with one of the following projection types : \n", "pro");
  std::printf(" %8s, %8s\n", "Vilo", "Waxs");
}

void ShowAxis() {
  std::printf("\n");
  std::printf("Use -%s with one of the following axis types : \n", "axis");
  std::printf(" %8s, %8s, %8s\n", "Distance", "Angle", "Numerator");
}


void PrintCommandBlock(const CmdBlk *pcb) {
  const char *p = "CommandBlock.";
  // Width 24 is one more than "OutputDataValueOffset.V", the longest head passed to field_head, so
  // that head gets exactly one blank.
  const int w = 24;
  struct LongField {
    const char *name;
    const IO_long *f;
  } longs[] = {
      {"Help", &pcb->Help},
      {"Prompt", &pcb->Prompt},
      {"RSys", &pcb->RSys},
      {"USys", &pcb->USys},
      {"GeneralBlock", &pcb->GeneralBlock},
      {"PassHeader", &pcb->PassHeader},
      {"CreateVariance", &pcb->CreateVariance},
      {"AntiAliased", &pcb->AntiAliased},
      {"VarianceWeight", &pcb->VarianceWeight},
  };
  for (const auto &l : longs)
    if (l.f->I) {
      field_head(p, l.name, w);
      std::printf(RLONG_FMT "\n", l.f->V);
    }
  if (pcb->OutputDataType.I) {
    field_head(p, "OutputDataType", w);
    // Data type and compression are stored as numbers and listed by the names the data-file
    // library gives them.
    std::printf("%s\n", ryl_datatype2string(pcb->OutputDataType.V));
  }
  if (pcb->OutputDataValueOffset.I) {
    field_head(p, "OutputDataValueOffset", w);
    std::printf(RLONG_FMT "\n", pcb->OutputDataValueOffset.V);
  }
  if (pcb->OutputCompression.I) {
    field_head(p, "OutputCompression", w);
    std::printf("%s\n", ryl_compression2string(pcb->OutputCompression.V));
  }
  struct LongField more[] = {
      {"BslInputByteOrder", &pcb->BslInputByteOrder},
      {"MaxLineWidth", &pcb->MaxLineWidth},
      {"MinHeaderSize", &pcb->MinHeaderSize},
      {"CommonOrientation", &pcb->CommonOrientation},
      {"Beam", &pcb->Beam},
      {"Add", &pcb->Add},
  };
  for (const auto &l : more)
    if (l.f->I) {
      field_head(p, l.name, w);
      std::printf(RLONG_FMT "\n", l.f->V);
    }
  if (pcb->IPMin.I) {
    field_head(p, "IPMin", w);
    std::printf("%g\n", pcb->IPMin.V);
  }
  // Only Shift[1] and Shift[2] are listed; index 0 is never printed.
  for (int k = 1; k <= 2; ++k)
    if (pcb->Shift[k].I) {
      char name[32];
      std::snprintf(name, sizeof name, "Shift[%d]", k);
      field_head(p, name, w);
      std::printf("%s\n", pcb->Shift[k].V);
    }
  const char *cb = "CommandBlock";
  // The numbered option arrays bypass field_head and use fixed tabs and blanks, so their "=" need
  // not line up with the named fields above.
  for (int k = 0; k < IO_MaxFloatOpt; ++k)
    if (pcb->Arg[k].I) std::printf("%s.Arg[%d].V\t         = %e\n", cb, k, pcb->Arg[k].V);
  for (int k = 0; k < IO_MaxFlexpOpt; ++k)
    if (pcb->Flexp[k].I) std::printf("%s.Flexp[%d].V          = %s\n", cb, k, pcb->Flexp[k].V);
  for (int k = 0; k < IO_MaxIntOpt; ++k)
    if (pcb->Num[k].I)
      std::printf("%s.Num[%d].V\t         = " RLONG_FMT "\n", cb, k, pcb->Num[k].V);
  for (int k = 0; k < IO_MaxLvexpOpt; ++k)
    if (pcb->Lvexp[k].I) std::printf("%s.Lvexp[%d].V          = %s\n", cb, k, pcb->Lvexp[k].V);
  for (int k = 0; k < IO_MaxLineOpt; ++k)
    if (pcb->Lin[k].I) std::printf("%s.Lin[%d].V\t         = %s\n", cb, k, pcb->Lin[k].V);
  for (int k = 0; k < IO_MaxFlagOpt; ++k)
    if (pcb->Flg[k].I)
      std::printf("%s.Flg[%d].V              = " RLONG_FMT "\n", cb, k, pcb->Flg[k].V);
}

void PrintImageBlock(const ImgBlk *pib) {
  const ImgBlk &b = *pib;
  std::printf("Image Block (blkno = %d)\n", b.blkno);
  char dot[64], blank[64];
  std::snprintf(dot, sizeof dot, "ImageBlock[%d].", b.blkno);
  std::snprintf(blank, sizeof blank, "ImageBlock[%d] ", b.blkno);
  const int w = 12;
  for (const vilo_option_detail::ImgAttr &a : vilo_option_detail::image_attributes()) {
    // Factor, Val and ErrVal have always been listed with a blank, not a
    // dot, after the block number; the listing keeps its form.
    const bool blank_prefix = a.opt_no == NFactor || a.opt_no == NVal || a.opt_no == NErrVal;
    const char *prefix = blank_prefix ? blank : dot;
    // with_attribute hands the lambda the attribute's whole set of fields (all) and the entries to
    // walk (values). A set of one is listed by its bare name, a larger set by name and index.
    vilo_option_detail::with_attribute(b, a, [&](auto all, auto values) {
      for (std::size_t k = 0; k < values.size(); ++k) {
        const auto &f = values[k];
        if (!f.I) continue;
        char item[32];
        // item holds 32 characters; snprintf cuts a longer name short rather than writing past the
        // buffer.
        if (all.size() == 1) std::snprintf(item, sizeof item, "%s", a.name);
        else std::snprintf(item, sizeof item, "%s[%zu]", a.name, k + 1);
        field_head(prefix, item, w);
        print_value(a, f);
      }
    });
  }
}

void PrintBlocks(const CmdBlk *pcb, const ImgBlk ib[]) {
  PrintCommandBlock(pcb);
  // ib must hold at least ImgBlkLen entries. Image blocks follow the command block in index order.
  for (int i = 0; i < pcb->ImgBlkLen; ++i) PrintImageBlock(&ib[i]);
}

void PrintOptions(const char *name, const OptDsc table[], int length) {
  std::printf("%20s\t\t    code      ptyp\t   npar      poff\n", name);
  // Unlike ShowOptions, this starts at entry 0, so the header row is listed too, and it stops
  // before entry length - 1.
  for (int i = 0; i < length - 1; ++i)
    if (table[i].code[0])
      std::printf("%20s[% 4d] %9s %9d % 9d\n", name, i, table[i].code, table[i].ptyp,
                  table[i].npar);
}

void show_arg_no(const char *routine, const CmdBlk *pcb) {
  // A null parg_no is reported as arg_no 0.
  std::printf(" %s: argc = %d, arg_no = %d\n", routine, pcb->argc,
              pcb->parg_no ? *pcb->parg_no : 0);
}
