// Reading the next array ahead, beside the caller: a positional read of a
// block's stored bytes into the caller's buffer on the library's second
// thread, taken by the next read of that block when it would load exactly
// those bytes.
//
// In a series the next image's bytes are copied from the page cache while
// the current one is computed and written; the copy is as costly as the
// computing, so it is done once, straight into the array that the next
// read fills, never into a buffer of its own and copied again.
//
// Process-wide state: the counts of reads started and taken. Like the rest
// of the library, called from one thread only; the task's thread touches
// nothing but its descriptor, its buffer and its byte count.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

RylReadAheadCounts g_counts{0, 0};

// Reads len bytes at pos of the descriptor into dest, as far as they go;
// returns how many were read. Runs on the helper thread: it must not touch
// anything of the library.
std::uint64_t read_at(int fd, unsigned char *dest, std::uint64_t len, std::int64_t pos) {
  std::uint64_t done = 0;
  while (done < len) {
    const ssize_t r = ::pread(fd, dest + done, static_cast<std::size_t>(len - done),
                              static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::uint64_t>(r);
  }
  return done;
}

// The device and inode of an entry's file; false without one (a stream in
// memory, a scratch copy that has no descriptor).
bool identity(const DFile *file, dev_t *dev, ino_t *ino) {
  if (!file->Used || !file->Channel) return false;
  const int fd = fileno(file->Channel);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

}  // namespace

bool open_elsewhere(const DFile *file) {
  dev_t dev;
  ino_t ino;
  if (!identity(file, &dev, &ino)) return true;
  for (int s = 0; s < ryl_maxfiles(); ++s) {
    const DFile *other = file_entry(s);
    dev_t d;
    ino_t i;
    if (other != file && identity(other, &d, &i) && d == dev && i == ino) return true;
  }
  return false;
}

bool is_file_at(const DFile *file, const char *path) {
  dev_t dev;
  ino_t ino;
  struct stat st;
  return identity(file, &dev, &ino) && path && stat(path, &st) == 0 && st.st_dev == dev &&
         st.st_ino == ino;
}

namespace {

// Whether another entry may write the file `file` is open on: the same
// file opened for writing under another name or a second time.
bool written_elsewhere(const DFile *file) {
  dev_t dev;
  ino_t ino;
  if (!identity(file, &dev, &ino)) return true;
  for (int s = 0; s < ryl_maxfiles(); ++s) {
    const DFile *other = file_entry(s);
    if (other == file || !other->Used || other->Flags.ReadOnlyFile) continue;
    dev_t d;
    ino_t i;
    if (identity(other, &d, &i) && d == dev && i == ino) return true;
  }
  return false;
}

}  // namespace

void wait_read_ahead(DFile *file) {
  if (file && file->Ahead) file->Ahead->task.wait();
}

bool take_read_ahead(DFile *file, std::int64_t pos, std::uint64_t len, const unsigned char *dest) {
  if (!file || !file->Ahead) return false;
  ReadAhead &r = *file->Ahead;
  r.task.wait();
  const bool whole = r.pos == pos && r.len == len && r.dest == dest && r.got == len;
  file->Ahead.reset();
  if (whole) ++g_counts.Taken;
  return whole;
}

void forget_read_ahead(DFile *file) {
  if (file) file->Ahead.reset();  // the record's destructor waits for its task
}

void forget_read_ahead_of_same_file(const DFile *file) {
  dev_t dev;
  ino_t ino;
  if (!identity(file, &dev, &ino)) return;
  for (int s = 0; s < ryl_maxfiles(); ++s) {
    DFile *other = file_entry(s);
    if (other == file || !other->Ahead) continue;
    dev_t d;
    ino_t i;
    if (!identity(other, &d, &i) || (d == dev && i == ino)) forget_read_ahead(other);
  }
}

}  // namespace rylio

using namespace rylio;

int ryl_read_ahead(int stream, rlong DataNumber, rlong DataChain, void *buffer,
                   std::size_t buflen) {
  DFile *file = file_entry(stream);
  if (!file || !file->Used) return 0;
  settle_write_behind(file);
  forget_read_ahead(file);
  if (parallel_threads() < 2 || !buffer || DataChain == 0) return 0;
  // A replaced read (a test making reads fail) is honoured by reading on
  // the caller's thread through it: the positional read of the helper
  // thread would pass it by.
  if (fileops().read != ryl_default_file_ops()->read) return 0;
  // Only a plain file read as it is: not a scratch copy of a compressed
  // file, a BSL input, a temporary file or one that may be written.
  if (!file->Flags.ReadOnlyFile || file->Flags.TemporaryFile || file->FileCompression != 1 ||
      file->BslStream >= 0 || !file->Channel)
    return 0;
  const int fd = fileno(file->Channel);
  const std::uint64_t len = file->LastArrayBytes;
  if (fd < 0 || len == 0 || len > buflen) return 0;
  const std::string ckey = find_chainkey(file, DataChain);
  DChain *c = ckey.empty() ? nullptr : find_chain(file, ckey, false);
  DBlock *b = c ? find_block(c, std::to_string(DataNumber), false) : nullptr;
  // A block whose array is in memory already, or stored in a file of its
  // own, is not read from this file.
  if (!b || b == file->GeneralBlock || !b->Flags.DataExternal || b->Flags.BadBlock ||
      !b->BinaryFileName.empty() || b->BinaryLen < len)
    return 0;
  if (written_elsewhere(file)) return 0;
  auto r = std::make_unique<ReadAhead>();
  r->pos = b->BinaryPos;
  r->len = len;
  r->dest = static_cast<unsigned char *>(buffer);
  ReadAhead *p = r.get();
  file->Ahead = std::move(r);
  ++g_counts.Started;
  p->task.start([fd, p] { p->got = read_at(fd, p->dest, p->len, p->pos); });
  return 1;
}

void ryl_read_ahead_drop(int stream, const void *buffer) {
  DFile *file = file_entry(stream);
  if (file && file->Ahead && file->Ahead->dest == buffer) forget_read_ahead(file);
}

RylReadAheadCounts ryl_read_ahead_counts() { return g_counts; }
