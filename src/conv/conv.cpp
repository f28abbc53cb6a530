// conv: the driver that connects a source to a sink, and what the formats
// share (names of formats, temporary names, the keys left out).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "rylpack/filename/filename.h"
#include "rylpack/rylio/rylio.h"
#include "src/conv/conv_internal.h"

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char *format_name(int f) {
  switch (f) {
    case ConvRyl: return "ryl";
    case ConvTiff: return "TIFF";
    case ConvHdf5: return "HDF5";
    default: return "unknown";
  }
}

// One line on standard error, rewritten in place, at most about once a
// second, so that a long conversion shows it is moving without flooding a
// terminal.
class Progress {
 public:
  explicit Progress(bool on) : on_(on), last_(std::chrono::steady_clock::now()) {}
  void image(long long done, long long count) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < count && now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    std::fprintf(stderr, "\rrylconv: image %lld of %lld", done, count);
    shown_ = true;
  }
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\n");
  }

 private:
  bool on_, shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

namespace conv {

bool layout_key(const std::string &key) {
  static const char *const kLayout[] = {"ByteOrder",       "DataType", "DataRasterConfiguration",
                                        "DataValueOffset", "Compression", "Size",
                                        "HeaderID",        "Image",       "Image.Error",
                                        "Dim"};
  const std::string k = lower(key);
  for (const char *l : kLayout)
    if (k == lower(l)) return true;
  if (k.size() > 4 && k.compare(0, 4, "dim_") == 0 &&
      std::all_of(k.begin() + 4, k.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return false;
}

std::string float_text(float v) {
  char buf[64];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v || std::isnan(v)) break;
  }
  return buf;
}

bool int64_to_double(const void *src, bool is_signed, std::size_t n, double *dest,
                     std::size_t *bad) {
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_signed) {
      std::int64_t v;
      std::memcpy(&v, static_cast<const char *>(src) + 8 * i, 8);
      if (v > static_cast<std::int64_t>(kExact) || v < -static_cast<std::int64_t>(kExact)) {
        *bad = i;
        return false;
      }
      dest[i] = static_cast<double>(v);
    } else {
      std::uint64_t v;
      std::memcpy(&v, static_cast<const char *>(src) + 8 * i, 8);
      if (v > kExact) {
        *bad = i;
        return false;
      }
      dest[i] = static_cast<double>(v);
    }
  }
  return true;
}

namespace {

// Temporary names: ".rylconv-<pid>@<host>-<n>-<final name>", hidden beside
// the final file. A run killed before it renamed its files (SIGKILL, a
// power cut) leaves them; the next run writing the same final name removes
// those that provably nobody writes any more (made on this host by a
// process that is gone, owned by this user) and names the others, so that
// they neither pile up unseen nor vanish under a run that still writes.
constexpr const char *kTempPrefix = ".rylconv-";

std::string host_name() {
  char host[256];
  return filename_host(host, sizeof host);
}

bool all_digits(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void settle_leftovers(const std::string &dir, const std::string &base) {
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d) return;  // a folder that cannot be listed fails later, with its reason
  const std::string prefix = kTempPrefix, suffix = "-" + base;
  while (const dirent *e = ::readdir(d.get())) {
    const std::string entry = e->d_name;
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix))
      continue;
    // "<pid>@<host>-<n>", or "<pid>-<n>" from versions that did not say the host.
    const std::string owner =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    const std::size_t at = owner.find('@'), dash = owner.rfind('-');
    if (dash == std::string::npos || !all_digits(owner.substr(dash + 1))) continue;
    const std::string path = dir + entry;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const char *why = "its maker cannot be told";
    long pid = 0;
    if (at != std::string::npos && at < dash && all_digits(owner.substr(0, at))) {
      pid = std::strtol(owner.substr(0, at).c_str(), nullptr, 10);
      why = filename_leftover_kept(pid, owner.substr(at + 1, dash - at - 1).c_str(), st.st_uid);
    }
    if (!why && ::unlink(path.c_str()) == 0) {
      std::fprintf(stderr,
                   "rylconv: removed %s, left by a run (process %ld) that was killed before it "
                   "completed %s%s\n",
                   path.c_str(), pid, dir.c_str(), base.c_str());
      continue;
    }
    if (!why) why = std::strerror(errno);
    std::fprintf(stderr,
                 "rylconv: %s looks like what a killed run left while writing %s%s; it was "
                 "kept because %s: delete it once no run writes %s%s\n",
                 path.c_str(), dir.c_str(), base.c_str(), why, dir.c_str(), base.c_str());
  }
}

}  // namespace

