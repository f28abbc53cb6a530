// rylpng: an 8-bit PNG preview of an image of a data file, scaled between
// percentiles of its values (or logarithmically), dummies in a colour of
// their own, shown the way the image's raster orientation means it.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "src/tool_input.h"
#include "vilopack/expression/vilo_expression.h"

namespace {

// Printed by --version together with the data-file library's own version.
constexpr const char *kVersion = "rylpng 1.0";
// Printed after every usage error and in front of the help text.
constexpr const char *kUsage =
    "usage: rylpng [-b BLOCK] [-c CHAIN] [--all] [-o OUT.png] [-p LO,HI] [--log]\n"
    "              [--map gray|lab] [--max-size N] [-f] FILE\n";
constexpr const char *kHelp =
    "Writes an 8-bit PNG preview of an image of a data file (ryl, compressed,\n"
    "BSL).\n"
    "\n"
    "  -b BLOCK      the image number (default: the first image of the chain)\n"
    "  -c CHAIN      the chain (default 1, the images; -1 their variances)\n"
    "  --all         every image of the chain, one PNG each\n"
    "  -o OUT.png    the PNG written; with --all, and without -o (the file's\n"
    "                name without its extension, in the current directory),\n"
    "                the name gets _<image number> before .png\n"
    "  -p LO,HI      percentiles of the values that become black and white\n"
    "                (the ends of the colour map); default 1,99.5\n"
    "  --log         scale log10 of the values instead (values <= 0 show as\n"
    "                the low end)\n"
    "  --map M       gray (default) or lab: a map whose lightness rises evenly\n"
    "                (perceptually uniform, in the OKLab colour space) from\n"
    "                dark blue over green to light yellow\n"
    "  --max-size N  shrink larger images by averaging whole blocks of pixels\n"
    "                until neither side exceeds N\n"
    "  -f            overwrite an existing PNG (never the input)\n"
    "  --help, --version\n"
    "\n"
    "Which way is up: the picture shows coordinate 1 to the right and\n"
    "coordinate 2 upwards, so the first row of the image is at the bottom,\n"
    "whatever raster orientation the file stores it in. Dummy pixels (and\n"
    "values that are not numbers) are magenta.\n"
    "\n"
    "Exit status: 0 when every PNG was written, 1 when a file could not be\n"
    "read or written, 2 for wrong usage.\n";

// The parsed command line. block counts only when block_set is true, so "-b 0" differs from no -b.
// lo and hi are percentiles that main keeps within 0 <= lo < hi <= 100. A max_size of 0 means no
// shrinking.
struct Options {
  std::string file, out;
  long long chain = 1, block = 0;
  bool block_set = false, all = false, log = false, force = false, lab = false;
  double lo = 1.0, hi = 99.5;
  long long max_size = 0;
};

// Prints the message and the usage lines to stderr and returns 2, the exit status for wrong usage,
// so callers can return its result directly.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "rylpng: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Parses with longexpr, so any expression that longexpr accepts counts, not only plain digits. An
// empty text is refused even when longexpr reports status 0.
bool integer(const char *text, long long &v) {
  int status = 0;
  v = longexpr(text, &status);
  return status == 0 && *text;
}

// ------------------------------------------------------------ colours

using Rgb = std::array<unsigned char, 3>;
// Used for dummies and for values that are not finite. render starts every pixel with it and
// replaces it only for mapped pixels.
constexpr Rgb kDummyColour = {255, 0, 255};

// sRGB of an OKLab colour, or false when it lies outside the sRGB gamut.
bool oklab_to_srgb(double L, double a, double b, Rgb &rgb) {
  // Inverse OKLab: these three lines give the cube roots of the LMS responses, which the next line
  // cubes. The matrix after that turns LMS into linear sRGB.
  const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  const double lin[3] = {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                         -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                         -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
  for (int c = 0; c < 3; ++c) {
    // A linear component outside [0, 1], beyond a rounding tolerance of 1e-9, means the colour is
    // out of gamut. Components already stored in rgb stay there, but colour_map overwrites them on
    // its next try. The clamp only removes the tolerance.
    if (lin[c] < -1e-9 || lin[c] > 1 + 1e-9) return false;
    const double v = std::clamp(lin[c], 0.0, 1.0);
    // The sRGB transfer curve: linear below 0.0031308, a 1/2.4 power above it, then rounded to
    // 0..255.
    const double g = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    rgb[static_cast<std::size_t>(c)] = static_cast<unsigned char>(std::lround(g * 255));
  }
  return true;
}

// 256 colours: gray, or lightness rising linearly in OKLab from 0.30 to
// 0.95 while the hue turns from blue (260 degrees) to yellow (100 degrees),
// each at the largest chroma up to 0.13 that sRGB can show.
std::array<Rgb, 256> colour_map(bool lab) {
  std::array<Rgb, 256> map{};
  for (int i = 0; i < 256; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!lab) {
      const auto g = static_cast<unsigned char>(i);
      map[k] = {g, g, g};
      continue;
    }
    // Worked example: i = 128 gives t ≈ 0.502, L ≈ 0.626 and a hue of about 179.7°. i = 0 gives L
    // 0.30 at 260°, and i = 255 gives L 0.95 at 100°.
    const double t = i / 255.0;
    const double L = 0.30 + 0.65 * t;
    const double hue = (260.0 - 160.0 * t) * std::acos(-1.0) / 180.0;
    // Chroma starts at 0.13 and drops by 0.002 until the colour fits sRGB. Each entry is therefore
    // about as saturated as the gamut allows at its lightness and hue, to within one step.
    double c = 0.13;
    Rgb rgb{};
    while (c > 0 && !oklab_to_srgb(L, c * std::cos(hue), c * std::sin(hue), rgb)) c -= 0.002;
    // When no tried chroma fits, the neutral gray of lightness L is used instead of the components
    // of the last failed try.
    if (c <= 0) oklab_to_srgb(L, 0, 0, rgb);
    map[k] = rgb;
  }
  return map;
}

// ------------------------------------------------------------ images

struct Image {
  // d1 pixels along coordinate 1 in each row, d2 rows along coordinate 2. v and dummy both hold d1
  // * d2 entries, and pixel (i, j) sits at index j * d1 + i.
  int d1 = 0, d2 = 0;
  std::vector<float> v;  // coordinate 1 fastest, normal orientation
  // One flag per pixel of v, nonzero for a dummy. The value in v of a dummy pixel is never used
  // for colour.
  std::vector<unsigned char> dummy;
};

// Averages whole f x f blocks (the last ones at the edges as they are) of
// the values that are not dummies; a block of dummies only is a dummy.
Image shrink(const Image &in, int f) {
  Image out;
  // Sizes round up. 10 x 6 with f = 4 gives 3 x 2. Its last column of blocks averages only 2
  // pixels across, and its last row only 2 pixels down.
  out.d1 = (in.d1 + f - 1) / f;
  out.d2 = (in.d2 + f - 1) / f;
  const std::size_t n = static_cast<std::size_t>(out.d1) * static_cast<std::size_t>(out.d2);
  // Sums are kept in double, with a count for each output pixel. Only pixels that are not dummies
  // are added, so a block's mean ignores its dummies.
  std::vector<double> sum(n, 0.0);
  std::vector<int> count(n, 0);
  for (int j = 0; j < in.d2; ++j)
    for (int i = 0; i < in.d1; ++i) {
      const std::size_t p = static_cast<std::size_t>(j) * static_cast<std::size_t>(in.d1) +
                            static_cast<std::size_t>(i);
      if (in.dummy[p]) continue;
      // Pixel (i, j) falls into output pixel (i / f, j / f). With f = 2, pixel (5, 3) goes to (2,
      // 1).
      const std::size_t q = static_cast<std::size_t>(j / f) * static_cast<std::size_t>(out.d1) +
                            static_cast<std::size_t>(i / f);
      sum[q] += in.v[p];
      ++count[q];
    }
  out.v.resize(n);
  out.dummy.resize(n);
  for (std::size_t q = 0; q < n; ++q) {
    // A block without any valid pixel becomes a dummy, and its value is left at 0.
    out.dummy[q] = count[q] == 0;
    out.v[q] = count[q] ? static_cast<float>(sum[q] / count[q]) : 0.0f;
  }
  return out;
}

// The value at percentile q of the sorted values: linear between the two
// nearest ranks.
double percentile(std::vector<double> &values, double q) {
  // Needs at least one value; render calls it only then. pos is the fractional rank. With 5 values
  // and q = 99.5, pos = 3.98 and k = 3.
  const double pos = q / 100.0 * static_cast<double>(values.size() - 1);
  const auto k = static_cast<std::size_t>(std::floor(pos));
  // nth_element puts the k-th smallest value at k and only larger or equal ones after it, so the
  // next rank is the minimum of the rest. This reorders values, which no caller needs in order.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  const double a = values[k];
  // At q = 100, k is the last index and the largest value is returned without interpolation. With
  // the seven values 0..5 and 7, the result is 7.
  if (k + 1 >= values.size()) return a;
  const double b = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                     values.end());
  // With the values 0, 1, 2, 3, 4 and q = 99.5, a = 3 and b = 4, so the result is 3 + 0.98 * 1 =
  // 3.98.
  return a + (pos - static_cast<double>(k)) * (b - a);
}

