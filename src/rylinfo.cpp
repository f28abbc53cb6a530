// rylinfo: lists the blocks of data files (ryl, whole compressed, BSL), one
// line per block with its chain and number, data type, byte order,
// dimensions, compression and chosen header values; or whole headers; as
// aligned text, JSON lines or CSV.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rylpack/rylio/rylio.h"
#include "src/tool_input.h"
#include "vilopack/expression/vilo_expression.h"

namespace {

constexpr const char *kVersion = "rylinfo 1.0";
constexpr const char *kUsage =
    "usage: rylinfo [-k KEY[,KEY...]] [-H] [-b RANGE] [-c RANGE] [--json | --csv] FILE...\n";
constexpr const char *kHelp =
    "Lists every block of every chain of each data file (ryl, whole compressed\n"
    ".gz/.rylgz/.Z, BSL), one line per block: file, chain, block, data type,\n"
    "byte order, dimensions, compression and the values of chosen header keys.\n"
    "\n"
    "  -k KEY[,KEY...]  the keys shown (default: Dummy, Center_1, Center_2,\n"
    "                   PSize_1, PSize_2, SampleDistance, WaveLength, Title);\n"
    "                   a key a block does not have shows as -\n"
    "  -H               every key of every header instead (general block keys\n"
    "                   included, the file structure's RYL_ keys left out)\n"
    "  -b RANGE         only blocks numbered N or FIRST,LAST[,INC]; the numbers\n"
    "                   may be expressions, as in the programs (2*5, 3+1)\n"
    "  -c RANGE         only these chains (1 images, -1 their variances, ...;\n"
    "                   0, the general block, only when chosen)\n"
    "  --json           one JSON object per block and line: numbers as numbers,\n"
    "                   other values as strings (bytes that are not UTF-8\n"
    "                   become U+FFFD), a missing key as null\n"
    "  --csv            comma-separated values with a header line (RFC 4180\n"
    "                   quoting); with -H one line per key: file,chain,block,\n"
    "                   key,value\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when a file could not be opened\n"
    "or read (what could be read is listed first, the error goes to standard\n"
    "error), 2 for wrong usage. Files are only read.\n";

// Used when -k is not given; a -k replaces this list wholly rather than adding to it, since main
// clears the keys before filling them.
const std::vector<std::string> kDefaultKeys = {
    "Dummy", "Center_1", "Center_2", "PSize_1", "PSize_2", "SampleDistance", "WaveLength",
    "Title"};

// Chosen in main only after all arguments are read, so --json or --csv may appear anywhere on the
// command line; giving both is a usage error.
enum class Format { Text, Json, Csv };

// A selection of numbers: first..last in steps of inc (all when unset).
struct Range {
  // An unset range holds every number, so leaving out -b or -c selects everything. The exception
  // is chain 0, which read_blocks also requires to be explicitly set.
  bool set = false;
  long long first = 0, last = 0, inc = 1;
  bool holds(long long n) const {
    // Steps are counted from first: with first 1, last 7 and inc 3, the numbers 1, 4 and 7 are
    // held and 2 is not. After parse_range succeeds, inc is positive, so the modulo never divides
    // by zero.
    return !set || (n >= first && n <= last && (n - first) % inc == 0);
  }
};

// Filled by main and read by the Lister through a reference, so it must outlive the Lister.
struct Options {
  std::vector<std::string> keys = kDefaultKeys;
  bool whole = false;
  Range blocks, chains;
  Format format = Format::Text;
  std::vector<std::string> files;
};

// Keeps empty pieces: "a,,b" gives three parts and "" gives one empty part. This lets parse_range
// reject "3," and lets the -k handling drop blank keys itself.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "N" or "FIRST,LAST[,INC]", each an integer expression.
bool parse_range(const std::string &text, Range &r) {
  const std::vector<std::string> parts = split(text, ',');
  if (parts.size() > 3) return false;
  long long v[3] = {0, 0, 1};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    int status = 0;
    v[k] = longexpr(parts[k].c_str(), &status);
    // An empty piece fails even when the expression reader sets no error status, so "2," or ",5"
    // is refused.
    if (status || parts[k].empty()) return false;
  }
  r.set = true;
  r.first = v[0];
  // A single number N becomes the range N..N, and two numbers keep step 1; "3,10" holds 3 through
  // 10.
  r.last = parts.size() > 1 ? v[1] : v[0];
  r.inc = parts.size() > 2 ? v[2] : 1;
  // r is already marked set when this returns false, but main then stops with a usage error, so
  // the half-filled range is never used.
  return r.inc > 0 && r.first <= r.last;
}

