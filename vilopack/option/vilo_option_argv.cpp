// Positional arguments: one command-line word or one answer per field.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"
#include "vilopack/input/vilo_input.h"
#include "vilopack/option/vilo_option.h"

namespace {

const char *const kModule = "ViloOption";
const char *const kSkipped = "... skipped";
const char *const kSkipWord = "...";
const char *const kKeepWord = "=";

FILE *answers(const CmdBlk *pcb) { return pcb->infile ? pcb->infile : stdin; }

// A person types the answers: a wrong one is put right at once rather than
// ending the whole dialogue. Answers from a pipe or a file never are asked
// again, so that a scripted dialogue cannot loop on a line it repeats.
bool from_terminal(FILE *in) { return in && isatty(fileno(in)); }

// A failed answer at a terminal: the report the run would have ended with,
// then what happens next. The report clears the error record, so the
// routine announces itself again for whatever comes after.
void ask_again(const char *routine, int status) {
  std::fflush(stdout);
  ReportViloStatus(status, 0);
  std::fprintf(stderr, "%s\n",
               "The answer was not taken: answer the same question again, or type "
               "$EOD to end the dialogue.");
  SetViloError(kModule, routine, nullptr);
}

std::string format_long(rlong v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, RLONG_FMT, v);
  return buf;
}