// What one PNG got: its path, its size after shrinking, the shrink factor, and the values lo and
// hi that map to the two ends of the colour map. lo and hi stay 0 when the image has no usable
// value. image() prints them.
struct Written {
  std::string path;
  int width = 0, height = 0, shrunk = 1;
  double lo = 0, hi = 0;
};

class Previewer {
 public:
  // Keeps a reference to the options, so they must outlive the Previewer. The 256 colours are
  // built once and used for every image.
  explicit Previewer(const Options &o) : o_(o), map_(colour_map(o.lab)) {}

  // One image of the open stream s into one PNG. false after a message.
  bool image(int s, long long number) {
    int err = 0, status = 0;
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    const rlong n = static_cast<rlong>(number), c = static_cast<rlong>(o_.chain);
    // Reads the pixels converted to float (MFloat). A return other than 1, a nonzero status, or a
    // null dim or data all count as unreadable, and the library's error name goes into the
    // message.
    if (ryl_read_data(s, n, c, &dim, &size, &data, MFloat, &err, &status) != 1 || status ||
        !dim || !data)
      return fail(std::string("image ") + std::to_string(number) + " of chain " +
                  std::to_string(o_.chain) + " cannot be read (" + error_name(err) + ")");
    // dim[0] is taken as the number of dimensions, and dim[1] and dim[2] as the sizes.
    // One-dimensional data becomes a single row. Sides above 1000000 are refused, which keeps each
    // side within int.
    if (dim[0] < 1 || dim[0] > 2 || dim[1] < 1 || (dim[0] == 2 && dim[2] < 1) ||
        dim[1] > 1000000 || (dim[0] == 2 && dim[2] > 1000000))
      return fail("image " + std::to_string(number) + " is not a two-dimensional image");
    Image im;
    im.d1 = static_cast<int>(dim[1]);
    im.d2 = dim[0] == 2 ? static_cast<int>(dim[2]) : 1;
    const float *f = static_cast<const float *>(data);
    // Copies d1 * d2 floats out of the buffer that ryl_read_data filled.
    im.v.assign(f, f + static_cast<std::size_t>(im.d1) * static_cast<std::size_t>(im.d2));

    float dummy = 0.0f, ddummy = 0.0f;
    int st = 0;
    // A missing or unreadable Dummy header is taken as 0. st is reset before the DDummy read so
    // that its status is judged on its own.
    if (ryl_read_header_float(s, n, c, "Dummy", &dummy, &err, &st) != 1 || st) dummy = 0.0f;
    st = 0;
    if (ryl_read_header_float(s, n, c, "DDummy", &ddummy, &err, &st) != 1 || st)
      ddummy = DDSET(dummy);
    im.dummy.resize(im.v.size());
    for (std::size_t p = 0; p < im.v.size(); ++p)
      im.dummy[p] = !std::isfinite(im.v[p]) || DUMMY(im.v[p], dummy, ddummy);

    Written w;
    // The name depends only on the options and the image number, so it is chosen before any
    // shrinking.
    w.path = out_name(number);
    if (o_.max_size > 0) {
      const long long side = std::max(im.d1, im.d2);
      // The factor is the ceiling of the longer side over max_size. 10 x 6 with --max-size 5 gives
      // 2, hence 5 x 3. A side of 1001 with N = 1000 also gives 2, and 501 pixels.
      w.shrunk = static_cast<int>((side + o_.max_size - 1) / o_.max_size);
      if (w.shrunk > 1) im = shrink(im, w.shrunk);
    }
    w.width = im.d1;
    w.height = im.d2;
    // render sets w.lo and w.hi, which the line printed below reports.
    std::vector<unsigned char> rgb = render(im, w);
    if (!write_png(w, rgb)) return false;
    // One line on stdout per PNG, for example "a.png: 4 x 2 pixels from a.ryl image 1 (chain 1),
    // linear scaling 0% = 0 .. 100% = 7, gray map, dummies magenta".
    std::printf("%s: %d x %d pixels from %s image %lld (chain %lld)%s, %s %g%% = %g .. %g%% = %g, "
                "%s map, dummies magenta\n",
                w.path.c_str(), w.width, w.height, o_.file.c_str(), number, o_.chain,
                w.shrunk > 1 ? (", shrunk " + std::to_string(w.shrunk) + "x").c_str() : "",
                o_.log ? "log10 scaling" : "linear scaling", o_.lo, w.lo, o_.hi, w.hi,
                o_.lab ? "lab" : "gray");
    return true;
  }