bool Sink::new_file(const std::string &final_name, bool force, std::string *tmp,
                    std::string *why) {
  struct stat st {};
  if (::stat(final_name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *why = final_name + ": is a folder; give a file name for the output";
      return false;
    }
    if (!force) {
      *why = final_name + ": exists; give -f to replace it, or another name";
      return false;
    }
  }
  const std::size_t slash = final_name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
  settle_leftovers(dir, base);
  // Hidden, named after the process and its host, and ending like the final
  // name.
  *tmp = dir + kTempPrefix + std::to_string(::getpid()) + "@" + host_name() + "-" +
         std::to_string(files_.size()) + "-" + base;
  files_.emplace_back(*tmp, final_name);
  return true;
}

std::string device_says(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
      return std::string(": ") + std::strerror(err);
    default:
      return "";
  }
}

}  // namespace conv

int conv_format_of_name(const char *path) {
  const std::string p = lower(path ? path : "");
  for (const char *e : {".ryl", ".gz", ".rylgz", ".z", ".bsl"})
    if (ends_with(p, e)) return ConvRyl;
  for (const char *e : {".tif", ".tiff"})
    if (ends_with(p, e)) return ConvTiff;
  for (const char *e : {".h5", ".hdf5", ".hdf", ".nxs", ".nx5"})
    if (ends_with(p, e)) return ConvHdf5;
  // BSL header files are named like "X01000.000" (three digits after the dot).
  const std::size_t dot = p.rfind('.');
  if (dot != std::string::npos && p.size() - dot == 4 &&
      std::all_of(p.begin() + static_cast<std::ptrdiff_t>(dot) + 1, p.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    return ConvRyl;
  return ConvUnknown;
}

int conv_format_of_word(const char *word) {
  const std::string w = lower(word ? word : "");
  if (w == "ryl") return ConvRyl;
  if (w == "tif" || w == "tiff") return ConvTiff;
  if (w == "h5" || w == "hdf5" || w == "nxs" || w == "nexus") return ConvHdf5;
  return ConvUnknown;
}

std::string conv_library_versions() { return conv::tiff_version() + ", " + conv::hdf5_version(); }

namespace {

using FileNames = std::vector<std::pair<std::string, std::string>>;  // temporary, final

// What is wrong with the request itself, before any file is touched: a
// format not known or not convertible, an option of another format. Empty
// when the request can be tried.
std::string request_error(const ConvRequest *req, int from, int to) {
  if (!from)
    return req->input + ": the format is not known from its name (.ryl, .gz, .tif, .tiff, "
                        ".h5, .nxs, .hdf5); give it with --from ryl|tiff|hdf5";
  if (!to)
    return req->output + ": the format is not known from its name (.ryl, .gz, .tif, "
                         ".tiff, .h5, .nxs, .hdf5); give it with --to ryl|tiff|hdf5";
  if (from != ConvRyl && to != ConvRyl)
    return std::string("converts from or to ryl, not from ") + format_name(from) + " to " +
           format_name(to) + "; go through a ryl file";
  if (req->split && to != ConvTiff) return "--split writes TIFF files only";
  if (req->compress && to != ConvHdf5) return "--compress is for HDF5 output only";
  if (!req->dataset.empty() && from != ConvHdf5) return "--dataset is for HDF5 input only";
  if (req->images_set && from != ConvRyl) return "--images selects images of a ryl input";
  return std::string();
}

// Copies the images the source plans into the sink, counting them in res.
// Returns false at the first failure, *why saying which file and why. The
// source is closed on return, before the progress line is ended.
bool transfer(const ConvRequest *req, int from, int to, std::unique_ptr<conv::Source> source,
              conv::Sink *sink, ConvResult *res, std::string *why) {
  conv::Plan plan;
  bool ok = source->plan(&plan, why);
  if (ok && plan.count == 0) {
    *why = req->input + ": holds no image" +
           (req->images_set ? " numbered " + std::to_string(req->first) + " to " +
                                  std::to_string(req->last)
                            : std::string());
    ok = false;
  }
  if (ok) ok = sink->begin(plan, why);
  conv::Image img;
  Progress progress(req->progress && plan.count > 1);
  for (long long k = 0; ok && k < plan.count; ++k) {
    ok = source->next(&img, why) && sink->write(img, why);
    if (ok) {
      ++res->images;
      if (img.has_variance && to != ConvTiff) ++res->variances;
      progress.image(k + 1, plan.count);
    }
  }
  if (ok) ok = sink->finish(why);
  if (ok && from == ConvRyl && to == ConvTiff && plan.variances)
    res->note = req->input + ": its variance images were left out (TIFF pages hold the images "
                             "only; convert to HDF5 to keep them)";
  source.reset();
  return ok;
}

// Renames the temporary files to their final names in order. Returns how
// many were renamed: all of them, or fewer with *why saying which failed.
std::size_t rename_into_place(const FileNames &files, std::string *why) {
  std::size_t renamed = 0;
  for (; renamed < files.size(); ++renamed) {
    const auto &[tmp, final_name] = files[renamed];
    if (std::rename(tmp.c_str(), final_name.c_str()) != 0) {
      *why = final_name + ": cannot be put in place (" + std::strerror(errno) + ")";
      break;
    }
  }
  return renamed;
}

// Nothing of a failed conversion stays: neither temporary files nor the
// files of the same run already renamed into place (split pages), which are
// the first `renamed`.
void remove_outputs(const FileNames &files, std::size_t renamed) {
  for (std::size_t i = 0; i < files.size(); ++i)
    std::remove(i < renamed ? files[i].second.c_str() : files[i].first.c_str());
}

}  // namespace

void conv_convert(const ConvRequest *req, ConvResult *res, int *pstatus) {
  *pstatus = 0;
  res->images = res->variances = 0;
  res->message.clear();
  res->note.clear();
  const int from = req->from ? req->from : conv_format_of_name(req->input.c_str());
  const int to = req->to ? req->to : conv_format_of_name(req->output.c_str());
  const std::string wrong = request_error(req, from, to);
  if (!wrong.empty()) {
    res->message = wrong;
    *pstatus = 2;
    return;
  }

  std::unique_ptr<conv::Source> source = from == ConvRyl    ? conv::ryl_source(*req)
                                         : from == ConvTiff ? conv::tiff_source(*req)
                                                            : conv::hdf5_source(*req);
  std::unique_ptr<conv::Sink> sink = to == ConvRyl    ? conv::ryl_sink(*req)
                                     : to == ConvTiff ? conv::tiff_sink(*req)
                                                      : conv::hdf5_sink(*req);
  std::string why;
  bool ok = transfer(req, from, to, std::move(source), sink.get(), res, &why);
  // The sink closes whatever it still holds open before its files are
  // renamed or removed.
  const FileNames files = sink->files();
  sink.reset();
  std::size_t renamed = 0;
  if (ok) {
    renamed = rename_into_place(files, &why);
    ok = renamed == files.size();
  }
  if (!ok) {
    remove_outputs(files, renamed);
    res->message = why;
    res->images = res->variances = 0;
    *pstatus = 1;
  }
}
