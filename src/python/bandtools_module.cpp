// bandtools: the data-file library and the row-band computation of the
// programs as a Python module. Arrays cross the edge as numpy float32
// arrays of shape (Dim_2, Dim_1); failures cross it as bandtools.Error.
//
// Everything the library prints while the module calls it (progress lines,
// warnings on standard error) is caught at the edge: file descriptors 1
// and 2 point at scratch files during the call. What went to standard error
// becomes the message of a failure, or a bandtools.LibraryWarning after a
// call that succeeded; standard output is dropped.
//
// The library keeps process-wide state (its table of open files, settings,
// named headers, the image layer's interpolation mode) and is not
// thread-safe. Every call holds the GIL from start to end, so that calls
// from several Python threads run one after the other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "src/band.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// A failure inside the module, turned into bandtools.Error at the edge.
struct Failure {
  int status;           // the framework's status, as the programs end with it
  int errval;           // the data-file library's error value, 0 for none
  std::string message;  // what happened and what to do, naming the file
};

std::string status_name(int status) {
  const std::string text = ViloStatusText(status);
  const auto colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

std::string errval_name(int errval) {
  const char *name = ryl_errval2name(errval);
  return name ? name : "UnknownErrorValue " + std::to_string(errval);
}

[[noreturn]] void fail(int status, int errval, std::string message) {
  throw Failure{status, errval, std::move(message)};
}

// A failed call of the data-file library.
[[noreturn]] void fail_library(int errval, const std::string &what) {
  fail(ExternalErrorReport, errval, what + " (" + errval_name(errval) + ")");
}

// One scratch file standing in for a file descriptor while the library runs.
class Redirect {
 public:
  explicit Redirect(int fd) : fd_(fd) {
    file_ = std::tmpfile();
    if (!file_) return;
    saved_ = ::dup(fd_);
    if (saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
      if (saved_ >= 0) ::close(saved_);
      saved_ = -1;
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  ~Redirect() {
    restore();
    if (file_) std::fclose(file_);
  }
  Redirect(const Redirect &) = delete;
  Redirect &operator=(const Redirect &) = delete;

  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  std::string text() {
    std::string out;
    if (!file_) return out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  int fd_;
  int saved_ = -1;
  std::FILE *file_ = nullptr;
};

// Standard output and standard error of one module call. Python's own
// streams are flushed first and written again only after the call, so
// nothing of the interpreter lands in the scratch files.
class Quiet {
 public:
  Quiet() : out_(flushed(STDOUT_FILENO)), err_(STDERR_FILENO) {}
  ~Quiet() { end(); }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

  // Ends the redirection and returns what the library wrote on standard
  // error.
  std::string end() {
    if (done_) return said_;
    done_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    out_.restore();
    err_.restore();
    said_ = err_.text();
    return said_;
  }

 private:
  static int flushed(int fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    return fd;
  }
  Redirect out_, err_;
  bool done_ = false;
  std::string said_;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(text.begin());
  return text;
}

// Runs body with the library's output caught: a failure gets what the
// library said on standard error appended, a success with something said
// passes it on as a warning.
void warn(const std::string &said) {
  if (said.empty()) return;
  if (PyErr_WarnEx(py::module_::import("bandtools").attr("LibraryWarning").ptr(), said.c_str(),
                   2) < 0)
    throw py::error_already_set();  // warnings turned into errors
}

template <class Body>
auto quietly(Body &&body) -> decltype(body()) {
  Quiet quiet;
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      warn(trimmed(quiet.end()));
    } else {
      auto result = body();
      warn(trimmed(quiet.end()));
      return result;
    }
  } catch (Failure &f) {
    const std::string said = trimmed(quiet.end());
    if (!said.empty()) f.message += "\nthe library said:\n" + said;
    throw;
  }
}

// The name of a path as a message shows it.
std::string quoted(const std::string &path) { return "\"" + path + "\""; }

// A path that cannot be a data file to read: missing, a folder, empty.
void check_input_path(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      char cwd[4096];
      const bool relative = path.empty() || path[0] != '/';
      std::string where;
      if (relative && ::getcwd(cwd, sizeof cwd)) where = " (looked for in the folder " +
                                                         std::string(cwd) + ")";
      fail(FileNotFound, 0, quoted(path) + ": no such file" + where + ": check the name");
    }
    fail(FileOpeningError, 0, quoted(path) + ": cannot be read: " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode))
    fail(FileOpeningError, 0, quoted(path) + " is a folder, not a data file: open a file in it");
  if (S_ISREG(st.st_mode) && st.st_size == 0)
    fail(FileOpeningError, 0, quoted(path) + " is empty (0 bytes), not a data file; a run that "
                              "was stopped before it wrote its first image leaves such a file");
}