// Returns exit status 2 so that callers can return its result directly.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "rylinfo: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// One block: what every line shows, and the values of the keys.
struct Block {
  // The text fields stay "-" when the block lacks the value, while dim stays empty. So JSON shows
  // [] where text and CSV show -.
  long long chain = 0, number = 0;
  std::string type = "-", order = "-", dims = "-", compression = "-";
  std::vector<long long> dim;
  // Key and value pairs in the order of -k, or in the header's own order with -H; nullopt marks a
  // key the block lacks.
  std::vector<std::pair<std::string, std::optional<std::string>>> values;
};

// A header value as a JSON value: a number when the whole text is one.
nlohmann::json json_value(const std::optional<std::string> &v) {
  if (!v) return nullptr;
  const char *s = v->c_str();
  char *end = nullptr;
  errno = 0;
  // The integer parse comes first, so "41" stays an exact integer, while "2.5" stops strtoll at
  // the dot and falls through to strtod. The *s test rejects "", whose end pointer would already
  // sit at the terminator.
  const long long i = std::strtoll(s, &end, 10);
  if (*s && end && *end == '\0' && errno == 0) return i;
  errno = 0;
  const double d = std::strtod(s, &end);
  // strtod accepts "inf" and "nan", which JSON cannot hold, so non-finite results stay strings. An
  // integer too large for long long sets ERANGE above and comes back here as a double instead.
  if (*s && end && *end == '\0' && errno == 0 && std::isfinite(d)) return d;
  return *v;
}

