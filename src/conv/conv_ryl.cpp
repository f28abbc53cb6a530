// conv: ryl files as a source (read as the programs read them: floats in
// the normal orientation) and as a sink (each image in the data type it
// came with, so that integer pages stay integers).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "rylpack/rylio/rylio.h"
#include "src/conv/conv_internal.h"

namespace conv {
namespace {

// The one header buffer that read_keys and write_keys create, fill and free by this name; because
// the name is shared, those calls must not overlap.
constexpr const char *kHeaderName = "rylconv";

// When the library has no name for a code, the number itself is shown, as "error 42".
std::string error_name(int err) {
  const char *name = ryl_errval2name(err);
  return name ? name : "error " + std::to_string(err);
}

// The keys of a block in stored order, the layout keys left out.
bool read_keys(int s, rlong num, rlong chain, Keys *keys, int *err) {
  // The header buffer is freed on every path, including after a failure, so the next call can
  // create it anew. A missing value is kept as an empty string.
  int status = 0;
  keys->clear();
  ryl_new_header(kHeaderName);
  ryl_read_header(s, num, chain, kHeaderName, err, &status);
  const char *key = nullptr, *value = nullptr;
  if (!status) ryl_first_header_element(kHeaderName, &key, &value, err, &status);
  while (!status && key) {
    if (!layout_key(key)) keys->emplace_back(key, value ? value : "");
    ryl_next_header_element(kHeaderName, &key, &value, err, &status);
  }
  ryl_free_header(kHeaderName);
  return !status;
}

// Returns the first match. An absent key and a key with an empty value both give "".
std::string key_value(const Keys &keys, const char *name) {
  for (const auto &[k, v] : keys)
    if (k == name) return v;
  return "";
}

// plan opens the file and fixes the list of image numbers; next then walks that list in order, one
// number per call, with next_ as the position. The stream stays open between calls and is closed
// by the destructor.
class RylSource : public Source {
 public:
  explicit RylSource(const ConvRequest &req) : req_(req) {}
  // Closes only a stream that plan opened; a close error is ignored here.
  ~RylSource() override {
    int err = 0, status = 0;
    if (stream_ >= 0) ryl_close_data_file(stream_, &err, &status);
  }

  bool plan(Plan *p, std::string *why) override {
    const std::string &file = req_.input;
    int err = 0, status = 0;
    stream_ = ryl_open_data_file(file.c_str(), "read", &err, &status);
    if (stream_ < 0 || status) {
      stream_ = -1;
      return fail(why, "cannot be opened (" + error_name(err) + ")");
    }
    // A cut or damaged file offers only the blocks before the damage: a
    // conversion of it would look whole and be short.
    RylFileEnd end{};
    // The message names the library error by the kind of end: EndOfFileDetected for a cut file,
    // ErrorLocatingBlocks for any other damage.
    if (ryl_file_end(stream_, &end, &err, &status) && end.Kind != RylFileWhole) {
      char what[400];
      return fail(why, std::string(ryl_file_end_text(&end, what, sizeof what)) +
                           ": not every image can be read (" +
                           error_name(end.Kind == RylFileCut ? EndOfFileDetected
                                                             : ErrorLocatingBlocks) +
                           ")");
    }
    // Reset so that a status left by the end check does not count as a failure of the next call.
    status = 0;
    // list[0] is the count and list[1..] the numbers. With a range, for example first 3 and last 5
    // over images 1 to 10, only 3, 4 and 5 are kept. An unreadable list leaves numbers_ empty, and
    // plan still succeeds with count 0.
    const rlong *list = ryl_block_numbers(stream_, 1, &err, &status);
    if (list && !status)
      for (rlong k = 1; k <= list[0]; ++k)
        if (!req_.images_set || (list[k] >= req_.first && list[k] <= req_.last))
          numbers_.push_back(list[k]);
    status = 0;
    std::set<std::string> seen;
    Keys keys;
    // Only dimensions and headers are read here. An image of 1000 x 500 adds 2,000,000 bytes to
    // pixel_bytes, since every image is counted as 4-byte floats.
    for (const rlong n : numbers_) {
      rlong *dim = nullptr;
      std::size_t size = 0;
      if (ryl_read_data_dimension(stream_, n, 1, &dim, &size, &err, &status) != 1 || status ||
          !dim)
        return fail(why, "image " + std::to_string(n) + " cannot be read (" + error_name(err) +
                             ")");
      long long d1 = 0, d2 = 0;
      if (!image_size(dim, &d1, &d2))
        return fail(why, "image " + std::to_string(n) + " is not a two-dimensional image");
      if (p->count == 0) {
        p->d1 = d1;
        p->d2 = d2;
      } else if ((d1 != p->d1 || d2 != p->d2) && !p->unequal) {
        p->unequal = n;
        p->unequal_d1 = d1;
        p->unequal_d2 = d2;
      }
      ++p->count;
      p->pixel_bytes += 4.0 * static_cast<double>(d1) * static_cast<double>(d2);
      if (!read_keys(stream_, n, 1, &keys, &err))
        return fail(why, "the header of image " + std::to_string(n) + " cannot be read (" +
                             error_name(err) + ")");
      for (const auto &kv : keys)
        if (seen.insert(kv.first).second) p->keys.push_back(kv.first);
      // Dummy comes from the first image only. variance_dummy comes from the first image that has
      // a variance block (chain -1).
      if (p->count == 1) p->dummy = key_value(keys, "Dummy");
      if (ryl_test_header(stream_, n, -1, &err, &status) == 1 && !status) {
        if (!p->variances) {
          Keys vkeys;
          if (read_keys(stream_, n, -1, &vkeys, &err)) p->variance_dummy = key_value(vkeys, "Dummy");
        }
        p->variances = true;
      }
      // Cleared so a failed variance test on one image does not fail the next image's reads.
      status = 0;
    }
    return true;
  }