// ---- reading

class File {
 public:
  explicit File(std::string path) : path_(std::move(path)) {
    // A warning turned into an error by the caller's filter ends the
    // construction: the stream is given back then.
    struct Unopened {
      int &stream;
      bool done = false;
      ~Unopened() {
        if (!done && stream >= 0) close_stream(std::exchange(stream, -1));
      }
    } unopened{stream_};
    quietly([&] {
      check_input_path(path_);
      int err = 0, status = 0;
      const int stream = ryl_open_data_file(path_.c_str(), "read", &err, &status);
      if (stream < 0 || status) {
        if (stream >= 0) close_stream(stream);
        fail_library(err, quoted(path_) + " cannot be read as a data file (plain, compressed or "
                                          "BSL); `rylinfo " + path_ + "` says what it holds");
      }
      stream_ = stream;
      RylFileEnd end{};
      int e = 0, s = 0;
      if (ryl_file_end(stream_, &end, &e, &s) && end.Kind != RylFileWhole) {
        char what[400];
        ryl_file_end_text(&end, what, sizeof what);
        // Said on standard error, so that it reaches the user as a warning.
        std::fprintf(stderr, "%s: %s: the images before it can be read\n", path_.c_str(), what);
      }
    });
    unopened.done = true;
  }
  ~File() {
    if (stream_ >= 0) {
      Quiet quiet;
      close_stream(stream_);
    }
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void close() {
    if (stream_ < 0) return;
    quietly([&] { close_stream(std::exchange(stream_, -1)); });
  }

  std::vector<long> images(long chain) {
    return quietly([&] {
      const int s = stream();
      int err = 0, status = 0;
      std::vector<long> out;
      const auto cannot = [&] {
        fail_library(err, quoted(path_) + ": the images of chain " + std::to_string(chain) +
                              " cannot be listed");
      };
      // A chain the file does not have holds no images.
      const rlong *chains = ryl_chain_numbers(s, &err, &status);
      if (!chains || status) cannot();
      if (std::find(chains + 1, chains + 1 + chains[0], static_cast<rlong>(chain)) ==
          chains + 1 + chains[0])
        return out;
      const rlong *numbers = ryl_block_numbers(s, static_cast<rlong>(chain), &err, &status);
      if (!numbers || status) cannot();
      for (rlong k = 1; k <= numbers[0]; ++k) out.push_back(static_cast<long>(numbers[k]));
      return out;
    });
  }

  py::dict header(long number, long chain) {
    return quietly([&] {
      const int s = stream();
      static const char *const kKey = "bandtools.header";
      ryl_new_header(kKey);
      struct Free {
        ~Free() { ryl_free_header(kKey); }
      } free_header;
      int err = 0, status = 0;
      const int found = ryl_read_header(s, number, chain, kKey, &err, &status);
      if (!found) absent(number, chain, err);
      if (status) fail_library(err, where(number, chain) + ": the header cannot be read");
      py::dict keys;
      const char *key = nullptr, *value = nullptr;
      ryl_first_header_element(kKey, &key, &value, &err, &status);
      while (!status && key) {
        keys[py::str(key)] = py::str(value ? value : "");
        ryl_next_header_element(kKey, &key, &value, &err, &status);
      }
      if (status) fail_library(err, where(number, chain) + ": the header cannot be read");
      return keys;
    });
  }

  // The array of a block: read by the library straight into the memory of
  // the numpy array that is returned, converted to float, in the machine's
  // byte order and normal orientation, value offset applied.
  py::object read(long number, long chain, bool missing_is_none) {
    return quietly([&]() -> py::object {
      const int s = stream();
      int err = 0, status = 0;
      if (missing_is_none && ryl_test_header(s, number, chain, &err, &status) != 1)
        return py::none();
      rlong *pdim = nullptr;  // the library's, valid until the next call
      std::size_t stored = 0;
      err = status = 0;
      if (!ryl_read_data_dimension(s, number, chain, &pdim, &stored, &err, &status))
        absent(number, chain, err);
      if (status || !pdim)
        fail_library(err, where(number, chain) + ": its dimensions cannot be read");
      const rlong dims[3] = {pdim[0], pdim[0] >= 1 ? pdim[1] : 0, pdim[0] >= 2 ? pdim[2] : 0};
      if (dims[0] != 2 || dims[1] < 0 || dims[2] < 0)
        fail(SizeMismatch, 0, where(number, chain) + " holds an array of " +
                                  std::to_string(dims[0]) +
                                  " dimensions; only images (2 dimensions) are read");
      FloatArray array({static_cast<py::ssize_t>(dims[2]), static_cast<py::ssize_t>(dims[1])});
      if (dims[1] == 0 || dims[2] == 0) return array;
      void *data = array.mutable_data();
      std::size_t size = static_cast<std::size_t>(array.nbytes());
      rlong *pout = nullptr;
      err = status = 0;
      ryl_read_data(s, number, chain, &pout, &size, &data, MFloat, &err, &status);
      if (status) fail_library(err, where(number, chain) + ": its array cannot be read");
      if (data != array.mutable_data() || !pout || pout[0] != 2 || pout[1] != dims[1] ||
          pout[2] != dims[2])
        fail(SizeMismatch, 0, where(number, chain) + ": the array read does not have the "
                                                     "dimensions its header gives");
      release(s, number, chain);
      return array;
    });
  }

  const std::string &path() const { return path_; }
  bool closed() const { return stream_ < 0; }

 private:
  int stream() const {
    if (stream_ < 0)
      fail(FileMustBeOpen, 0, quoted(path_) + " is closed: open it again with bandtools.open");
    return stream_;
  }
  std::string where(long number, long chain) const {
    return quoted(path_) + " image " + std::to_string(number) +
           (chain == 1 ? std::string() : " of chain " + std::to_string(chain));
  }
  // An image the library did not find: not in the file, or the cut last
  // block of a file whose writer stopped.
  [[noreturn]] void absent(long number, long chain, int err) const {
    if (err == EndOfFileDetected)
      fail_library(err, where(number, chain) + " is cut off at the end of the file (its writer "
                                               "stopped): the images before it can be read");
    fail(ExternalErrorReport, CouldNotFindHeader,
         where(number, chain) + ": no such image (CouldNotFindHeader); f.images() lists the "
                                "images the file holds");
  }
  // The block just read keeps the array's memory as its own until another
  // block of the file is opened. The array belongs to Python and may be
  // freed, and a new array at the same address would then be taken for
  // the block's own buffer: the next read of the block would go into a
  // buffer of the library's and be copied over. Opening a neighbour (its
  // header only; the next image of a series, which the next read then
  // finds open) lets the library forget the array. A file of one block
  // has no neighbour and stays correct, a copy slower.
  static void release(int s, long number, long chain) {
    int err = 0, status = 0;
    long other_number = 0, other_chain = 0;
    const rlong *numbers = ryl_block_numbers(s, static_cast<rlong>(chain), &err, &status);
    if (numbers && !status) {
      for (rlong k = 1; k <= numbers[0]; ++k) {
        if (numbers[k] == number) {
          if (k < numbers[0]) other_number = numbers[k + 1], other_chain = chain;
          else if (k > 1) other_number = numbers[k - 1], other_chain = chain;
          break;
        }
      }
    }
    if (!other_chain) {
      status = 0;
      const rlong *chains = ryl_chain_numbers(s, &err, &status);
      for (rlong c = 1; chains && !status && c <= chains[0] && !other_chain; ++c) {
        if (chains[c] == 0 || chains[c] == chain) continue;
        const rlong *blocks = ryl_block_numbers(s, chains[c], &err, &status);
        if (blocks && !status && blocks[0] > 0) other_number = blocks[1], other_chain = chains[c];
        status = 0;
      }
    }
    if (!other_chain) return;
    rlong *dim = nullptr;
    std::size_t size = 0;
    status = 0;
    ryl_read_data_dimension(s, other_number, other_chain, &dim, &size, &err, &status);
  }
  static void close_stream(int stream) {
    int err = 0, status = 0;
    ryl_close_data_file(stream, &err, &status);
  }

  std::string path_;
  int stream_ = -1;
};

// ---- writing

// The written data type, value offset and compression are settings of the
// whole library: a write sets them and puts the defaults back after.
struct WriteSettings {
  explicit WriteSettings(int compression) {
    ryl_set_datatype(0);
    ryl_set_datavalueoffset(0);
    ryl_set_datacompression(compression);
  }
  ~WriteSettings() { ryl_set_datacompression(0); }
  WriteSettings(const WriteSettings &) = delete;
  WriteSettings &operator=(const WriteSettings &) = delete;
};

std::string text_of(const py::handle &value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  return py::str(value).cast<std::string>();
}

void check_image(const FloatArray &a, const char *what) {
  if (a.ndim() != 2)
    fail(SizeMismatch, 0, std::string(what) + " has " + std::to_string(a.ndim()) +
                              " dimensions; an image is a 2-d array of shape (Dim_2, Dim_1)");
}

// The arrays to write: 2-d images, the variances of the array's shape.
void check_write_arrays(const FloatArray &a, const std::optional<FloatArray> &variance) {
  check_image(a, "the array");
  if (variance) {
    check_image(*variance, "the variance array");
    if (variance->shape(0) != a.shape(0) || variance->shape(1) != a.shape(1))
      fail(SizeMismatch, 0, "the variance array must have the shape of the array");
  }
}

// Checks the words mode and compression, so that a wrong one changes no
// file, and returns the library's compression code (0 for none).
int write_words(const std::string &mode, const std::optional<std::string> &compression) {
  if (mode != "new" && mode != "append")
    fail(ScanError, 0, "mode \"" + mode + "\" is not a write mode; mode accepts: \"new\" (a file "
                       "that does not exist yet), \"append\" (add images to a file)");
  if (!compression) return 0;
  if (*compression != "gzip")
    fail(ScanError, 0, "compression \"" + *compression + "\" is unknown; compression accepts: "
                       "None, \"gzip\"");
  return GzipCompression;
}

// Opens path as an output in mode "new" (never replacing a file) or
// "append", and returns the stream.
int open_for_writing(const std::string &path, const std::string &mode) {
  struct stat st;
  if (mode == "new" && ::stat(path.c_str(), &st) == 0)
    fail(FileProtected, 0, quoted(path) + " exists already and mode \"new\" never replaces a "
                                          "file: add images with mode=\"append\", or write "
                                          "another file");
  int err = 0, status = 0;
  // "append" opens as the programs open an output: the library's "any"
  // locates the images already there (its own "append" mode only adds
  // bytes at the end, blind to them) and creates a missing file.
  const char *library_mode = mode == "new" ? "new" : "any";
  const int s = ryl_open_data_file(path.c_str(), library_mode, &err, &status);
  if (s < 0 || status) {
    if (s >= 0) {
      int e = 0, t = 0;
      ryl_close_data_file(s, &e, &t);
    }
    fail_library(err, quoted(path) + " cannot be opened for writing (mode \"" + mode +
                          "\"): check the folder and its permissions");
  }
  return s;
}

// The number the image is written as in stream s: the given one, which
// must not be taken, or else the one after the highest in the file.
long new_image_number(int s, const std::string &path, std::optional<long> number) {
  int err = 0, status = 0;
  if (number) {
    if (ryl_test_header(s, *number, 1, &err, &status) == 1)
      fail(ImageProtected, 0, quoted(path) + " holds image " + std::to_string(*number) +
                                  " already and images are never overwritten: choose another "
                                  "number, or number=None for the next one");
    return *number;
  }
  rlong lo = 0, hi = 0;
  return ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status) && !status && hi >= lo
             ? static_cast<long>(hi) + 1
             : 1;
}