std::string csv_field(const std::string &s) {
  // Fields without a comma, quote, CR or LF pass unquoted. Otherwise each quote is doubled and the
  // whole field is wrapped, so say "hello" becomes "say ""hello""".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// Keeps output state across files: the CSV and text headings are printed once per run, and text
// rows wait in rows_ until flush_text so that column widths cover every file listed before.
class Lister {
 public:
  explicit Lister(const Options &o) : o_(o) {}

  // Lists one file; false when it could not be opened or read to its end.
  bool list(const std::string &file) {
    // A path is refused here before the library opens it; the tests show empty files and folders
    // are named at this point.
    if (const std::string why = tool_input_problem(file); !why.empty()) return refuse(file, why);
    int err = 0, status = 0;
    const int s = ryl_open_data_file(file.c_str(), "read", &err, &status);
    if (s < 0 || status) return fail(file, err, "cannot be opened");
    std::vector<Block> blocks;
    // unreadable_ belongs to one file; clearing it keeps one file's bad blocks from being reported
    // again for the next.
    unreadable_.clear();
    bool ok = read_blocks(s, blocks, err);
    // A file that does not end whole lists the blocks it offers, and says
    // where and how it ends.
    RylFileEnd end{};
    char what[400] = "cannot be read to its end";
    // The end check runs only when every block list was read. A file that ends cut off or
    // unlocatable then fails with the library's text saying where it ends.
    if (ok && ryl_file_end(s, &end, &err, &status) && end.Kind != RylFileWhole) {
      ok = false;
      err = end.Kind == RylFileCut ? EndOfFileDetected : ErrorLocatingBlocks;
      ryl_file_end_text(&end, what, sizeof what);
    }
    int cerr = 0, cstatus = 0;
    // The close status does not affect the result, which depends only on reading.
    ryl_close_data_file(s, &cerr, &cstatus);
    // Blocks are printed before any message, and fail flushes stdout before writing to stderr, so
    // whatever could be read appears ahead of the error.
    print(file, blocks);
    for (const std::string &u : unreadable_) fail(file, unreadable_err_, u.c_str());
    if (!ok) return fail(file, err, what);
    // A file with any block that could not be read still counts as failed, giving exit status 1.
    return unreadable_.empty();
  }

  // Must be called after the last list: in text mode without -H, rows reach stdout only through
  // flush_text.
  void finish() {
    if (o_.format == Format::Text && !o_.whole) flush_text();
  }

 private:
  // Blocks of the file being listed that could not be read.
  std::vector<std::string> unreadable_;
  int unreadable_err_ = 0;
  bool refuse(const std::string &file, const std::string &why) {
    // Pending text rows are written first, so earlier files' rows are printed before this message.
    if (o_.format == Format::Text && !o_.whole) flush_text();
    std::fflush(stdout);
    std::fprintf(stderr, "rylinfo: %s: %s\n", file.c_str(), why.c_str());
    return false;
  }

  bool fail(const std::string &file, int err, const char *what) {
    if (o_.format == Format::Text && !o_.whole) flush_text();
    std::fflush(stdout);
    // A null name from the library prints as "unknown error".
    const char *name = ryl_errval2name(err);
    std::fprintf(stderr, "rylinfo: %s: %s (%s)\n", file.c_str(), what,
                 name ? name : "unknown error");
    return false;
  }

  // A failed call, a non-zero status and a null pointer all give nullopt, so a missing key and an
  // unreadable one both show as - or null.
  static std::optional<std::string> value(int s, long long n, long long c, const char *key) {
    int err = 0, status = 0;
    const char *v = nullptr;
    if (ryl_read_header_string(s, static_cast<rlong>(n), static_cast<rlong>(c), key, &v, &err,
                               &status) != 1 ||
        status || !v)
      return std::nullopt;
    return std::string(v);
  }

  bool read_blocks(int s, std::vector<Block> &blocks, int &err) {
    int status = 0;
    const rlong *chains_p = ryl_chain_numbers(s, &err, &status);
    if (!chains_p || status) return false;
    // Element 0 of the library's array holds the count and the numbers follow it, so {2, -1, 1}
    // gives chains -1 and 1.
    const std::vector<rlong> chains(chains_p + 1, chains_p + 1 + chains_p[0]);
    for (const rlong c : chains) {
      // Chain 0 holds the general block, whose keys every block inherits:
      // shown only when asked for.
      if (!o_.chains.holds(c) || (c == 0 && !o_.chains.set)) continue;
      const rlong *numbers_p = ryl_block_numbers(s, c, &err, &status);
      if (!numbers_p || status) return false;
      const std::vector<rlong> numbers(numbers_p + 1, numbers_p + 1 + numbers_p[0]);
      for (const rlong n : numbers) {
        if (!o_.blocks.holds(n)) continue;
        Block b;
        b.chain = c;
        b.number = n;
        rlong *dim = nullptr;
        std::size_t size = 0;
        // The same count-first layout applies here: {2, 4, 3} gives dims "4x3" and dim [4, 3]. A
        // return other than 1 with status 0 leaves dims "-" and still lists the block.
        if (ryl_read_data_dimension(s, n, c, &dim, &size, &err, &status) == 1 && !status && dim) {
          b.dims.clear();
          for (rlong k = 1; k <= dim[0]; ++k) {
            b.dim.push_back(dim[k]);
            b.dims += (k > 1 ? "x" : "") + std::to_string(dim[k]);
          }
          // A zero count leaves dims empty, so it is shown as - instead.
          if (b.dims.empty()) b.dims = "-";
        } else if (status) {
          // A block whose description cannot be read is named, and the
          // blocks after it are still listed.
          int perr = 0, pstatus = 0;
          const long long pos = ryl_block_position(s, n, c, &perr, &pstatus);
          unreadable_.push_back("block " + std::to_string(n) + " of chain " + std::to_string(c) +
                                " (header at byte " + std::to_string(pos) +
                                ") cannot be read");
          // Only the last such error code is kept, and it is reported with every unreadable
          // block's message.
          unreadable_err_ = err;
          continue;
        }
        b.type = value(s, n, c, "DataType").value_or("-");
        b.order = value(s, n, c, "ByteOrder").value_or("-");
        b.compression = value(s, n, c, "Compression").value_or("-");
        if (o_.whole) {
          // Under -H, a header that cannot be read ends the whole file's listing with failure,
          // unlike a bad dimension above.
          if (!whole_header(s, n, c, b, err)) return false;
        } else {
          for (const std::string &k : o_.keys) b.values.emplace_back(k, value(s, n, c, k.c_str()));
        }
        blocks.push_back(std::move(b));
      }
    }
    return true;
  }

  static bool whole_header(int s, long long n, long long c, Block &b, int &err) {
    // The library keeps headers under a name. This one is created, filled, walked and freed on
    // each call, so entries from one block never carry over to the next.
    static const char *const kName = "rylinfo";
    int status = 0;
    ryl_new_header(kName);
    if (ryl_read_header(s, static_cast<rlong>(n), static_cast<rlong>(c), kName, &err, &status) !=
            1 ||
        status)
      return false;
    const char *key = nullptr, *val = nullptr;
    ryl_first_header_element(kName, &key, &val, &err, &status);
    // The walk stops on a non-zero status or when the key comes back null.
    while (!status && key) {
      b.values.emplace_back(key, val ? std::optional<std::string>(val) : std::nullopt);
      ryl_next_header_element(kName, &key, &val, &err, &status);
    }
    ryl_free_header(kName);
    // A status left set by the walk makes the header count as unreadable.
    return !status;
  }

  void print(const std::string &file, const std::vector<Block> &blocks) {
    for (const Block &b : blocks) {
      switch (o_.format) {
        case Format::Json: print_json(file, b); break;
        case Format::Csv: print_csv(file, b); break;
        case Format::Text:
          if (o_.whole)
            print_header(file, b);
          else
            add_row(file, b);
          break;
      }
    }
  }

  void print_json(const std::string &file, const Block &b) {
    // ordered_json keeps the fixed fields, then the keys, in insertion order.
    nlohmann::ordered_json j;
    j["file"] = file;
    j["chain"] = b.chain;
    j["block"] = b.number;
    j["type"] = b.type;
    j["byte_order"] = b.order;
    j["dim"] = b.dim;
    j["compression"] = b.compression;
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto &[k, v] : b.values) keys[k] = json_value(v);
    j["keys"] = keys;
    // Indent -1 gives one line per block. The replace handler writes U+FFFD for bytes that are not
    // valid UTF-8 instead of throwing.
    const std::string line =
        j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", line.c_str());
  }

  void print_csv(const std::string &file, const Block &b) {
    const std::string lead = csv_field(file) + ',' + std::to_string(b.chain) + ',' +
                             std::to_string(b.number);
    if (o_.whole) {
      // The long form writes one record per key, and a missing value becomes an empty field.
      if (!csv_header_done_) std::printf("file,chain,block,key,value\n");
      csv_header_done_ = true;
      for (const auto &[k, v] : b.values)
        std::printf("%s,%s,%s\n", lead.c_str(), csv_field(k).c_str(),
                    csv_field(v.value_or("")).c_str());
      return;
    }
    // The heading is written once per run, carrying the -k key names as column titles.
    if (!csv_header_done_) {
      std::string h = "file,chain,block,type,byte_order,dim,compression";
      for (const std::string &k : o_.keys) h += ',' + csv_field(k);
      std::printf("%s\n", h.c_str());
      csv_header_done_ = true;
    }
    std::string line = lead + ',' + csv_field(b.type) + ',' + csv_field(b.order) + ',' +
                       csv_field(b.dims) + ',' + csv_field(b.compression);
    // Here a key the block lacks becomes an empty field, not the - used in text output.
    for (const auto &kv : b.values) line += ',' + csv_field(kv.second.value_or(""));
    std::printf("%s\n", line.c_str());
  }

  static void print_header(const std::string &file, const Block &b) {
    std::printf("%s chain %lld block %lld: %s %s %s %s\n", file.c_str(), b.chain, b.number,
                b.type.c_str(), b.order.c_str(), b.dims.c_str(), b.compression.c_str());
    for (const auto &[k, v] : b.values)
      std::printf("  %s = %s\n", k.c_str(), v.value_or("").c_str());
  }

  // Text lines are collected so that the columns line up; a value's line
  // breaks are shown as \n so that a block stays one line.
  void add_row(const std::string &file, const Block &b) {
    std::vector<std::string> row = {file,   std::to_string(b.chain), std::to_string(b.number),
                                    b.type, b.order,                 b.dims,
                                    b.compression};
    for (const auto &kv : b.values) {
      std::string v = kv.second.value_or("-");
      // Each inserted "\n" is two characters, so the search resumes just after it: "two\nlines"
      // becomes the single line two\nlines with a literal backslash.
      for (std::size_t p = 0; (p = v.find('\n', p)) != std::string::npos; p += 2)
        v.replace(p, 1, "\\n");
      row.push_back(v);
    }
    rows_.push_back(std::move(row));
  }

  // Widths come from the heading and only the rows pending at this call, so rows flushed earlier
  // by an error message may be narrower.
  void flush_text() {
    if (rows_.empty()) return;
    std::vector<std::string> head = {"FILE",  "CHAIN", "BLOCK",      "TYPE",
                                     "ORDER", "DIM",   "COMPRESSION"};
    for (const std::string &k : o_.keys) head.push_back(k);
    std::vector<std::size_t> width(head.size());
    for (std::size_t k = 0; k < head.size(); ++k) width[k] = head[k].size();
    for (const auto &r : rows_)
      for (std::size_t k = 0; k < r.size(); ++k) width[k] = std::max(width[k], r[k].size());
    const auto line = [&](const std::vector<std::string> &r) {
      std::string out;
      for (std::size_t k = 0; k < r.size(); ++k) {
        out += r[k];
        // Two spaces separate columns, and the last column is not padded.
        if (k + 1 < r.size()) out += std::string(width[k] - r[k].size() + 2, ' ');
      }
      std::printf("%s\n", out.c_str());
    };
    // The heading appears only on the first flush that has rows.
    if (!text_header_done_) line(head);
    text_header_done_ = true;
    for (const auto &r : rows_) line(r);
    rows_.clear();
  }

  const Options &o_;
  std::vector<std::vector<std::string>> rows_;
  bool csv_header_done_ = false, text_header_done_ = false;
};

}  // namespace

