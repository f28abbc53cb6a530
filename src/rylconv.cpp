// rylconv: converts image series between ryl files and the files every
// other tool opens: TIFF (32-bit float pages) and HDF5 in the NeXus layout.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "src/conv/conv.h"
#include "src/tool_input.h"
#include "vilopack/expression/vilo_expression.h"

namespace {

constexpr const char *kVersion = "rylconv 1.0";
// Printed after the help request and, through usage_error, after every wrong-usage message, so
// both show the same synopsis.
constexpr const char *kUsage =
    "usage: rylconv [--from F] [--to F] [--images FIRST LAST] [--split] [--compress]\n"
    "               [--dataset PATH] [-f] INPUT OUTPUT\n";
constexpr const char *kHelp =
    "Converts an image series from a ryl file (also .gz/.rylgz and BSL) to TIFF or\n"
    "HDF5 (NeXus), or back. The formats come from the names (.ryl .gz .rylgz;\n"
    ".tif .tiff; .h5 .hdf5 .nxs) or from --from/--to ryl|tiff|hdf5.\n"
    "\n"
    "  --images FIRST LAST  only the images numbered FIRST to LAST of a ryl input\n"
    "  --split              TIFF: one file per image, OUTPUT's name with the\n"
    "                       image number (out.tif -> out_0001.tif, out_0002.tif, ...)\n"
    "  --compress           HDF5: deflate every image (HDF5's gzip filter)\n"
    "  --dataset PATH       HDF5 input: the 2-D or 3-D data set of the images\n"
    "                       (default /entry/data/data, the layout rylconv writes)\n"
    "  -f                   replace an existing OUTPUT\n"
    "  --help, --version\n"
    "\n"
    "TIFF: one page per image, 32-bit floats, the image's header keys as JSON in\n"
    "the ImageDescription tag ({\"rylconv\":1,\"image\":N,\"keys\":{...}}). Pages\n"
    "show the picture rylpng shows: the last row of the image is the top row of\n"
    "the page. Variance images are not written to TIFF. Read back: pages of 8-,\n"
    "16-, 32- or 64-bit integers or 32-/64-bit floats, each becoming an image of\n"
    "its own type; keys and numbers come back from pages rylconv wrote.\n"
    "\n"
    "HDF5: /entry (NXentry) / data (NXdata, signal data): data float32 (images,\n"
    "Dim_2, Dim_1), one image a chunk, attribute dummy; data_errors float64, the\n"
    "square roots of the variances (negative where a pixel has no variance);\n"
    "image_number; /entry/instrument/header/<key>: one string per image (empty\n"
    "where an image lacks the key).\n"
    "\n"
    "Nothing is left of a failed conversion: the output is written under a\n"
    "temporary name beside it and renamed at the end. Progress is shown on\n"
    "standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 converted, 1 a file could not be read or written, 2 wrong\n"
    "usage.\n";

// Writes the message with the program prefix and then the synopsis to standard error, and returns
// 2, so a caller can end main with `return usage_error(...)` and give the wrong-usage exit status.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "rylconv: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char *argv[]) {
  ConvRequest req;
  std::vector<std::string> names;
  bool options_done = false;
  for (int a = 1; a < argc; ++a) {
    const std::string w = argv[a];
    // Takes the word after the option by advancing `a`, so the loop does not read it again as a
    // name; with no word left it reports the error itself and yields null, and the caller only
    // returns 2.
    const auto value = [&](const char *what) -> const char * {
      return a + 1 < argc ? argv[++a] : (usage_error(w + " needs " + what), nullptr);
    };
    // Words after "--", a lone "-" and words not starting with '-' are all taken as file names.
    if (options_done || w.size() < 2 || w[0] != '-') {
      names.push_back(w);
    } else if (w == "--") {
      options_done = true;
    } else if (w == "--help" || w == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (w == "--version") {
      std::printf("%s (data-file library %s; %s)\n", kVersion, ryl_libversion(),
                  conv_library_versions().c_str());
      return 0;
    } else if (w == "--from" || w == "--to") {
      const char *v = value("a format: ryl, tiff or hdf5");
      if (!v) return 2;
      const int f = conv_format_of_word(v);
      if (!f) return usage_error(w + ": \"" + v + "\" is no format; give ryl, tiff or hdf5");
      (w == "--from" ? req.from : req.to) = f;
    } else if (w == "--images") {
      const char *first = value("FIRST and LAST");
      // The second value is asked for only when the first was found, so a missing FIRST gives one
      // message, not two.
      const char *last = first ? value("FIRST and LAST") : nullptr;
      if (!last) return 2;
      int s1 = 0, s2 = 0;
      req.first = longexpr(first, &s1);
      req.last = longexpr(last, &s2);
      // A nonzero status from longexpr means the word is not a number. Empty words are refused as
      // well, and so is a reversed range: "--images 12 2" fails because 12 > 2.
      if (s1 || s2 || !*first || !*last || req.first > req.last)
        return usage_error("--images needs two image numbers FIRST <= LAST, not " +
                           std::string(first) + " " + last);
      // Marks FIRST and LAST as given, separately from their values.
      req.images_set = true;
    } else if (w == "--dataset") {
      const char *v = value("the path of a data set (for example /entry/data/data)");
      if (!v) return 2;
      req.dataset = v;
    } else if (w == "--split") {
      req.split = true;
    } else if (w == "--compress") {
      req.compress = true;
    } else if (w == "-f" || w == "--force") {
      req.force = true;
    } else {
      return usage_error("unknown option " + w);
    }
  }
  // Exactly one input and one output are accepted, in that order. With three names, such as "a b
  // c", the message names the last one: "not c".
  if (names.size() != 2)
    return usage_error(names.size() < 2 ? "an input and an output are needed"
                                        : "one input and one output, not " + names.back());
  req.input = names[0];
  req.output = names[1];
  // The input is checked before any conversion starts; a non-empty reason ends the run with status
  // 1.
  if (const std::string why = tool_input_problem(req.input); !why.empty()) {
    std::fprintf(stderr, "rylconv: %s: %s\n", req.input.c_str(), why.c_str());
    return 1;
  }
  // The progress line is only wanted when a person watches standard error; redirected runs keep it
  // silent.
  req.progress = ::isatty(STDERR_FILENO) == 1;
  ConvResult res;
  int status = 0;
  conv_convert(&req, &res, &status);
  // Runs after conv_convert whatever its status, so it comes before each of the returns below.
  ryl_free_all();
  // A status of 2 from the conversion is treated as wrong usage and gets the synopsis and exit 2.
  // Any other nonzero status is a read or write failure and exits 1.
  if (status == 2) return usage_error(res.message);
  if (status) {
    std::fprintf(stderr, "rylconv: %s\n", res.message.c_str());
    return 1;
  }
  // A note does not fail the run; it goes to standard error beside the success line.
  if (!res.note.empty()) std::fprintf(stderr, "rylconv: note: %s\n", res.note.c_str());
  // For 3 images and 2 variance images this prints "out.h5: 3 images and 2 variance images
  // written". The temporary string passed through c_str lives until the end of the full
  // expression, which lasts past the printf call.
  std::printf("%s: %lld image%s%s written\n", req.output.c_str(), res.images,
              res.images == 1 ? "" : "s",
              res.variances ? (" and " + std::to_string(res.variances) + " variance image" +
                               (res.variances == 1 ? "" : "s"))
                                  .c_str()
                            : "");
  return 0;
}