// Writes the header keys, the array and, when given, its variances as
// image num of stream s.
void write_image_blocks(int s, const std::string &path, long num,
                        const std::vector<std::pair<std::string, std::string>> &keys,
                        const FloatArray &a, const std::optional<FloatArray> &variance) {
  int err = 0, status = 0;
  for (const auto &[key, value] : keys) {
    ryl_write_header_line(s, num, 1, key.c_str(), value.c_str(), &err, &status);
    if (status)
      fail_library(err, quoted(path) + " image " + std::to_string(num) + ": the header key " +
                            quoted(key) + " cannot be written");
  }
  const rlong dim[] = {2, static_cast<rlong>(a.shape(1)), static_cast<rlong>(a.shape(0))};
  // The library only reads the caller's array when it writes.
  ryl_write_data(s, num, 1, dim, const_cast<float *>(a.data()), MFloat, &err, &status);
  if (status)
    fail_library(err, quoted(path) + " image " + std::to_string(num) + " cannot be written");
  if (variance) {
    ryl_write_header_line(s, num, -1, "Dummy", "-1", &err, &status);
    ryl_write_data(s, num, -1, dim, const_cast<float *>(variance->data()), MFloat, &err,
                   &status);
    if (status)
      fail_library(err, quoted(path) + " image " + std::to_string(num) +
                            ": the variances cannot be written");
  }
}