int main(int argc, char *argv[]) {
  Options o;
  bool json = false, csv = false;
  for (int a = 1; a < argc; ++a) {
    const std::string w = argv[a];
    // Takes the option's value by advancing a. At the end of argv it prints the usage error itself
    // and returns null, and the caller then returns 2.
    const auto next = [&](const char *what) -> const char * {
      if (a + 1 < argc) return argv[++a];
      usage_error(std::string(what) + " needs a value");
      return nullptr;
    };
    // --help and --version end the run at once, before any later argument is checked.
    if (w == "--help" || w == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (w == "--version") {
      std::printf("%s (data-file library %s)\n", kVersion, ryl_libversion());
      return 0;
    } else if (w == "-k") {
      const char *v = next("-k");
      if (!v) return 2;
      o.keys.clear();
      // Empty items are dropped, so "-k Title," gives one key and "-k ," gives none, which is
      // refused.
      for (const std::string &k : split(v, ','))
        if (!k.empty()) o.keys.push_back(k);
      if (o.keys.empty()) return usage_error("-k needs at least one key");
    } else if (w == "-H") {
      o.whole = true;
    } else if (w == "-b" || w == "-c") {
      const char *v = next(w.c_str());
      if (!v) return 2;
      if (!parse_range(v, w == "-b" ? o.blocks : o.chains))
        return usage_error("not a number range: " + std::string(v) +
                           " (N or FIRST,LAST[,INC], FIRST <= LAST, INC > 0)");
    } else if (w == "--json") {
      json = true;
    } else if (w == "--csv") {
      csv = true;
    } else if (w == "--") {
      // After --, every argument is a file, even one starting with -.
      for (++a; a < argc; ++a) o.files.push_back(argv[a]);
    } else if (w.size() > 1 && w[0] == '-') {
      return usage_error("unknown option " + w);
    } else {
      o.files.push_back(w);
    }
  }
  if (json && csv) return usage_error("--json and --csv exclude each other");
  if (o.files.empty()) return usage_error("no file given");
  o.format = json ? Format::Json : csv ? Format::Csv : Format::Text;

  Lister lister(o);
  bool ok = true;
  // list comes first in the &&, so every file is listed even after an earlier one failed.
  for (const std::string &f : o.files) ok = lister.list(f) && ok;
  lister.finish();
  ryl_free_all();
  return ok ? 0 : 1;
}