 private:
  // The library's name for an error code, or "unknown error" when it gives none.
  static const char *error_name(int err) {
    const char *name = ryl_errval2name(err);
    return name ? name : "unknown error";
  }

  // Messages go to stderr, prefixed with the tool and the input file. It returns false so that
  // callers can write "return fail(...)".
  bool fail(const std::string &message) const {
    std::fprintf(stderr, "rylpng: %s: %s\n", o_.file.c_str(), message.c_str());
    return false;
  }

  std::string out_name(long long number) const {
    // Examples: "-o s.png --all" gives s_1.png. Input d/x.ryl.gz without -o gives x_3.png for
    // image 3, whether or not --all is given. "-o out --all" gives out_1.png.
    if (!o_.out.empty() && !o_.all) return o_.out;  // one image: the name as given
    std::string base = o_.out;
    if (base.empty()) {
      base = o_.file;
      const std::size_t slash = base.rfind('/');
      if (slash != std::string::npos) base.erase(0, slash + 1);
      if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0)
        base.resize(base.size() - 3);
      const std::size_t dot = base.rfind('.');
      // Requiring dot > 0 keeps a name that starts with a dot, such as ".ryl", whole; it becomes
      // ".ryl_1.png".
      if (dot != std::string::npos && dot > 0) base.resize(dot);
      base += ".png";
    }
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
      base.resize(base.size() - 4);
    return base + "_" + std::to_string(number) + ".png";
  }

  // The value on the scaled axis: the value itself, or log10 under --log. Values <= 0 give
  // -infinity there.
  double shown(float v) const {
    if (!o_.log) return v;
    return v > 0 ? std::log10(static_cast<double>(v)) : -HUGE_VAL;
  }

  // The colours, top row first: the last row of the image is the top of
  // the picture.
  std::vector<unsigned char> render(const Image &im, Written &w) const {
    // Percentiles come only from the finite scaled values of pixels that are not dummies. Under
    // --log, values <= 0 are therefore left out of the percentiles too.
    std::vector<double> values;
    values.reserve(im.v.size());
    for (std::size_t p = 0; p < im.v.size(); ++p) {
      if (im.dummy[p]) continue;
      const double x = shown(im.v[p]);
      if (std::isfinite(x)) values.push_back(x);
    }
    // Without any such value, lo and hi stay 0, and every pixel that is not a dummy is mapped by
    // the branch for hi <= lo.
    if (!values.empty()) {
      w.lo = percentile(values, o_.lo);
      w.hi = percentile(values, o_.hi);
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(im.d1) *
                                   static_cast<std::size_t>(im.d2) * 3);
    // Output row r takes image row d2 - 1 - r. In a 4 x 2 image, output row 0, the top of the
    // picture, is image row 1.
    for (int r = 0; r < im.d2; ++r) {
      const int j = im.d2 - 1 - r;
      for (int i = 0; i < im.d1; ++i) {
        const std::size_t p = static_cast<std::size_t>(j) * static_cast<std::size_t>(im.d1) +
                              static_cast<std::size_t>(i);
        Rgb colour = kDummyColour;
        if (!im.dummy[p]) {
          const double x = shown(im.v[p]);
          // t runs from 0 at lo to 1 at hi. With lo 0 and hi 7, the value 4 gives t ≈ 0.571 and
          // colour index lround(145.7) = 146. When hi equals lo, values above lo go to the high
          // end and the rest to the low end.
          double t = w.hi > w.lo ? (x - w.lo) / (w.hi - w.lo) : (x > w.lo ? 1.0 : 0.0);
          // Written as !(t > 0), so that a NaN t also becomes 0, as do values below lo.
          if (!(t > 0)) t = 0;  // also -inf of a value <= 0 under --log
          t = std::min(t, 1.0);
          colour = map_[static_cast<std::size_t>(std::lround(t * 255))];
        }
        std::memcpy(&rgb[(static_cast<std::size_t>(r) * static_cast<std::size_t>(im.d1) +
                          static_cast<std::size_t>(i)) *
                         3],
                    colour.data(), 3);
      }
    }
    return rgb;
  }

  // Written under a temporary name and renamed into place, so that no
  // half-written PNG is ever left under the name asked for.
  bool write_png(const Written &w, const std::vector<unsigned char> &rgb) const {
    struct stat st {};
    // Existence is checked with stat. Without -f, an existing file of any kind stops this image
    // only.
    if (!o_.force && stat(w.path.c_str(), &st) == 0)
      return fail(w.path + " exists (-f overwrites it)");
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::string tmp = w.path + ".part";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w.width);
    png.height = static_cast<png_uint_32>(w.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng take packed rows of width * 3 bytes, top row first, which is
    // the layout render produces.
    if (!png_image_write_to_file(&png, tmp.c_str(), 0, rgb.data(), 0, nullptr)) {
      // The message is copied before png_image_free and the removal of the partial file.
      const std::string why = png.message;
      png_image_free(&png);
      std::remove(tmp.c_str());
      return fail("cannot write " + w.path + " (" + why + ")");
    }
    // On POSIX, rename replaces an existing target, which is how -f overwrites.
    if (std::rename(tmp.c_str(), w.path.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      std::remove(tmp.c_str());
      return fail("cannot write " + w.path + " (" + why + ")");
    }
    return true;
  }

  const Options &o_;
  const std::array<Rgb, 256> map_;
};