long write_image(const std::string &path, FloatArray a, py::dict header, std::optional<long> number,
           const std::string &mode, std::optional<std::string> compression,
           std::optional<FloatArray> variance) {
  check_write_arrays(a, variance);
  const int cmpr = write_words(mode, compression);
  std::vector<std::pair<std::string, std::string>> keys;
  for (auto item : header) keys.emplace_back(text_of(item.first), text_of(item.second));

  return quietly([&] {
    const int s = open_for_writing(path, mode);
    bool closed = false;
    struct Close {
      int s;
      bool &closed;
      ~Close() {
        if (closed) return;
        int e = 0, t = 0;
        ryl_close_data_file(s, &e, &t);
      }
    } guard{s, closed};

    const long num = new_image_number(s, path, number);
    const WriteSettings settings(cmpr);
    write_image_blocks(s, path, num, keys, a, variance);
    closed = true;
    int err = 0, status = 0;
    ryl_close_data_file(s, &err, &status);
    if (status)
      fail_library(err, quoted(path) + " cannot be closed after writing image " +
                            std::to_string(num) + ": the disk may be full");
    return num;
  });
}

// ---- the row band

// A number as the programs' expression reader takes it back to the same
// float.
std::string word_of(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v)));
  return text;
}

// Sets up the command and image blocks of program as its command line
// would, with the band's rows given as its options are, so that they take
// the same way through the programs' expression reader.
void band_blocks(const BandProgram &program, std::optional<double> row1,
                 std::optional<double> row2, CmdBlk *cb, ImgBlk ib[]) {
  band_init(program, cb, ib);
  band_declare_options(cb);
  std::vector<std::string> words = {program.name};
  if (row1) words.insert(words.end(), {"-row1", word_of(*row1)});
  if (row2) words.insert(words.end(), {"-row2", word_of(*row2)});
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int arg_no = 0, status = Success;
  ReadOptions(argv.data(), &arg_no, cb, ib, &status);
  if (status) fail(status, 0, "the band's rows cannot be taken: " + word_of(row1.value_or(0)) +
                                  ", " + word_of(row2.value_or(0)));
  cb->ib = ib;
}

