// rylcat: gathers the blocks of several ryl (or BSL) files into one new
// file, input after input, keeping every block's chain, number, header and
// array as stored. It joins the outputs of a series that was processed in
// parts (scripts/split-series): each part wrote the images of its number
// range, so the gathered file holds the same images under the same numbers
// as one run over the whole range would have written.
//
// Only the data-file library's public header is used.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "rylpack/rylio/rylio.h"
#include "src/tool_input.h"

namespace {

constexpr const char *kVersion = "rylcat 1.0";
constexpr const char *kHeaderKey = "rylcat";

void usage(std::FILE *out) {
  std::fprintf(out,
               "usage: rylcat [--] OUTPUT INPUT...\n"
               "Writes every block of the inputs (images, variances, other chains; not the\n"
               "general block), input after input, into the new file OUTPUT, with its chain,\n"
               "number, header and array unchanged. OUTPUT must not exist yet; two inputs\n"
               "holding the same block number of a chain are refused. A name ending in .gz\n"
               "is a compressed file, as in the programs.\n"
               "  -h, --help     this text\n"
               "  --version      the version\n"
               "Exit status: 0 done, 1 a file could not be read or written (OUTPUT is\n"
               "removed again), 2 usage error.\n");
}

struct Failure {
  std::string text;
};

std::string error_name(int err) {
  const char *name = ryl_errval2name(err);
  return name ? name : "error " + std::to_string(err);
}

// Copies one block of input stream `in` to output stream `out`: the header
// (reserved keys aside) first, then the array exactly as stored, so that a
// block of bytes or of a non-native byte order keeps its type, order and
// raster orientation.
void copy_block(int in, int out, rlong num, rlong chain, int *err, int *status) {
  ryl_new_header(kHeaderKey);
  ryl_read_header(in, num, chain, kHeaderKey, err, status);
  if (*status) return;
  ryl_write_header(out, num, chain, kHeaderKey, err, status);
  if (*status) return;
  rlong *dim = nullptr;
  std::size_t size = 0;
  void *data = nullptr;
  int datatype = 0, byteorder = 0;
  rlong offset = 0, raster = 0;
  ryl_read_data_raw(in, num, chain, &dim, &size, &data, &datatype, &offset, &byteorder, &raster,
                    err, status);
  if (*status) return;
  ryl_write_data_raw(out, num, chain, dim, data, datatype, offset, byteorder, raster, err, status);
}

// Appends every block of `path` to `out`, remembering each (chain, number)
// in `seen` so that a block of an earlier input is never overwritten.
void append_file(const std::string &path, int out, std::set<std::pair<rlong, rlong>> &seen) {
  if (const std::string why = tool_input_problem(path); !why.empty())
    throw Failure{path + ": " + why};
  int err = 0, status = 0;
  const int in = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (in < 0 || status) throw Failure{path + ": cannot read (" + error_name(err) + ")"};
  struct Closer {
    int stream;
    ~Closer() {
      int e = 0, s = 0;
      ryl_close_data_file(stream, &e, &s);
    }
  } closer{in};
  // A damaged or cut input would be gathered short without a word.
  RylFileEnd end{};
  if (ryl_file_end(in, &end, &err, &status) && end.Kind != RylFileWhole) {
    char what[400];
    throw Failure{path + ": " + ryl_file_end_text(&end, what, sizeof what) +
                  ": its blocks cannot all be gathered (" +
                  error_name(end.Kind == RylFileCut ? EndOfFileDetected : ErrorLocatingBlocks) +
                  ")"};
  }

  const rlong *chains = ryl_chain_numbers(in, &err, &status);
  if (!chains || status) throw Failure{path + ": cannot list its chains (" + error_name(err) + ")"};
  // The library's lists stay valid only until another block is opened.
  const std::vector<rlong> chain_list(chains + 1, chains + 1 + chains[0]);
  for (const rlong chain : chain_list) {
    if (chain == 0) continue;  // the general block belongs to a file, not to an image
    const rlong *blocks = ryl_block_numbers(in, chain, &err, &status);
    if (!blocks || status)
      throw Failure{path + ": cannot list chain " + std::to_string(chain) + " (" +
                    error_name(err) + ")"};
    const std::vector<rlong> numbers(blocks + 1, blocks + 1 + blocks[0]);
    for (const rlong num : numbers) {
      const std::string what =
          "block " + std::to_string(num) + " of chain " + std::to_string(chain);
      if (!seen.insert({chain, num}).second)
        throw Failure{path + ": " + what + " is already taken by an earlier input"};
      // A block whose description cannot be read is damaged: copying its
      // bytes would pass the damage on under a new name.
      rlong *dim = nullptr;
      std::size_t size = 0;
      ryl_read_data_dimension(in, num, chain, &dim, &size, &err, &status);
      if (status) {
        int perr = 0, pstatus = 0;
        const long long pos = ryl_block_position(in, num, chain, &perr, &pstatus);
        throw Failure{path + ": " + what + " (header at byte " + std::to_string(pos) +
                      ") cannot be read (" + error_name(err) + ")"};
      }
      copy_block(in, out, num, chain, &err, &status);
      if (status) throw Failure{path + ": cannot copy " + what + " (" + error_name(err) + ")"};
    }
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  std::vector<std::string> names;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options_done && (a == "-h" || a == "--help")) {
      usage(stdout);
      return 0;
    }
    if (!options_done && a == "--version") {
      std::printf("%s (data-file library %s)\n", kVersion, ryl_libversion());
      return 0;
    }
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "rylcat: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
    names.push_back(a);
  }
  if (names.size() < 2) {
    std::fprintf(stderr, "rylcat: an output and at least one input are needed\n");
    usage(stderr);
    return 2;
  }
  const std::string &output = names[0];
  struct stat st;
  if (::stat(output.c_str(), &st) == 0) {
    std::fprintf(stderr, "rylcat: %s exists; rylcat writes only new files\n", output.c_str());
    return 1;
  }

  int err = 0, status = 0;
  const int out = ryl_open_data_file(output.c_str(), "new", &err, &status);
  if (out < 0 || status) {
    std::fprintf(stderr, "rylcat: %s: cannot create (%s)\n", output.c_str(),
                 error_name(err).c_str());
    return 1;
  }
  std::string failure;
  try {
    std::set<std::pair<rlong, rlong>> seen;
    for (std::size_t i = 1; i < names.size(); ++i) append_file(names[i], out, seen);
  } catch (const Failure &f) {
    failure = f.text;
  }
  int close_status = 0;
  ryl_close_data_file(out, &err, &close_status);
  ryl_free_header(kHeaderKey);
  if (failure.empty() && close_status)
    failure = output + ": cannot finish writing (" + error_name(err) + ")";
  if (!failure.empty()) {
    // A half-gathered file would pass for a whole one.
    std::remove(output.c_str());
    std::fprintf(stderr, "rylcat: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