int run(const Options &o) {
  // Folders and empty files are refused before opening, with the reason from tool_input_problem,
  // and the exit status is 1.
  if (const std::string why = tool_input_problem(o.file); !why.empty()) {
    std::fprintf(stderr, "rylpng: %s: %s\n", o.file.c_str(), why.c_str());
    return 1;
  }
  int err = 0, status = 0;
  const int s = ryl_open_data_file(o.file.c_str(), "read", &err, &status);
  if (s < 0 || status) {
    const char *name = ryl_errval2name(err);
    std::fprintf(stderr, "rylpng: %s: cannot be opened (%s)\n", o.file.c_str(),
                 name ? name : "unknown error");
    return 1;
  }
  std::vector<long long> numbers;
  // A -b without --all yields just that number, unchecked; the read reports it if it is missing.
  // With --all, -b is ignored and every image of the chain is used.
  if (o.block_set && !o.all) {
    numbers.push_back(o.block);
  } else {
    const rlong *list = ryl_block_numbers(s, static_cast<rlong>(o.chain), &err, &status);
    // Without --all only the first image.
    const rlong count = list && !status ? (o.all ? list[0] : std::min<rlong>(list[0], 1)) : 0;
    for (rlong k = 1; k <= count; ++k) numbers.push_back(list[k]);
  }
  Previewer p(o);
  // An empty chain counts as a failure, exit status 1, not as a silent success.
  bool ok = !numbers.empty();
  if (!ok)
    std::fprintf(stderr, "rylpng: %s: no image in chain %lld\n", o.file.c_str(), o.chain);
  // image() runs before "&& ok", so one failed image does not skip the rest. The exit status is 1
  // if any image failed.
  for (long long n : numbers) ok = p.image(s, n) && ok;
  ryl_close_data_file(s, &err, &status);
  ryl_free_all();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    const std::string w = argv[a];
    const char *value = nullptr;
    // Moves a on to the option's value; false when the option is the last argument.
    const auto next = [&]() {
      value = a + 1 < argc ? argv[++a] : nullptr;
      return value != nullptr;
    };
    // --help and --version return at once; arguments after them are never looked at.
    if (w == "--help" || w == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (w == "--version") {
      std::printf("%s (data-file library %s)\n", kVersion, ryl_libversion());
      return 0;
    } else if (w == "-b" || w == "-c" || w == "--max-size") {
      long long v = 0;
      if (!next()) return usage_error(w + " needs a value");
      if (!integer(value, v)) return usage_error(w + ": not a number: " + value);
      if (w == "-b") {
        o.block = v;
        o.block_set = true;
      } else if (w == "-c") {
        o.chain = v;
      } else {
        // -b and -c take any integer, including negative chains such as -1; only --max-size has a
        // lower limit.
        if (v < 1) return usage_error("--max-size must be at least 1");
        o.max_size = v;
      }
    } else if (w == "-o") {
      if (!next()) return usage_error("-o needs a value");
      o.out = value;
    } else if (w == "-p") {
      if (!next()) return usage_error("-p needs a value");
      const std::string v = value;
      // Splits at the first comma. The range check also refuses NaN, since every comparison with
      // NaN is false.
      const std::size_t comma = v.find(',');
      int s1 = 0, s2 = 0;
      if (comma != std::string::npos) {
        o.lo = doubleexpr(v.substr(0, comma).c_str(), &s1);
        o.hi = doubleexpr(v.substr(comma + 1).c_str(), &s2);
      }
      if (comma == std::string::npos || s1 || s2 || !(o.lo >= 0 && o.lo < o.hi && o.hi <= 100))
        return usage_error("-p needs LO,HI with 0 <= LO < HI <= 100, not " + v);
    } else if (w == "--map") {
      if (!next()) return usage_error("--map needs a value");
      const std::string v = value;
      if (v != "gray" && v != "lab") return usage_error("--map is gray or lab, not " + v);
      o.lab = v == "lab";
    } else if (w == "--log") {
      o.log = true;
    } else if (w == "--all") {
      o.all = true;
    } else if (w == "-f") {
      o.force = true;
    } else if (w.size() > 1 && w[0] == '-') {
      return usage_error("unknown option " + w);
    } else if (o.file.empty()) {
      o.file = w;
    } else {
      return usage_error("one file at a time, not " + w);
    }
  }
  if (o.file.empty()) return usage_error("no file given");
  return run(o);
}
