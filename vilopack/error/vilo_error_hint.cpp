// The hint line after the end-of-run report: one table from status (and
// data-file error value) to the routine that words the hint.
#include "vilopack/error/vilo_error.h"

#include "rylpack/rylio/rylio.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The first line of a message, without the blanks around it: messages may
// carry explanations on further lines, the name or word is on the first.
std::string first_line(const char *text) {
  if (!text) return "";
  std::string s(text);
  s = s.substr(0, s.find('\n'));
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// The word a parser message "<previous> <word> ... " names: the one before
// the "...".
std::string failing_word(const std::vector<std::string> &w, std::string *before = nullptr) {
  std::size_t n = w.size();
  if (n && w[n - 1] == "...") --n;
  if (!n) return "";
  if (before) *before = n >= 2 ? w[n - 2] : "";
  return w[n - 1];
}

std::string program_of(const ViloHintContext *c) {
  return c && c->Program && *c->Program ? c->Program : "the program";
}

bool is_pattern(const std::string &name) {
  return name.find('%') != std::string::npos || name.find('[') != std::string::npos;
}

fs::path absolute_of(const std::string &name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  return ec ? fs::path(name) : p.lexically_normal();
}

std::string working_directory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string("the working directory") : p.string();
}

// The first folder on the way to name that is missing (or is no folder:
// *not_folder), or "" when every folder of it is there.
std::string broken_folder(const std::string &name, bool *not_folder) {
  const fs::path parent = absolute_of(name).parent_path();
  fs::path walked;
  for (const fs::path &part : parent) {
    walked /= part;
    std::error_code ec;
    const fs::file_status st = fs::status(walked, ec);
    if (!fs::exists(st)) {
      *not_folder = false;
      return walked.string();
    }
    if (!fs::is_directory(st)) {
      *not_folder = true;
      return walked.string();
    }
  }
  return "";
}

// Whether two names are one file (or, before it exists, one path).
bool same_file(const std::string &a, const char *b) {
  if (a.empty() || !b || !*b) return false;
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  return absolute_of(a) == absolute_of(b);
}

// The name the user gave for the output when the record names the same
// file by its full path; another full name inside the working directory
// shortened to the name from there, as the user would type it.
std::string shown_name(const std::string &name, const ViloHintContext *c) {
  if (c && same_file(name, c->Output)) return c->Output;
  if (!fs::path(name).is_absolute()) return name;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return name;
  const fs::path rel = fs::path(name).lexically_normal().lexically_relative(cwd);
  if (rel.empty() || *rel.begin() == "..") return name;
  return rel.string();
}

