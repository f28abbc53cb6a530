// The table of open data files: opening, mode checks, closing, settings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/filename/filename.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/rylio/rylio_keyorder.h"

namespace rylio {

namespace {

// The table of open files and the module settings of the process.
DFile g_table[MaxFiles];
Settings g_settings;

const char *const kOpen = "open_as_ryl_file";
const char *const kScratch = "open (scratch file)";

// ---- temporary files of compressed outputs
//
// The compressed form is written under "<name>.<pid>@<host>.XXXXXX" (the
// last part made by mkstemp): a run killed while compressing (SIGKILL, a
// power cut) leaves it behind, and the next run into the same file can
// tell whose it is. It is removed only when that is provably safe: made on
// this host by a process that is gone, and owned by this user. Anything
// else that looks like one (a process that still runs, another host, the
// bare "<name>.XXXXXX" of older versions) is only named. The working copy
// itself is an anonymous scratch file (tmpfile) and leaves nothing.

std::string host_name() {
  char host[256];
  return filename_host(host, sizeof host);
}

bool is_mkstemp_suffix(const std::string &s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

std::string temporary_template(const std::string &name) {
  return name + "." + std::to_string(static_cast<long>(getpid())) + "@" + host_name() +
         ".XXXXXX";
}

// Names (and, where provably safe, removes) the temporary files that killed
// runs left beside the compressed file fname.
void check_leftover_temporaries(const char *fname) {
  const std::string name = fname;
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  const std::string base = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".";
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
  if (!d) return;  // a folder that cannot be listed fails later, with its reason
  while (const dirent *e = readdir(d.get())) {
    const std::string entry = e->d_name;
    if (entry.size() <= base.size() || entry.compare(0, base.size(), base) != 0) continue;
    const std::string rest = entry.substr(base.size());
    const std::size_t dot = rest.rfind('.');
    const std::string path = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + entry;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (is_mkstemp_suffix(rest)) {
      std::fprintf(stderr,
                   "WARNING: %s looks like the temporary file of an earlier run that was killed "
                   "while compressing %s; it was left because its maker cannot be told: delete "
                   "it once no run writes %s\n",
                   path.c_str(), fname, fname);
      continue;
    }
    if (dot == std::string::npos || !is_mkstemp_suffix(rest.substr(dot + 1))) continue;
    const std::string owner = rest.substr(0, dot);
    const std::size_t at = owner.find('@');
    if (at == 0 || at == std::string::npos ||
        owner.find_first_not_of("0123456789") != at)
      continue;
    const long pid = std::strtol(owner.substr(0, at).c_str(), nullptr, 10);
    const std::string made_on = owner.substr(at + 1);
    const char *why = filename_leftover_kept(pid, made_on.c_str(), st.st_uid);
    if (!why && unlink(path.c_str()) == 0) {
      std::fprintf(stderr,
                   "WARNING: removed %s, the temporary file of a run (process %ld) that was "
                   "killed while compressing %s, which it never replaced\n",
                   path.c_str(), pid, fname);
      continue;
    }
    if (!why) why = std::strerror(errno);
    std::fprintf(stderr,
                 "WARNING: %s is the temporary file of a run (process %ld on %s) that compressed "
                 "%s; it was left because %s: delete it once no run writes %s\n",
                 path.c_str(), pid, made_on.c_str(), fname, why, fname);
  }
}

// Writes the compressed form of the working copy of a whole compressed file
// under a temporary name beside it, flushed to disk, and renames it over
// the file: until the rename the file holds what it held before, and a
// failure (a full disk, a killed run) leaves it so. The new file keeps the
// old one's permissions, or gets those of a newly created file.
int compress_into_place(DFile *file, const char *prefix) {
  const RylFileOps &ops = fileops();
  std::string tmp = temporary_template(file->Name);
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    report_io(prefix, "mkstemp", tmp);
    return CouldNotOpenFile;
  }
  struct stat st {};
  mode_t mode;
  if (stat(file->Name.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The name is ours now (mkstemp made it exclusively); the stream is
  // opened on it like every other.
  const bool named = fchmod(fd, mode) == 0;
  int saved = errno;
  close(fd);
  std::FILE *out = named ? ops.open(tmp.c_str(), "wb+") : nullptr;
  if (!out) {
    if (named) saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    report_io(prefix, "open", tmp);
    return CouldNotOpenFile;
  }
  // What went wrong first, and the errno it left.
  const char *failed = nullptr;
  int why = 0;
  auto step = [&](bool ok, const char *op) {
    if (!ok && !failed) {
      failed = op;
      why = errno;
    }
    return ok;
  };
  if (step(ops.flush(file->Channel) == 0, "flush") &&
      step(ops.seek(file->Channel, 0, SEEK_SET) == 0, "seek")) {
    std::clearerr(file->Channel);
    std::size_t converted = 0;
    int e = 0;
    errno = 0;
    if (cmpr_deflatefile(out, file->Channel, file->FileCompression, &converted, &e) != 0) {
      why = errno;
      std::fprintf(stderr, "ERROR: %s: cmpr_deflatefile errval=%d (%s)\n", prefix, e,
                   cmpr_errval2string(e));
      failed = "compression";
    }
  }
  if (!failed) step(ops.flush(out) == 0, "flush");
  if (!failed) step(ops.sync(out) == 0, "sync");
  step(ops.close(out) == 0, "close");
  if (!failed) step(ops.rename(tmp.c_str(), file->Name.c_str()) == 0, "rename");
  if (failed) {
    errno = why;
    report_io(prefix, failed, tmp);
    std::fprintf(stderr, "ERROR: %s: %s is left as it was\n", prefix, file->Name.c_str());
    unlink(tmp.c_str());
    return CompressionError;
  }
  // The rename itself reaches the disk with the folder.
  std::string dir = file->Name;
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int dfd = open(dir.c_str(), O_RDONLY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return RoutineSucceeded;
}

// Fills an entry that was taken for a file.
void init_entry(DFile *file, const char *fname) {
  free_entry(file);
  file->Used = 1;
  file->Name = fname;
  file->Flags.NoGeneralHeader = g_settings.write_general_block ? 0 : 1;
  file->FileCompression = cmpr_checkfiletype(fname);
}

// Inflates a whole compressed file into a scratch stream, the entry's
// working copy. Returns RoutineSucceeded or an error.
int open_working_copy(DFile *file, const char *fname) {
  const RylFileOps &ops = fileops();
  FILE *packed = ops.open(fname, "rb");
  if (!packed) {
    report_io(kOpen, "open", fname);
    return CouldNotOpenFile;
  }
  file->Channel = ops.open_temp();
  if (!file->Channel) {
    report_io(kOpen, kScratch, fname);
    ops.close(packed);
    return CouldNotOpenFile;
  }
  std::size_t converted = 0;
  int e = 0;
  errno = 0;
  const int r = cmpr_inflatefile(file->Channel, packed, file->FileCompression, &converted, &e);
  const int why = errno;  // of a read or write that failed
  ops.close(packed);
  if (r != 0) {
    std::fprintf(stderr, "ERROR: %s: cmpr_inflatefile errval=%d (%s) of %s\n", kOpen, e,
                 cmpr_errval2string(e), fname);
    if (e == -1 && why)
      std::fprintf(stderr, "ERROR: %s: inflating %s failed: %s\n", kOpen, fname,
                   std::strerror(why));
    return CompressionError;
  }
  if (ops.seek(file->Channel, 0, SEEK_SET) != 0) {
    report_io(kOpen, "seek (scratch file)", fname);
    return CouldNotOpenFile;
  }
  std::clearerr(file->Channel);
  return RoutineSucceeded;
}

// Opens the entry's stream for a mode. Returns RoutineSucceeded or an error.
// A whole compressed file is worked on in a scratch copy: written new, or
// inflated from the file; a copy that may be written is compressed back
// over the file when it is closed (only when something was written to an
// existing one).
int open_channel(DFile *file, const char *fname, const std::string &mode) {
  const RylFileOps &ops = fileops();
  const bool compressed = file->FileCompression != 1;
  // A file that cannot be created or written says why; one that cannot be
  // read leaves that to the caller, for whom a missing input is common.
  auto cannot_open = [&](const char *op) -> int {
    report_io(kOpen, op, fname);
    return CouldNotOpenFile;
  };
  auto new_copy = [&]() -> int {
    check_leftover_temporaries(fname);
    file->Channel = ops.open_temp();
    if (!file->Channel) return cannot_open(kScratch);
    file->Flags.CompressBeforeClosing = 1;
    return RoutineSucceeded;
  };
  auto existing_copy = [&]() -> int {
    check_leftover_temporaries(fname);
    const int err = open_working_copy(file, fname);
    if (err != RoutineSucceeded) return err;
    file->Flags.ExistingFile = 1;
    file->Flags.CompressBeforeClosing = 1;
    return RoutineSucceeded;
  };
  struct stat st {};
  if (mode == "old") {
    if (compressed) {
      if (stat(fname, &st) != 0) return CouldNotOpenFile;
      return existing_copy();
    }
    file->Channel = ops.open(fname, "rb+");
    if (!file->Channel) return CouldNotOpenFile;
    file->Flags.ExistingFile = 1;
  } else if (mode == "new") {
    if (compressed) return new_copy();
    file->Channel = ops.open(fname, "wb+");
    if (!file->Channel) return cannot_open("open");
  } else if (mode == "any") {
    if (compressed) {
      if (stat(fname, &st) == 0) return existing_copy();
      if (errno != ENOENT) return cannot_open("stat");
      return new_copy();
    }
    file->Channel = ops.open(fname, "rb+");
    if (file->Channel) {
      file->Flags.ExistingFile = 1;
    } else if (errno != ENOENT) {
      // Only a file that is not there is created: one that is there but
      // cannot be opened now (no descriptors left, no permission) would
      // be truncated.
      return cannot_open("open");
    } else {
      file->Channel = ops.open(fname, "wb+");
      if (!file->Channel) return cannot_open("open");
    }
  } else if (mode == "append") {
    if (stat(fname, &st) == 0) file->Flags.ExistingFile = 1;
    file->Channel = ops.open(fname, "ab+");
    if (!file->Channel) return cannot_open("open");
    file->Flags.AppendOnlyFile = 1;
    file->Flags.NoGeneralHeader = 1;
  } else if (mode == "read") {
    if (compressed) {
      const int err = open_working_copy(file, fname);
      if (err != RoutineSucceeded) return err;
    } else {
      file->Channel = ops.open(fname, "rb");
      if (!file->Channel) return CouldNotOpenFile;
    }
    file->Flags.ExistingFile = 1;
    file->Flags.ReadOnlyFile = 1;
  } else if (mode == "temp") {
    file->Flags.TemporaryFile = 1;
  } else {
    return CouldNotOpenFile;
  }
  return RoutineSucceeded;
}

// Reads the general block and locates every data block of an existing
// file, then examines its end. Returns RoutineSucceeded, -2 when block
// identifiers are missing or duplicated, or an error value.
int locate_blocks(DFile *file) {
  if (read_general_block(file) != 0) return ErrorReadingGeneralBlock;
  DBlock *g = file->GeneralBlock;
  file->ActiveBlock = g;
  if (!file->Flags.NoGeneralHeader) {
    g->SequenceNumber = 1;
    file->NextSequenceNumber = 2;
  }
  for (;;) {
    const Locate r = locate_block(file);
    if (r == Locate::Found) continue;
    if (r == Locate::EndOfFile || r == Locate::Stopped) break;  // examine_end tells which
    if (r == Locate::DuplicatedId || r == Locate::MissingId) return -2;
    return ErrorLocatingBlocks;
  }
  examine_end(file);
  return RoutineSucceeded;
}

// A file that is written to must end with a whole block, so that new
// blocks follow it directly: a cut end is taken off, damage stays as it is
// and the file is not written. Returns an error value.
int ready_to_write(DFile *file) {
  if (file->EndKind == RylFileDamaged) {
    print_file_error(file, file->EndPos,
                     "The file is damaged here. It is not written to, so that nothing after the "
                     "damage is lost: write to another file, or repair this one first");
    return ErrorLocatingBlocks;
  }
  return cut_off_end(file) ? RoutineSucceeded : CouldNotOpenFile;
}

// Opens a ryl file in a free entry. Returns the stream, -1 on failure, or
// -2 when block identifiers are missing or duplicated (the caller retries
// with sequence numbering).
int open_as_ryl_file(const char *fname, const std::string &mode, const char *sequencing,
                     int *perr) {
  int stream = lowest_free_entry();
  if (stream < 0) {
    *perr = NoMoreStreamsAvailable;
    return -1;
  }
  DFile *file = &g_table[stream];
  init_entry(file, fname);
  if (sequencing) file->SequencingMode = sequencing;
  auto fail = [&](int err) {
    free_entry(file);
    *perr = err;
    return -1;
  };

  int err = open_channel(file, fname, mode);
  if (err != RoutineSucceeded) return fail(err);
  if (file->Channel) {
    if (!allocation_allowed(kStreamBufferSize, kOpen, file->Name))
      return fail(CouldNotMallocMemory);
    file->Buffer.reset(new (std::nothrow) char[kStreamBufferSize]);
    if (!file->Buffer) {
      report_allocation(kStreamBufferSize, kOpen, file->Name);
      return fail(CouldNotMallocMemory);
    }
    if (setvbuf(file->Channel, file->Buffer.get(), _IOFBF, kStreamBufferSize) != 0)
      return fail(CouldNotSetBuffer);
  }

  DBlock *g = new_general_block(file);
  if (!g) return fail(ErrorCreatingGeneralBlock);
  if (file->Flags.TemporaryFile || file->Flags.NoGeneralHeader) g->Flags.InternalHeader = 1;
  file->ActiveBlock = g;

  if (file->Flags.AppendOnlyFile && file->Flags.ExistingFile && file->FileCompression == 1) {
    // Appending goes to the end of the file whatever it holds: the end is
    // examined on a scratch entry over the same stream (numbering blocks in
    // file order, since only their places matter), so that a cut block is
    // not buried under the new ones and damage is not appended to.
    DFile probe;
    probe.Name = file->Name;
    probe.Channel = file->Channel;
    probe.SequencingMode = SEQUENCE_NUMBER;
    int r = new_general_block(&probe) ? locate_blocks(&probe) : ErrorCreatingGeneralBlock;
    if (r == RoutineSucceeded) r = ready_to_write(&probe);
    probe.Channel = nullptr;  // the stream stays the file's
    if (r != RoutineSucceeded) return fail(r == -2 ? ErrorLocatingBlocks : r);
    if (fileops().seek(file->Channel, 0, SEEK_END) != 0) return fail(CouldNotOpenFile);
  }
  if (!file->Flags.ExistingFile || file->Flags.AppendOnlyFile) {
    g->Flags.HeaderChanged = 1;
    *perr = RoutineSucceeded;
    return stream;
  }

  err = locate_blocks(file);
  if (err == -2) {
    free_entry(file);
    *perr = BlockIDDuplicaton;
    return -2;
  }
  if (err != RoutineSucceeded) return fail(err);
  if (!file->Flags.ReadOnlyFile) {
    err = ready_to_write(file);
    if (err != RoutineSucceeded) return fail(err);
  }
  if (mode == "old") {
    bool any = false;
    for (auto &c : file->Chains)
      if (c->ChainKey != GENERAL_CHAIN_KEY && !c->Blocks.empty()) any = true;
    if (!any) return fail(CouldNotFindHeader);
  }
  *perr = RoutineSucceeded;
  return stream;
}

// Whether an open file may also be used in mode.
bool check_mode(const DFile *file, const char *mode) {
  const std::string m = mode ? mode : "";
  if (m == "read") return true;
  const bool writable = !file->Flags.ReadOnlyFile;
  if (m == "old") return file->Flags.ExistingFile && writable;
  if (m == "new") return !file->Flags.ExistingFile && writable;
  if (m == "any" || m == "append") return writable;
  return false;
}

}  // namespace

Settings &settings() { return g_settings; }

DFile *file_entry(int stream) {
  if (stream < 0 || stream >= MaxFiles) return nullptr;
  return &g_table[stream];
}

DFile *known_file(int stream, int *perrval) {
  DFile *file = file_entry(stream);
  if (!file) {
    *perrval = InvalidStream;
    return nullptr;
  }
  if (!file->Used) {
    *perrval = NoFileOpen;
    return nullptr;
  }
  return file;
}

DFile *used_file(int stream, int *perrval) {
  DFile *file = known_file(stream, perrval);
  settle_write_behind(file);
  return file;
}

int lowest_free_entry() {
  for (int i = 0; i < MaxFiles; ++i)
    if (!g_table[i].Used) return i;
  return -1;
}

void free_entry(DFile *file) {
  settle_write_behind(file);
  forget_read_ahead(file);  // its task reads the descriptor closed here
  if (file->Channel) fileops().close(file->Channel);
  *file = DFile{};
}

}  // namespace rylio

using namespace rylio;

int ryl_open_data_file(const char *fname, const char *mode, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  int stream = -1;
  const std::string m = mode ? mode : "";
  if (!fname) {
    set_result(pErrorValue, pstatus, CouldNotOpenFile);
    return -1;
  }
  // A file being written behind is complete before it is opened again,
  // under any name.
  if (writing_behind())
    for (const DFile &open : g_table)
      if (open.Used && (open.Name == fname || is_file_at(&open, fname)))
        settle_write_behind(&open);
  if ((m == "old" || m == "read") && cmpr_checkfiletype(fname) == 1) {
    FILE *probe = fileops().open(fname, "rb");
    if (!probe) {
      set_result(pErrorValue, pstatus, CouldNotOpenFile);
      return -1;
    }
    int start = check_start(probe);
    fileops().close(probe);
    if (start != 0 && start != -1) {
      stream = open_as_bsl_file(fname, m.c_str(), &err);
      set_result(pErrorValue, pstatus, err);
      return stream;
    }
  }
  stream = open_as_ryl_file(fname, m, nullptr, &err);
  if (stream == -2) {
    std::fprintf(stderr, "WARNING: Using sequence number, block ids and types could be wrong.\n");
    std::fprintf(stderr, "         Error data cannot be distinguished from image data\n");
    stream = open_as_ryl_file(fname, m, SEQUENCE_NUMBER, &err);
    if (stream < 0 && err == BlockIDDuplicaton) err = ErrorLocatingBlocks;
  }
  // Bytes read ahead from a file that may be written from now on could be
  // stale by the time they are taken.
  if (stream >= 0 && !g_table[stream].Flags.ReadOnlyFile)
    forget_read_ahead_of_same_file(&g_table[stream]);
  set_result(pErrorValue, pstatus, stream >= 0 ? RoutineSucceeded : err);
  return stream >= 0 ? stream : -1;
}

int ryl_search_stream(const char *fname, const char *mode, int *pErrorValue, int *pstatus) {
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  if (!fname) return -1;
  for (int i = 0; i < MaxFiles; ++i) {
    DFile *file = &g_table[i];
    if (!file->Used || file->Name != fname) continue;
    if (!check_mode(file, mode)) set_result(pErrorValue, pstatus, IncompatibleOpeningModes);
    return i;
  }
  return -1;
}

int ryl_close_data_file(int stream, int *pErrorValue, int *pstatus) {
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  DFile *file = file_entry(stream);
  if (!file || !file->Used) return 1;
  settle_write_behind(file);

  if (file->ActiveBlock) {
    int err = disk_write_block(file->ActiveBlock);
    if (err != RoutineSucceeded) {
      set_result(pErrorValue, pstatus, err);
      return 0;
    }
  }

  if (file->Flags.CompressBeforeClosing && (!file->Flags.ExistingFile || file->Written)) {
    const char *prefix = "ryl_close_data_file";
    if (cmpr_checkfiletype(file->Name.c_str()) == 1) {
      std::fprintf(stderr, "ERROR: %s: >>%s<< is not the name of a compressed file\n", prefix,
                   file->Name.c_str());
      set_result(pErrorValue, pstatus, CompressionError);
      return 0;
    }
    if (file->Flags.ReadOnlyFile) {
      std::fprintf(stderr, "ERROR: %s: File is read-only %s\n", prefix, file->Name.c_str());
      set_result(pErrorValue, pstatus, FileIsNotWritable);
      return 0;
    }
    const int err = compress_into_place(file, prefix);
    if (err != RoutineSucceeded) {
      set_result(pErrorValue, pstatus, err);
      return 0;
    }
  }

  forget_read_ahead(file);  // its task reads the descriptor closed here
  int closed = file->Channel ? fileops().close(file->Channel) : 0;
  if (closed != 0) report_io("ryl_close_data_file", "close", file->Name);
  file->Channel = nullptr;
  free_entry(file);
  if (closed != 0) {
    set_result(pErrorValue, pstatus, CouldNotCloseFile);
    return 0;
  }
  return 1;
}

void ryl_free_data_file() {
  settle_write_behind(nullptr);
  for (auto &f : g_table) free_entry(&f);
}

// ---- settings, limits ----------------------------------------------------------------

int ryl_general_block(int writetodisk) {
  g_settings.write_general_block = writetodisk ? 1 : 0;
  return 0;
}
int ryl_headersize(int writetodisk) {
  g_settings.write_header_size = writetodisk ? 1 : 0;
  return 0;
}
int ryl_set_minimumheadersize(rlong size) {
  g_settings.minimum_header_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return 0;
}
int ryl_set_datatype(int datatype_out) {
  g_settings.output_datatype = datatype_out;
  return 0;
}
int ryl_set_datacompression(int compression_out) {
  g_settings.output_compression = compression_out;
  return 0;
}
int ryl_set_datavalueoffset(rlong offset_out) {
  g_settings.output_value_offset = offset_out;
  return 0;
}
int ryl_set_bsl_input_byteorder(int byteorder) {
  g_settings.bsl_input_byteorder = byteorder;
  return 0;
}
int ryl_set_max_line_width(rlong width) {
  g_settings.max_line_width = width > 0 ? static_cast<rulong>(width) : 0;
  return 0;
}

int ryl_maxfiles() { return MaxFiles; }
int ryl_maxkeylen() { return static_cast<int>(RylMaxKeyLen); }
int ryl_maxvallen() { return static_cast<int>(RylMaxValLen); }
int ryl_maxlinlen() { return static_cast<int>(RylMaxLinLen); }
int ryl_maxdatachains() { return 20; }
int ryl_buffersize() { return static_cast<int>(RylBufferSize); }
int ryl_maxdimensions() { return 512; }

void ryl_free_all() {
  ryl_history_free(nullptr);
  ryl_free_header(nullptr);
  ryl_free_data_file();
}
