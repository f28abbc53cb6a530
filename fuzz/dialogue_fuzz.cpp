// The programs' argument dialogue with the answers taken from the input, as
// a user would type them, one per line. The questions name files: the
// dialogue runs in a scratch directory that holds a small series written at
// start-up (input1.ryl with two images, input2.ryl with one), so that
// answers naming them get as far as reading their headers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_blocks.h"
#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio.h"
#include "src/band.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace {

const char *const kInputs[] = {"input1.ryl", "input2.ryl"};

void write_series(const char *name, int images, float dummy) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(name, "new", &err, &status);
  const rlong dim[] = {2, 8, 6};
  std::vector<float> pixels(48);
  for (int k = 1; k <= images; ++k) {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i) + k;
    pixels[0] = dummy;
    ryl_write_header_float(s, k, 1, "Dummy", dummy, &err, &status);
    ryl_write_header_float(s, k, 1, "Offset_1", 1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "PSize_1", 1e-4f, &err, &status);
    ryl_write_header_float(s, k, 1, "PSize_2", 2e-4f, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_1", 4.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_2", 3.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "SampleDistance", 0.1f, &err, &status);
    ryl_write_header_float(s, k, 1, "WaveLength", 1e-10f, &err, &status);
    ryl_write_header_line(s, k, 1, "Title", "dialogue seed", &err, &status);
    ryl_write_data(s, k, 1, dim, pixels.data(), MFloat, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  if (status) std::abort();
}

// Answers may name outputs that the dialogue creates; only the inputs stay
// from one run to the next, so that every input starts from the same
// directory.
void tidy_scratch_dir() {
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (name == kInputs[0] || name == kInputs[1]) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  fuzzsupport::enter_scratch_dir("dialogue-fuzz");
  write_series(kInputs[0], 2, -1.0f);
  write_series(kInputs[1], 1, 0.0f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string answers = fuzzsupport::text(data, size);
  if (answers.empty()) answers = "\n";  // an empty memory stream cannot be opened everywhere
  std::unique_ptr<FILE, int (*)(FILE *)> in(fmemopen(answers.data(), answers.size(), "r"),
                                            &std::fclose);
  if (!in) std::abort();

  char program[] = "bandplus";
  char *argv[] = {program, nullptr};
  fuzzsupport::Blocks<kBandBlocks> blocks;
  CmdBlk *const cb = blocks.cb;
  ImgBlk *const ib = blocks.ib;
  band_init(kBandPlus, cb, ib);
  cb->argc = 1;
  cb->argv = argv;
  band_declare_options(cb);
  int arg_no = 0;
  int status = -1;
  ReadOptions(argv, &arg_no, cb, ib, &status);
  if (status != Success) std::abort();
  cb->infile = in.get();

  argv_start(cb, 1);
  user_io(kBandPlus, cb, ib, &status);
  if (status == Success) argv_end(cb);

  int close_status = -1;
  vilo_close_all_images(cb, ib, &close_status);
  ryl_history_free(ViloHistoryKey);
  tidy_scratch_dir();
  if (numprog_registry_size() != 0) std::abort();
  return 0;
}
