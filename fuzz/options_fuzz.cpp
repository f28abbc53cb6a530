// The programs' command line: the input split into words, parsed by the
// option parser with the options the programs declare, and the declared
// options read back the way the per-image function reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_blocks.h"
#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio.h"
#include "src/band.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  // Option values may name files; none is opened while parsing, but keep
  // whatever might be out of the source tree.
  fuzzsupport::enter_scratch_dir("options-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzzsupport::Words line("bandplus", fuzzsupport::text(data, size));
  // The blocks are large (kilobytes of option texts): on the heap.
  fuzzsupport::Blocks<kBandBlocks> blocks;
  CmdBlk *const cb = blocks.cb;
  ImgBlk *const ib = blocks.ib;
  band_init(kBandPlus, cb, ib);
  cb->argc = line.argc();
  cb->argv = line.argv.data();
  band_declare_options(cb);

  int arg_no = 0;
  int status = -1;
  ReadOptions(line.argv.data(), &arg_no, cb, ib, &status);
  // A parse that ran out of words stands one past the last word.
  if (arg_no < 0 || arg_no > line.argc() || (status == Success && arg_no == line.argc()))
    std::abort();
  if (status == Success) {
    rlong num[kBandBlocks] = {1, 1, 1};
    for (const char *name : {"row1", "row2"}) {
      int st = -99;  // no status: shows whether the call set one
      (void)option_float(name, cb, ib, num, 1, &st);
      if (st == -99) std::abort();
    }
  }
  ryl_history_free(ViloHistoryKey);
  if (numprog_registry_size() != 0) std::abort();
  return 0;
}