std::string format_float(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The steps every positional argument shares. A kind P supplies:
//   flag()                  the field's flag
//   keep()                  remember the field before it changes
//   put_default()           the default into the field
//   from_word(w, pstatus)   a command-line word into the field
//   ask(f, prompt)          the question; returns its status
//   save(), undo()          the field before a question, and back to it
//                           when the question is put again
//   check(pcb)              for an answer from a terminal: the status the
//                           run would give the field (Success when it
//                           cannot know yet)
//   no_default_skips        whether NoDefault of the question is a skip
//   restore()               true when the field had to get its kept text back
//   shown(), recorded()     the value for the debug line and for the history
template <class P>
void positional(const char *routine, CmdBlk *pcb, const char *promptline, P &p, int *pstatus) {
  SetViloError(kModule, routine, nullptr);
  *pstatus = Success;
  ++*pcb->parg_no;
  if (pcb->TestBit > 0) show_arg_no(routine, pcb);

  int iset = 1;
  p.keep();
  if (!p.flag()) p.put_default();

  int index = *pcb->parg_no;
  if (index < pcb->argc) {
    const char *word = pcb->argv[index];
    if (std::strcmp(word, kSkipWord) == 0) {
      iset = 0;
    } else if (std::strcmp(word, kKeepWord) != 0) {
      p.from_word(word, pstatus);
      if (*pstatus != Success) {
        SetViloErrorMessage(word);
        return;
      }
    }
  } else {
    ryl_history_skip(ViloHistoryKey);
  }

  if (pcb->Prompt.V) {
    iset = 1;
    FILE *in = answers(pcb);
    const bool forgive = from_terminal(in);
    for (;;) {
      p.save();
      int status = p.ask(in, promptline);
      // What the conversion let through is tried now as the run would
      // take it, so that the question is put again while it is on screen.
      if (status == Success && forgive) status = p.check(pcb);
      if (status == SkipInput || (status == NoDefault && P::no_default_skips)) {
        iset = 0;
        break;
      }
      if (status == Success) {
        ryl_history_take(ViloHistoryKey);
        break;
      }
      // "$EOD" ends the dialogue as ever; so does the end of the input,
      // after which every question would get the same empty answer.
      if (!forgive || status == Abort || std::feof(in) || std::ferror(in)) {
        *pstatus = status;
        return;
      }
      ask_again(routine, status);
      p.undo();
    }
  }

  if (p.restore()) iset = 0;

  if (iset) p.flag() = 1;
  else std::printf("%s\n", kSkipped);

  if (pcb->TestBit > 0 && p.flag()) std::printf("%s %s\n", "Value =", p.shown().c_str());

  ryl_history_argv(ViloHistoryKey, p.flag() ? p.recorded().c_str() : kSkipWord);
}

// ---- kinds ------------------------------------------------------------------

// Text fields: IO_line (always offers its default) and the expression texts
// IO_flexp / IO_lvexp (offer it only when not empty; an empty result takes
// the kept text back and counts as skipped).
template <class Field, bool Expression>
struct TextKind {
  static constexpr bool no_default_skips = Expression;
  Field *f;
  const char *defval;
  char kept[IO_len] = "";
  char before[IO_len] = "";
  int before_flag = 0;

  int &flag() { return f->I; }
  void keep() {
    if (Expression) strlib_copy(kept, sizeof kept, f->V);
  }
  void put_default() { strlib_copy(f->V, sizeof f->V, defval); }
  void from_word(const char *w, int *) { strlib_copy(f->V, sizeof f->V, w); }
  int ask(FILE *in, const char *prompt) {
    int offer = Expression ? (f->V[0] != '\0') : 1;
    return GetLine(in, f->V, offer, prompt, f->V);
  }
  void save() {
    strlib_copy(before, sizeof before, f->V);
    before_flag = f->I;
  }
  void undo() {
    strlib_copy(f->V, sizeof f->V, before);
    f->I = before_flag;
  }
  // An expression field holds a number: floating, or integer for IO_lvexp.
  // An empty one is skipped, one with a header key in brackets waits for
  // the image it refers to.
  int check(CmdBlk *) {
    if (!Expression || f->V[0] == '\0' || hasreplacekey(f->V)) return Success;
    const int integer = std::is_same_v<Field, IO_lvexp> ? 1 : 0;
    const int status = exprstatus(f->V, integer);
    if (status != Success) {
      const std::string m = std::string("\"") + f->V +
                            "\" is not a number. Give a number or an expression (2*pi(), 1.5_mm) "
                            "or a header key in brackets ([Dummy]+1).";
      SetViloErrorMessage(m.c_str());
    }
    return status;
  }
  bool restore() {
    if (!Expression || f->V[0] != '\0') return false;
    strlib_copy(f->V, sizeof f->V, kept);
    return true;
  }
  std::string shown() const { return f->V; }
  std::string recorded() const { return f->V; }
};

struct LongKind {
  static constexpr bool no_default_skips = false;
  IO_long *f;
  rlong defval;
  IO_long before{};

  int &flag() { return f->I; }
  void keep() {}
  void put_default() { f->V = defval; }
  void from_word(const char *w, int *pstatus) {
    rlong v = longexpr(w, pstatus);
    if (*pstatus == Success) f->V = v;
  }
  int ask(FILE *in, const char *prompt) { return GetLong(in, &f->V, 1, prompt, f->V); }
  void save() { before = *f; }
  void undo() { *f = before; }
  int check(CmdBlk *) { return Success; }  // the question converted it
  bool restore() { return false; }
  std::string shown() const { return format_long(f->V); }
  std::string recorded() const { return shown(); }
};

struct FloatKind {
  static constexpr bool no_default_skips = false;
  IO_float *f;
  float defval;
  IO_float before{};

  int &flag() { return f->I; }
  void keep() {}
  void put_default() { f->V = defval; }
  void from_word(const char *w, int *pstatus) {
    float v = floatexpr(w, pstatus);
    if (*pstatus == Success) f->V = v;
  }
  int ask(FILE *in, const char *prompt) { return GetReal(in, &f->V, 1, prompt, f->V); }
  void save() { before = *f; }
  void undo() { *f = before; }
  int check(CmdBlk *) { return Success; }  // the question converted it
  bool restore() { return false; }
  std::string shown() const { return format_float(f->V); }
  std::string recorded() const { return shown(); }
};

struct FlagKind : LongKind {
  void from_word(const char *w, int *pstatus) {
    rlong v = longexpr(w, pstatus);
    if (*pstatus == Success) f->V = v ? 1 : 0;
  }
  int ask(FILE *in, const char *prompt) {
    char answer[BufLen];
    int status = GetLine(in, answer, 1, prompt, f->V ? "TRUE" : "FALSE");
    if (status != Success) return status;
    EditLine(UnComment | LowerCase, answer);
    if (std::strlen(answer) == 1) {
      switch (answer[0]) {
        case '0':
        case 'n':
        case 'f': f->V = 0; return Success;
        case '1':
        case 't':
        case 'y': f->V = 1; return Success;
        default: SetViloErrorMessage(answer); return NoFlag;
      }
    }
    rlong v = longexpr(answer, &status);
    if (status != Success) {
      SetViloErrorMessage(answer);
      return status;
    }
    f->V = v ? 1 : 0;
    return Success;
  }
};

// A user coordinate u is kept as RPs * (ROff + u / UPs - UOff); a user
// distance d as RPs / UPs * d. Conversions run in double and round once.
struct Systems {
  rlong USys;
  double ROff, RPs, UOff, UPs;
};

template <bool Distance>
struct UserKind : FloatKind {
  Systems s;

  float to_field(double u) const {
    if (Distance) return static_cast<float>(s.RPs / s.UPs * u);
    return static_cast<float>(s.RPs * (s.ROff + u / s.UPs - s.UOff));
  }
  double to_user(double v) const {
    if (Distance) return s.UPs / s.RPs * v;
    return (v / s.RPs - s.ROff + s.UOff) * s.UPs;
  }
  void from_word(const char *w, int *pstatus) {
    float u = floatexpr(w, pstatus);
    if (*pstatus == Success) f->V = to_field(u);
  }
  int ask(FILE *in, const char *prompt) {
    std::printf("%s %s\n", "Input reference system is", reftostr(s.USys));
    float user = static_cast<float>(to_user(f->V));
    int status = GetReal(in, &user, 1, prompt, user);
    if (status == Success) f->V = to_field(user);
    return status;
  }
  // The history keeps what the user gives, so that the recorded line can be
  // given again under the same user system.
  std::string recorded() const { return format_float(static_cast<float>(to_user(f->V))); }
};

// A file name: the numbers after it belong to the answer, and the caller
// may try the file itself. Both change more of the block than the name, so
// the whole block is kept to be put back when the question is put again.
struct FileKind : TextKind<IO_line, false> {
  ImgBlk *ib = nullptr;
  int blkno = 0;
  ArgvFileCheck file_check = nullptr;
  std::unique_ptr<ImgBlk> block_before;

  void save() {
    if (!block_before) block_before = std::make_unique<ImgBlk>();
    *block_before = ib[blkno];
  }
  void undo() { ib[blkno] = *block_before; }
  int check(CmdBlk *pcb) {
    int status = Success;
    // The numbers are read only from a name that counts as given, as it
    // will once the answer is taken.
    f->I = 1;
    extract_filenumbers(&ib[blkno], f, 1, &status);
    if (status == Success && file_check) file_check(pcb, ib, blkno, &status);
    return status;
  }
};

}  // namespace