std::string bytes_text(unsigned long long n) {
  const char *units[] = {"bytes", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1000 && u < 4) {
    v /= 1000;
    ++u;
  }
  char buf[64];
  if (u == 0)
    std::snprintf(buf, sizeof buf, "%llu bytes", n);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

using HintFunction = std::string (*)(int status, const ViloErrBlk &rec, const ViloHintContext *c);

// ---- the hints

std::string not_found(int, const ViloErrBlk &rec, const ViloHintContext *) {
  const std::string name = first_line(rec.Message);
  if (name.empty()) return "";
  if (is_pattern(name))
    return "hint: no file matches " + name +
           " (a numbered series or a header key in brackets): check the pattern and the image "
           "numbers; names without a leading / are looked for in " + working_directory();
  const bool relative = !fs::path(name).is_absolute();
  bool not_folder = false;
  const std::string folder = broken_folder(name, &not_folder);
  std::string where = relative ? name + " was looked for as " + absolute_of(name).string()
                               : name + " was looked for";
  if (!folder.empty())
    return "hint: " + where + ", but " + folder +
           (not_folder ? " is a file, not a folder" : " does not exist") + ": check the name";
  return "hint: " + where + " and is not there: check the name" +
         (relative ? " and the working directory, or give the full path" : "");
}

std::string bad_folder(int, const ViloErrBlk &rec, const ViloHintContext *) {
  const std::string name = first_line(rec.Message);
  if (name.empty()) return "";
  bool not_folder = false;
  const std::string folder = is_pattern(name) ? "" : broken_folder(name, &not_folder);
  if (folder.empty())
    return "hint: " + name +
           " cannot be made into a file name (a folder part, a series pattern or a header key "
           "in brackets): check it";
  if (not_folder)
    return "hint: " + folder + " in " + name + " is a file, not a folder: check the name";
  return "hint: the folder " + folder + " of " + name + " does not exist: create it (mkdir -p " +
         folder + ") or choose an existing folder";
}

std::string protected_image(int, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string full = first_line(rec.Message);
  const std::string name = full.empty() && c && c->Output ? c->Output : shown_name(full, c);
  if (name.empty()) return "";
  const std::string image = c && c->OutputImage > 0
                                ? "image " + std::to_string(c->OutputImage)
                                : "the image this run would write";
  return "hint: " + name + " already holds " + image +
         ": choose another output, or `-omod n` to start it anew (its images are lost); to "
         "complete a series, run from its first missing image (`rylinfo " + name +
         "` lists what it holds)";
}

std::string same_as_input(int, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string name = shown_name(first_line(rec.Message), c);
  if (name.empty()) return "";
  return "hint: " + name + " is an input of this run and cannot be its output too: name another "
         "output file";
}

// An output that could not be opened or written: what the file system says
// about it now (the failing call's error number is gone by the report).
std::string cannot_write(int status, const ViloErrBlk &rec, const ViloHintContext *c) {
  // Opening fails for reasons the ERROR line above names; a write that
  // fails on a writable file is most often a full file system.
  const bool opening = status == FileOpeningError || rec.ExternalError == CouldNotOpenFile ||
                       rec.ExternalError == FileIsNotWritable;
  std::string name = first_line(rec.Message);
  const bool has_output = c && c->Output && *c->Output;
  // Only outputs are written; an open may have been an input's.
  const bool output = !opening || (has_output && (name.empty() || same_file(name, c->Output)));
  if (output && has_output) name = c->Output;
  // A message that is a header key or a text rather than a file name.
  if (name.empty() || name.find(' ') != std::string::npos) return "";
  std::error_code ec;
  const fs::path full = absolute_of(name);
  const bool exists = fs::exists(full, ec);
  if (!output) {
    if (!exists) return not_found(0, rec, c);
    if (access(full.c_str(), R_OK) != 0)
      return "hint: you may not read " + name + ": check its permissions (ls -l " + name + ")";
    return "hint: " + name + " could not be opened (the reason is in the lines above)";
  }
  bool not_folder = false;
  const std::string broken = broken_folder(name, &not_folder);
  if (!broken.empty())
    return "hint: " + broken + (not_folder ? " is a file, not a folder" : " does not exist") +
           ": choose another output name";
  const std::string folder = full.parent_path().string();
  struct statvfs vfs {};
  const bool have_vfs = statvfs(folder.c_str(), &vfs) == 0;
  if (have_vfs && (vfs.f_flag & ST_RDONLY))
    return "hint: " + folder + " is on a read-only file system: write the output elsewhere";
  if (exists ? access(full.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK) != 0)
    return "hint: you may not write " + (exists ? name : "into " + folder) +
           ": check its permissions (ls -ld " + (exists ? name : folder) +
           ") or write the output elsewhere";
  if (opening || !have_vfs)
    return "hint: " + name + " could not be opened for writing (the reason is in the lines "
           "above): check the name and its folder " + folder;
  std::string text = "hint: writing " + name + " failed (the reason is in the lines above); its "
                     "file system has " +
                     bytes_text(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize) +
                     " free: make room or write the output elsewhere";
  return text;
}

std::string unknown_option(int, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string word = failing_word(words_of(first_line(rec.Message)));
  const std::string prog = program_of(c);
  return "hint: " + (word.empty() ? std::string("an option") : word) + " is no option of " +
         prog + "; options come before the file names, and `" + prog +
         " +h` lists every option and the words it takes";
}

// What is wrong with a word that should be a number, by status.
const char *number_reason(int status) {
  switch (status) {
    case NoIntegerNumber: return "is no whole number";
    case BadParenthesis: return "has parentheses that do not pair up";
    case DivByZero: return "divides by zero";
    case CommaExpected: return "lacks a comma between the arguments of a function";
    case DomainError: return "gives a function a value outside its domain (sqrt(-1), log(0))";
    case IntegerOverflow: return "does not fit into a 32-bit integer";
    case UnknownFloatFunction:
    case UnknownIntegerFunction: return "calls a function that does not exist";
    case UnknownUnit: return "has a unit that does not exist";
    default: return "is no number";
  }
}

bool looks_like_option(const std::string &w) {
  return w.size() >= 2 && (w[0] == '-' || w[0] == '+') &&
         std::isalpha(static_cast<unsigned char>(w[1]));
}

// A word that is no number or a failed expression: the checked option value
// (`-i1fac: "abc" is not a number ...`) or a word of the positional
// arguments or the dialogue, which may be an option given too late.
std::string bad_number(int status, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string line = first_line(rec.Message);
  if (line.empty()) return "";
  std::string option, word = line;
  const auto colon = line.find(": \"");
  if (colon != std::string::npos && looks_like_option(line.substr(0, colon))) {
    option = line.substr(0, colon);
    const auto end = line.find('"', colon + 3);
    word = line.substr(colon + 3, end == std::string::npos ? std::string::npos : end - colon - 3);
  }
  const auto open = word.find('['), close = word.find(']');
  if (open != std::string::npos && close != std::string::npos && open < close)
    return "hint: \"" + word + "\"" + (option.empty() ? "" : " (" + option + ")") +
           " names a header key in brackets that the image's header does not hold, or whose "
           "value is no number: check its spelling against `rylinfo -H FILE`";
  if (option.empty() && looks_like_option(word))
    return "hint: " + word + " stands after the file names, where a number is expected: options "
           "come before the file names (" + program_of(c) + " " + word + " ... <i1nam> ...)";
  return "hint: \"" + word + "\"" + (option.empty() ? "" : " (" + option + ")") + " " +
         number_reason(status) +
         "; write a number or an expression such as 2*pi() or 1.5_mm, in quotes in the shell "
         "when it holds spaces, parentheses or *";
}

// A word the option parser rejected ("<option> <word> ... "), or an answer
// of the dialogue that could not be converted.
std::string bad_word(int status, const ViloErrBlk &rec, const ViloHintContext *c) {
  if (rec.RoutineName && std::strncmp(rec.RoutineName, "argv_", 5) == 0)
    return bad_number(status, rec, c);
  std::string option;
  const std::string word = failing_word(words_of(first_line(rec.Message)), &option);
  const std::string prog = program_of(c);
  if (word.empty() || !looks_like_option(option))
    return "hint: `" + prog + " +h` lists every option and the words it takes";
  return "hint: " + option + " does not take the word " + word + "; `" + prog +
         " +h` lists every option and the words it takes";
}

// An option at the end of the words, without its value.
std::string missing_value(int, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string word = failing_word(words_of(first_line(rec.Message)));
  if (!looks_like_option(word)) return "";
  const std::string prog = program_of(c);
  return "hint: " + word + " needs its value after it; `" + prog +
         " +h` lists every option with the number of values it takes";
}

// An image number the run asked for that its file does not hold.
std::string missing_image(int, const ViloErrBlk &, const ViloHintContext *) {
  return "hint: an image asked for is not in its file: check the image numbers against the "
         "images `rylinfo FILE` lists";
}

// A data file that is damaged or cut: as an input the run processed what
// could be read; an output damaged in the middle is never written to.
std::string damaged(int, const ViloErrBlk &rec, const ViloHintContext *c) {
  const std::string full = first_line(rec.Message);
  if (full.empty() || full.find(' ') != std::string::npos) return "";
  const std::string name = shown_name(full, c);
  if (c && same_file(full, c->Output))
    return "hint: the output " + name + " is no data file or is damaged, and is not written to so "
           "that nothing after the damage is lost: write to another output (`rylinfo " + name +
           "` shows where it is damaged)";
  if (rec.ExternalError == EndOfFileDetected)
    return "hint: the input " + name + " is cut short (its writer stopped): the images before the "
           "cut were processed; `rylinfo " + name + "` lists the images it holds";
  return "hint: the input " + name + " is damaged: the images that could be read were "
         "processed; `rylinfo " + name + "` lists the images it holds and where it is damaged";
}

std::string stopped(int, const ViloErrBlk &, const ViloHintContext *c) {
  if (!c || !c->Output || !*c->Output || c->ImagesWritten <= 0 || c->NextImage <= 0) return "";
  const std::string out = c->Output, next = std::to_string(c->NextImage);
  return "hint: to complete the series, run the same command again into " + out +
         " with image " + next + " as the first image of input 1 (<i1fst> " + next +
         "); `rylinfo " + out + "` lists the images it holds";
}

// The one table: status, data-file error value (for ExternalErrorReport;
// 0 for any other status) and the hint. Statuses whose report already says
// what to do (OutOfRange of an integer output type names the options that
// would work) have no entry.
struct HintEntry {
  int status;
  int external;
  HintFunction hint;
};

const HintEntry kHints[] = {
    {FileNotFound, 0, not_found},
    {FileNameError, 0, bad_folder},
    {ImageProtected, 0, protected_image},
    {NoOption, 0, unknown_option},
    {ScanError, 0, bad_word},
    {NoFlag, 0, bad_word},
    {ScanEmpty, 0, missing_value},
    {NoFloatNumber, 0, bad_number},
    {NoIntegerNumber, 0, bad_number},
    {BadParenthesis, 0, bad_number},
    {DivByZero, 0, bad_number},
    {CommaExpected, 0, bad_number},
    {DomainError, 0, bad_number},
    {IntegerOverflow, 0, bad_number},
    {UnknownFloatFunction, 0, bad_number},
    {UnknownIntegerFunction, 0, bad_number},
    {UnknownUnit, 0, bad_number},
    {FileOpeningError, 0, cannot_write},
    {FileWriteError, 0, cannot_write},
    {FileClosingError, 0, cannot_write},
    {StoppedByHangup, 0, stopped},
    {StoppedByInterrupt, 0, stopped},
    {StoppedByTermination, 0, stopped},
    {ExternalErrorReport, IncompatibleOpeningModes, same_as_input},
    {ExternalErrorReport, CouldNotOpenFile, cannot_write},
    {ExternalErrorReport, FileIsNotWritable, cannot_write},
    {ExternalErrorReport, WriteDataError, cannot_write},
    {ExternalErrorReport, CouldNotWriteBinary, cannot_write},
    {ExternalErrorReport, CouldNotWriteDimension, cannot_write},
    {ExternalErrorReport, CouldNotCloseFile, cannot_write},
    {ExternalErrorReport, CouldNotFindHeader, missing_image},
    {ExternalErrorReport, EndOfFileDetected, damaged},
    {ExternalErrorReport, ErrorLocatingBlocks, damaged},
    {ExternalErrorReport, CouldNotReadDimension, damaged},
    {ExternalErrorReport, ReadDataError, damaged},
    {ExternalErrorReport, BadDataBlock, damaged},
    {ExternalErrorReport, CompressionError, damaged},
    {ExternalErrorReport, NotORBADataFile, damaged},
    {ExternalErrorReport, ErrorReadingGeneralBlock, damaged},
    {ExternalErrorReport, CouldNotReadGeneralHeader, damaged},
    {ExternalErrorReport, CouldNotReadHeader, damaged},
    {ExternalErrorReport, MissingArrayDimensions, damaged},
};

}  // namespace

std::string ViloStatusHint(int Status, const ViloErrBlk *Record, const ViloHintContext *Context) {
  const ViloErrBlk none{};
  const ViloErrBlk &rec = Record ? *Record : none;
  const int external = Status == ExternalErrorReport ? rec.ExternalError : 0;
  for (const HintEntry &e : kHints)
    if (e.status == Status && e.external == external) return e.hint(Status, rec, Context);
  return "";
}

int ReportViloStatusHint(int Status, int ExitFlag, const ViloHintContext *Context) {
  if (Status == Success) return Success;
  // Worded before the report, which clears the record.
  const ViloErrBlk rec = ViloErrorRecord();
  const std::string hint = ViloStatusHint(Status, &rec, Context);
  ReportViloStatus(Status, 0);
  if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
  if (ExitFlag) {
    std::fflush(nullptr);
    std::exit(Status);
  }
  return Status;
}