  bool next(Image *img, std::string *why) override {
    // Each call advances through the numbers plan chose.
    const rlong n = numbers_[next_++];
    img->number = n;
    img->storage.clear();
    int err = 0, status = 0;
    if (!read_keys(stream_, n, 1, &img->keys, &err))
      return fail(why, "the header of image " + std::to_string(n) + " cannot be read (" +
                           error_name(err) + ")");
    // The variance image first: reading it releases the image's block, and
    // its array is copied, so the image's own array (read last) is used in
    // place.
    img->has_variance = false;
    // Cleared first so an image without variances does not keep the previous image's.
    img->has_variance_dummy = false;
    if (ryl_test_header(stream_, n, -1, &err, &status) == 1 && !status) {
      Keys vkeys;
      if (!read_keys(stream_, n, -1, &vkeys, &err))
        return fail(why, "the header of the variances of image " + std::to_string(n) +
                             " cannot be read (" + error_name(err) + ")");
      for (const auto &[k, v] : vkeys)
        if (k == "Dummy") {
          img->has_variance_dummy = true;
          img->variance_dummy = v;
        }
      long long d1 = 0, d2 = 0;
      const void *data = nullptr;
      if (!read_floats(n, -1, &d1, &d2, &data, why, "the variances of image ")) return false;
      // The d1 * d2 floats are copied because the library's buffer is released when the image's
      // own block is read.
      img->variance_storage.assign(static_cast<const float *>(data),
                                   static_cast<const float *>(data) + d1 * d2);
      img->variance = img->variance_storage.data();
      img->has_variance = true;
    }
    status = 0;
    // Read as MFloat whatever the stored type, so the datatype is always FloatIEEE32. img->data
    // points into the library's buffer, which stays valid until the next read.
    if (!read_floats(n, 1, &img->d1, &img->d2, &img->data, why, "image ")) return false;
    img->datatype = FloatIEEE32;
    // Both blocks share the image's number but are read separately; differing sizes are refused
    // rather than paired.
    if (img->has_variance &&
        img->variance_storage.size() != static_cast<std::size_t>(img->d1 * img->d2))
      return fail(why, "the variances of image " + std::to_string(n) +
                           " differ in size from the image");
    return true;
  }

 private:
  // dim[0] is the rank and dim[1..] the sizes. Rank 1 gives d2 = 1, and higher ranks are accepted
  // only when every size past the second is 1: {3, 100, 50, 1} gives 100 x 50, while {3, 100, 50,
  // 2} is refused.
  static bool image_size(const rlong *dim, long long *d1, long long *d2) {
    if (dim[0] < 1 || dim[1] < 1) return false;
    for (rlong k = 3; k <= dim[0]; ++k)
      if (dim[k] != 1) return false;
    *d1 = dim[1];
    *d2 = dim[0] >= 2 ? dim[2] : 1;
    return *d2 >= 1;
  }

  // `what` begins the message, so that a failure names either the image or its variances.
  bool read_floats(rlong n, rlong chain, long long *d1, long long *d2, const void **data,
                   std::string *why, const char *what) {
    int err = 0, status = 0;
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *p = nullptr;
    if (ryl_read_data(stream_, n, chain, &dim, &size, &p, MFloat, &err, &status) != 1 || status ||
        !dim || !p)
      return fail(why, what + std::to_string(n) + " cannot be read (" + error_name(err) + ")");
    if (!image_size(dim, d1, d2))
      return fail(why, what + std::to_string(n) + " is not a two-dimensional image");
    *data = p;
    return true;
  }