// Makes the header block h a view of the n2 x n1 array data: an image of
// the given dummies, no variances, pixel size 1 and offsets and centre 0.
void view_array(ImgHeadBlk *h, float *data, py::ssize_t n2, py::ssize_t n1, float dummy,
                float ddummy) {
  h->Dim[0] = 2;
  h->Dim[1] = static_cast<rlong>(n1);
  h->Dim[2] = static_cast<rlong>(n2);
  h->ImgByteLen = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * sizeof(float);
  h->Data = data;
  h->VarDat = nullptr;
  h->Dummy = {dummy, 1};
  h->DDummy = {ddummy, 1};
  for (int k = 1; k <= 2; ++k) {
    h->Offset[k] = {0, 1};
    h->Center[k] = {0, 1};
    h->PixSiz[k] = {1, 1};
  }
  h->ImNum = 1;
  h->LoopCount = h->ActualLoopCount = 0;
  h->I = 1;
}

FloatArray band_arrays(FloatArray image1, FloatArray image2, std::optional<double> row1,
                std::optional<double> row2, int sign, float dummy, std::optional<float> ddummy) {
  check_image(image1, "image1");
  check_image(image2, "image2");
  if (sign != 1 && sign != -1)
    fail(ScanError, 0, "sign " + std::to_string(sign) + " is neither +1 (bandplus) nor -1 "
                                                         "(bandminus)");
  if ((row1 && !std::isfinite(*row1)) || (row2 && !std::isfinite(*row2)))
    fail(NoFloatNumber, 0, "row1 and row2 must be finite numbers (or None for input 2's edge)");
  const BandProgram &program = sign > 0 ? kBandPlus : kBandMinus;
  const py::ssize_t d2 = image1.shape(0), d1 = image1.shape(1);
  FloatArray out({d2, d1});

  quietly([&] {
    struct Blocks {
      CmdBlk cb{};
      ImgBlk ib[kBandBlocks]{};
    };
    auto blocks = std::make_unique<Blocks>();
    CmdBlk &cb = blocks->cb;
    ImgBlk *ib = blocks->ib;
    band_blocks(program, row1, row2, &cb, ib);
    cb.FunctionFillsOutput = 1;

    ImgHeadBlkArray ihb = vilo_new_all_images(kBandBlocks);
    if (!ihb) fail(NotEnoughMemoryAvailable, 0, "no memory for the image blocks");
    struct Release {
      CmdBlk *cb;
      ImgHeadBlk *ihb;
      ~Release() {
        // The arrays are numpy's: the blocks only view them.
        for (int b = 0; b < kBandBlocks; ++b) ihb[b].Data = ihb[b].VarDat = nullptr;
        vilo_free_all_images(cb, ihb);
      }
    } release{&cb, ihb.get()};
    // The interpolation the image loop sets before it reads.
    Ipolmode(cb.AntiAliased.V ? IPOL_ANTIALIASED : IPOL_NORMAL);
    Ipolweight(cb.VarianceWeight.V ? IPOL_WEIGHTED : IPOL_EQUAL);

    const float dd = ddummy ? *ddummy : DDSET(dummy);
    view_array(&ihb[0], out.mutable_data(), d2, d1, dummy, dd);
    view_array(&ihb[1], const_cast<float *>(image1.data()), d2, d1, dummy, dd);
    view_array(&ihb[2], const_cast<float *>(image2.data()), image2.shape(0), image2.shape(1),
               dummy, dd);
    rlong num[kBandBlocks] = {1, 1, 1};
    int status = Success;
    band_image(sign, &cb, num, ihb.get(), &status);
    if (status) fail(status, 0, std::string(program.name) + ": the band cannot be computed");
  });
  return out;
}

}  // namespace