int hasreplacekey(const char *string) {
  if (!string) return 0;
  const char *open = std::strchr(string, '[');
  return open && std::strchr(open, ']') ? 1 : 0;
}

void argv_start(CmdBlk *pcb, int narg) {
  if (pcb->Prompt.I) return;
  pcb->Prompt.V = (pcb->argc < narg + *pcb->parg_no + 1) ? 1 : 0;
}

void argv_end(CmdBlk *pcb) {
  ++*pcb->parg_no;
  if (*pcb->parg_no < pcb->argc) {
    const char *name = pcb->MainName ? pcb->MainName : "";
    std::printf("WARNING : %s : Too many arguments\n", name);
    std::printf("Usage: %s %s\n", name, pcb->MainHelp ? pcb->MainHelp : "");
  }
  *pcb->parg_no = pcb->argc;
}

void argv_line(CmdBlk *pcb, const char *promptline, IO_line *pValue, const char *defval,
               int *pstatus) {
  TextKind<IO_line, false> p{pValue, defval};
  positional("argv_line", pcb, promptline, p, pstatus);
}

void argv_flexp(CmdBlk *pcb, const char *promptline, IO_flexp *pValue, const char *defval,
                int *pstatus) {
  TextKind<IO_flexp, true> p{pValue, defval};
  positional("argv_flexp", pcb, promptline, p, pstatus);
}

void argv_lvexp(CmdBlk *pcb, const char *promptline, IO_lvexp *pValue, const char *defval,
                int *pstatus) {
  TextKind<IO_lvexp, true> p{pValue, defval};
  positional("argv_lvexp", pcb, promptline, p, pstatus);
}

void argv_long(CmdBlk *pcb, const char *promptline, IO_long *pValue, rlong defval, int *pstatus) {
  LongKind p{pValue, defval};
  positional("argv_long", pcb, promptline, p, pstatus);
}

void argv_float(CmdBlk *pcb, const char *promptline, IO_float *pValue, float defval, int *pstatus) {
  FloatKind p{pValue, defval};
  positional("argv_float", pcb, promptline, p, pstatus);
}

void argv_flag(CmdBlk *pcb, const char *promptline, IO_long *pValue, rlong defval, int *pstatus) {
  FlagKind p;
  p.f = pValue;
  p.defval = defval;
  positional("argv_flag", pcb, promptline, p, pstatus);
}

void argv_coord(CmdBlk *pcb, rlong /*RSys*/, float ROff, float RPs, rlong USys, float UOff,
                float UPs, const char *promptline, IO_float *pValue, float defval, int *pstatus) {
  UserKind<false> p;
  p.f = pValue;
  p.defval = defval;
  p.s = {USys, ROff, RPs, UOff, UPs};
  positional("argv_coord", pcb, promptline, p, pstatus);
}

void argv_dist(CmdBlk *pcb, rlong /*RSys*/, float ROff, float RPs, rlong USys, float UOff,
               float UPs, const char *promptline, IO_float *pValue, float defval, int *pstatus) {
  UserKind<true> p;
  p.f = pValue;
  p.defval = defval;
  p.s = {USys, ROff, RPs, UOff, UPs};
  positional("argv_dist", pcb, promptline, p, pstatus);
}

void argv_filename(CmdBlk *pcb, const char *promptline, ImgBlk ib[], int blkno, const char *defval,
                   int *pstatus) {
  argv_filename_check(pcb, promptline, ib, blkno, defval, nullptr, pstatus);
}

void argv_filename_check(CmdBlk *pcb, const char *promptline, ImgBlk ib[], int blkno,
                         const char *defval, ArgvFileCheck check, int *pstatus) {
  ImgBlk *pib = &ib[blkno];
  FileKind p;
  p.f = &pib->Name;
  p.defval = defval;
  p.ib = ib;
  p.blkno = blkno;
  p.file_check = check;
  positional("argv_filename", pcb, promptline, p, pstatus);
  if (*pstatus != Success) return;
  extract_filenumbers(pib, &pib->Name, 1, pstatus);
}