  bool fail(std::string *why, const std::string &text) const {
    *why = req_.input + ": " + text;
    return false;
  }

  const ConvRequest &req_;
  int stream_ = -1;
  std::vector<rlong> numbers_;
  std::size_t next_ = 0;
};

// begin creates the output under a temporary name, write stores each image under its own number
// and in its own data type, and finish closes the file.
class RylSink : public Sink {
 public:
  explicit RylSink(const ConvRequest &req) : req_(req) {}
  ~RylSink() override { close(); }

  bool begin(const Plan &, std::string *why) override {
    std::string tmp;
    if (!new_file(req_.output, req_.force, &tmp, why)) return false;
    int err = 0, status = 0;
    // The temporary name keeps the final name's extension, so the library sees the intended
    // format.
    stream_ = ryl_open_data_file(tmp.c_str(), "new", &err, &status);
    if (stream_ < 0 || status) {
      stream_ = -1;
      return fail(why, "cannot be created (" + error_name(err) + ")");
    }
    return true;
  }

  bool write(const Image &img, std::string *why) override {
    const rlong n = static_cast<rlong>(img.number);
    // Refuses a number that does not survive the conversion to rlong unchanged.
    if (n != img.number) return fail(why, "image number " + std::to_string(img.number) +
                                              " is beyond the numbers of a ryl file");
    int err = 0, status = 0;
    // The header is written before the data of the same block.
    if (!write_keys(n, 1, img.keys, &err)) return fail_image(why, img.number, err);
    // Always written as a two-dimensional array, so a one-dimensional source image comes back as
    // d1 x 1.
    const rlong dim[] = {2, static_cast<rlong>(img.d1), static_cast<rlong>(img.d2)};
    // Raw write in the image's own data type and the machine's byte order, as Image promises;
    // integer pixels stay integers.
    ryl_write_data_raw(stream_, n, 1, dim, const_cast<void *>(img.data), img.datatype, 0,
                       ryl_byteorder(), 1, &err, &status);
    if (status) return fail_image(why, img.number, err);
    if (img.has_variance) {
      Keys vkeys;
      // The variance block's header carries only its Dummy key, when there is one.
      if (img.has_variance_dummy) vkeys.emplace_back("Dummy", img.variance_dummy);
      if (!write_keys(n, -1, vkeys, &err)) return fail_image(why, img.number, err);
      ryl_write_data_raw(stream_, n, -1, dim, const_cast<float *>(img.variance), FloatIEEE32, 0,
                         ryl_byteorder(), 1, &err, &status);
      if (status) return fail_image(why, img.number, err);
    }
    return true;
  }

  bool finish(std::string *why) override {
    // The library's error code from the close is kept in close_err_ for this message.
    if (!close()) return fail(why, "cannot be finished (" + error_name(close_err_) + ")");
    return true;
  }

 private:
  bool write_keys(rlong n, rlong chain, const Keys &keys, int *err) {
    int status = 0;
    ryl_new_header(kHeaderName);
    for (const auto &[k, v] : keys) {
      ryl_add_header_element(kHeaderName, k.c_str(), v.c_str(), err, &status);
      if (status) break;
    }
    if (!status) ryl_write_header(stream_, n, chain, kHeaderName, err, &status);
    ryl_free_header(kHeaderName);
    return !status;
  }

  // Safe to repeat: stream_ becomes -1, so the destructor's call after finish does nothing, and
  // its result is ignored there.
  bool close() {
    if (stream_ < 0) return true;
    int status = 0;
    ryl_close_data_file(stream_, &close_err_, &status);
    stream_ = -1;
    return !status;
  }

  bool fail(std::string *why, const std::string &text) const {
    *why = req_.output + ": " + text;
    return false;
  }
  bool fail_image(std::string *why, long long number, int err) const {
    return fail(why, "image " + std::to_string(number) + " cannot be written (" +
                         error_name(err) + ")");
  }

  const ConvRequest &req_;
  int stream_ = -1;
  int close_err_ = 0;
};

}  // namespace

// The request is held by reference, so it must outlive the returned object.
std::unique_ptr<Source> ryl_source(const ConvRequest &req) {
  return std::make_unique<RylSource>(req);
}
std::unique_ptr<Sink> ryl_sink(const ConvRequest &req) { return std::make_unique<RylSink>(req); }

}  // namespace conv