PYBIND11_MODULE(bandtools, m) {
  m.doc() = R"(Data files of the bandplus/bandminus programs as numpy arrays.

The module reads and writes through the programs' own data-file library:
plain files, whole compressed files (.gz, .rylgz), files with compressed
blocks and BSL input, every stored data type and byte order, arrays
brought into the orientation the programs compute in. band() is the
programs' row-band computation.

    import bandtools
    with bandtools.open("series.ryl") as f:
        f.images()        # [1, 2, 3]
        f.header(3)       # {"Dim_1": "2048", ..., "Dummy": "-1"}
        a = f.read(3)     # float32, shape (Dim_2, Dim_1): a[j, i] is pixel (i, j)
        v = f.variance(3) # or None
    bandtools.write("out.ryl", a, header={"Dummy": "-1"})

Errors are raised as bandtools.Error (attributes status, name, errval,
errval_name, message). Nothing is printed: what the library writes on
standard error during a call ends up in the message of the Error, or in a
bandtools.LibraryWarning after a call that succeeded.

Threads and processes: the library keeps process-wide state (its table of
open files, at most 20 at a time, its write settings, the image layer's
interpolation mode) and is not thread-safe. Every function and method holds
the GIL for the whole call and never releases it, so calls from several
Python threads are safe but run one after the other; during a call the
process's standard output and error (file descriptors 1 and 2) point at
scratch files, so a C extension that writes to them from another thread
at that moment writes into the scratch file. Separate processes
(multiprocessing) each have their own library state and may read the same
files at the same time; two processes must not write the same file.)";

  py::exec(R"(
class Error(Exception):
    """A failure of the library or of the module's arguments.

    status       the status number, as the programs end with it (22 FileNotFound, 100 for an
                 error of the data-file library, ...)
    name         the name of the status ("FileNotFound", "ExternalErrorReport", ...)
    errval       the data-file library's error value (0 when it is not involved)
    errval_name  its name ("CouldNotFindHeader", ...), or None
    message      what happened and what to do, naming the file and image
    """

    def __init__(self, message, status, name, errval=0, errval_name=None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.name = name
        self.errval = errval
        self.errval_name = errval_name

    def __str__(self):
        what = self.name if not self.errval else self.name + ", " + self.errval_name
        return "%s [%s]" % (self.message, what)


class LibraryWarning(UserWarning):
    """What the library said on standard error during a call that succeeded (a file that
    ends early, for example)."""
)",
           m.attr("__dict__"));

  py::object error_class = m.attr("Error");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure &f) {
      py::module_ bt = py::module_::import("bandtools");
      py::object errval_text = f.errval ? py::object(py::str(errval_name(f.errval))) : py::none();
      py::object e = bt.attr("Error")(f.message, f.status, status_name(f.status), f.errval,
                                      errval_text);
      PyErr_SetObject(bt.attr("Error").ptr(), e.ptr());
    }
  });

  py::class_<File>(m, "File", R"(An open data file, read-only; made by bandtools.open().

Use it in a with block, or call close(): each open file takes one of the
library's 20 file slots.)")
      .def("images", &File::images, py::arg("chain") = 1,
           R"(The image numbers the file holds in a chain (1: the images, -1 their
variances), ascending; [] for a chain it does not have.)")
      .def("header", &File::header, py::arg("number"), py::arg("chain") = 1,
           R"(The header keys of an image as a dict of texts, in the order the
library writes them (the general block's keys first). Raises Error
(CouldNotFindHeader) for an image the file does not hold.)")
      .def(
          "read", [](File &f, long number, long chain) { return f.read(number, chain, false); },
          py::arg("number"), py::arg("chain") = 1,
          R"(The image as a numpy float32 array of shape (Dim_2, Dim_1): a[j, i] is
pixel (i, j). Converted from the stored type and byte order, value offset
applied, in the orientation the programs compute in, exactly as they read
it. The library reads into the array's own memory: no second copy.
Raises Error (CouldNotFindHeader) for an image the file does not hold.)")
      .def(
          "variance", [](File &f, long number) { return f.read(number, -1, true); },
          py::arg("number"),
          R"(The variance image of an image as an array like read() gives, or None
when the file holds no variances for it.)")
      .def("close", &File::close, "Closes the file; closing twice does nothing.")
      .def_property_readonly("path", &File::path, "The name the file was opened by.")
      .def_property_readonly("closed", &File::closed, "Whether the file is closed.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](File &f, py::args) {
        f.close();
        return false;
      })
      .def("__repr__", [](const File &f) {
        return "<bandtools.File " + quoted(f.path()) + (f.closed() ? " closed>" : ">");
      });

  m.def(
      "open", [](const std::string &path) { return std::make_unique<File>(path); },
      py::arg("path"),
      R"(Opens a data file to read: a plain ryl file, a whole compressed one
(.gz, .rylgz), one with compressed blocks, or a BSL header file. Raises
Error: FileNotFound for a missing file, FileOpeningError for a folder or an
empty file, ExternalErrorReport for a file the library cannot read. A file
that ends early (a writer stopped, damage in the middle) opens with a
LibraryWarning saying where; the images before that point can be read.)");

  m.def("write", &write_image, py::arg("path"), py::arg("array"), py::arg("header") = py::dict(),
        py::arg("number") = py::none(), py::arg("mode") = "new",
        py::arg("compression") = py::none(), py::arg("variance") = py::none(),
        R"(Writes a 2-d array (converted to float32) as a new image of a file and
returns its image number.

header       dict of header keys, values written as their text (str())
number       the image number; None: after the last image of the file
mode         "new": the file must not exist; "append": add images to a file
             (created when missing). An image that exists is never
             overwritten (Error ImageProtected).
compression  None, or "gzip" (compressed blocks). A name ending in .gz or
             .rylgz makes a whole compressed file.
variance     an array of the same shape written as the image's variances,
             or None)");

  m.def("band", &band_arrays, py::arg("image1"), py::arg("image2"), py::arg("row1") = py::none(),
        py::arg("row2") = py::none(), py::arg("sign") = 1, py::arg("dummy") = -1.0f,
        py::arg("ddummy") = py::none(),
        R"(The programs' row-band computation on two arrays of one geometry (no
offsets, pixel size 1): the rows row1 to row2 of image2 averaged into one
line, added to (sign +1, bandplus) or subtracted from (sign -1, bandminus)
every row of image1. The same bits as bandplus/bandminus give for files
holding these arrays with "Dummy" = dummy (they then also stamp some dummy
pixels of the first 80 rows and 8 columns of the written image as
dummy + ddummy/2, still dummies).

row1, row2   the band in image coordinates (row j spans j to j+1); None: the
             edge of image2
dummy        the dummy (no-data) value of both inputs and the output; 0: none
ddummy       its tolerance; None: max(0.1, |dummy| * 1e-5), as the programs
Returns a new float32 array of image1's shape.)");
}
