// Header keys in square brackets, replaced from the header of an image
// file written once at start-up. The first byte of the input chooses the
// word selection and the default block, the rest is the text. A result
// always ends inside its buffer, a tight buffer included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_blocks.h"
#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/replacekey/vilo_replacekey.h"

namespace {

// Stream of in.ryl opened for reading once at start-up; every input shares it through blocks 1 and
// 2, and it stays -1 until write_header_file succeeds.
int g_stream = -1;

// Gives the replacement several cases: a title with two blanks and a tab for the word selection, a
// value holding a bracketed key, a 900-character value, another number and the -1 chain.
void write_header_file() {
  int err = 0, status = 0;
  const int s = ryl_open_data_file("in.ryl", "new", &err, &status);
  ryl_write_header_string(s, 1, 1, "Dummy", "-1", &err, &status);
  ryl_write_header_string(s, 1, 1, "Title", "two  blanks and\ttab", &err, &status);
  ryl_write_header_string(s, 1, 1, "Center_1", "12.5", &err, &status);
  ryl_write_header_string(s, 1, 1, "Pick", "2", &err, &status);
  ryl_write_header_string(s, 1, 1, "Expr", "[Pick]*3", &err, &status);
  ryl_write_header_string(s, 1, 1, "Long", std::string(900, 'x').c_str(), &err, &status);
  ryl_write_header_string(s, 2, 1, "Center_1", "99", &err, &status);
  ryl_write_header_string(s, 1, -1, "Dummy", "-2", &err, &status);
  ryl_close_data_file(s, &err, &status);
  // The file is closed and reopened so the inputs read back what was written; a failed reopen
  // stops the run before any input.
  g_stream = ryl_open_data_file("in.ryl", "read", &err, &status);
  if (status || g_stream < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  fuzzsupport::enter_scratch_dir("replacekey-fuzz");
  // Runs after entering the scratch directory, so in.ryl is written there.
  write_header_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  // For example, first byte 0x0E gives npar 2 and (0x0E >> 2) & 3 = 3, which % 3 folds to block 0.
  const rlong npar = data[0] & 3;
  const int blkno = ((data[0] >> 2) & 3) % 3;  // the caller's default block is a real one
  const std::string s = fuzzsupport::text(data + 1, size - 1);

  fuzzsupport::Blocks<3> blocks;
  CmdBlk *const cb = blocks.cb;
  ImgBlk *const ib = blocks.ib;
  InitOptions("<in> <out>", "prog V1.0", nullptr, 1, cb, ib, 3);
  // Blocks 1 and 2 are marked as already open on the shared stream; block 0 keeps what InitOptions
  // set.
  for (int k = 1; k < 3; ++k) {
    ib[k].Stream = g_stream;
    ib[k].StreamOpenMode = IO_Old;
  }
  std::snprintf(ib[1].FileName, IO_len, "%s", "/data/run/img0007.ryl.gz");
  ib[1].FileNumber = 7;
  ib[2].LoopNumber = 3;
  rlong num[3] = {1, 1, 2};

  const std::size_t caps[] = {IO_len, 5};
  for (std::size_t cap : caps) {
    // A result with no NUL within cap is caught by memchr.
    std::string buf(cap, '\x5a');
    int status = -1;
    char *r = replacekey(buf.data(), cap, s.c_str(), npar, cb, ib, num, blkno, &status);
    if (r && std::memchr(r, '\0', cap) == nullptr) std::abort();
    status = -1;
    r = linekeyvalue(buf.data(), cap, s.c_str(), npar, cb, ib, num, blkno, &status);
    if (r && std::memchr(r, '\0', cap) == nullptr) std::abort();
  }
  // These routines take no buffer; they run only so a crash or a leftover registry entry shows.
  int status = -1;
  (void)doublekeyvalue(s.c_str(), cb, ib, num, blkno, &status);
  (void)floatkeyvalue(s.c_str(), cb, ib, nullptr, blkno, &status);
  (void)longkeyvalue(s.c_str(), cb, ib, num, blkno, &status);
  (void)hasreplacekey(s.c_str());
  if (numprog_registry_size() != 0) std::abort();
  return 0;
}
