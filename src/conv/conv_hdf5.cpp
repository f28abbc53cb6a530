// conv: HDF5 files laid out by the NeXus conventions.
//
//   /entry                      NX_class NXentry (the file's default entry)
//   /entry/data                 NX_class NXdata, signal "data"
//   /entry/data/data            float32 (images, Dim_2, Dim_1), one image a chunk,
//                               attribute dummy (the first image's Dummy)
//   /entry/data/data_errors     float64, same shape: square roots of the variances
//   /entry/data/image_number    int64 (images)
//   /entry/instrument           NX_class NXinstrument
//   /entry/instrument/header    NX_class NXcollection, one string data set of
//                               one entry per image for every header key
//
// Rows are stored in the order of the image (row index j is coordinate 2);
// HDF5 has no picture orientation to honour.
//
// Errors are doubles: the square root of a float variance, kept in double,
// squares back to the very same float, so a variance comes back bit for bit.
// A negative variance (no variance for that pixel) is kept as it is, negative,
// since a standard deviation cannot be negative. An image without
// variances in a series with some gets -1 (no variance) everywhere.
#include <hdf5.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstring>
#include <functional>

#include "rylpack/rylio/rylio.h"
#include "src/conv/conv_internal.h"

namespace conv {
namespace {

// An HDF5 identifier closed by the matching call when it goes.
class Id {
 public:
  // An empty Id holds -1 and no close function, so reset and the destructor do nothing for it.
  Id() = default;
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  // The moved-from Id is set to -1 so that only one owner ever calls the close function for a
  // given identifier.
  Id(Id &&o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  Id &operator=(Id &&o) noexcept {
    // The self-move guard matters because reset would otherwise close the identifier before it is
    // copied back into itself.
    if (this != &o) {
      reset();
      id_ = o.id_;
      close_ = o.close_;
      o.id_ = -1;
    }
    return *this;
  }
  Id(const Id &) = delete;
  Id &operator=(const Id &) = delete;
  ~Id() { reset(); }
  // The close function is called only for a valid identifier (>= 0). Failed HDF5 calls return a
  // negative id, so an Id built from a failed call is harmless to destroy.
  void reset() {
    if (id_ >= 0 && close_) close_(id_);
    id_ = -1;
  }
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// Each helper pairs an identifier with the close call of its kind. Closing a data set with
// H5Gclose, for example, would fail and leak it, so the kind must match the call that made the id.
Id file_id(hid_t id) { return Id(id, H5Fclose); }
Id group_id(hid_t id) { return Id(id, H5Gclose); }
Id dset_id(hid_t id) { return Id(id, H5Dclose); }
Id space_id(hid_t id) { return Id(id, H5Sclose); }
Id type_id(hid_t id) { return Id(id, H5Tclose); }
Id plist_id(hid_t id) { return Id(id, H5Pclose); }
Id attr_id(hid_t id) { return Id(id, H5Aclose); }

// The library prints its error stack on every failed call unless told not
// to; the innermost description is kept for our own message instead.
herr_t error_walk(unsigned n, const H5E_error2_t *e, void *data) {
  // Only the description of entry 0 of the walk is kept. Returning 0 lets the walk continue, but
  // later entries are ignored.
  if (n == 0 && e && e->desc) *static_cast<std::string *>(data) = e->desc;
  return 0;
}
std::string hdf5_says() {
  std::string text;
  // The stack is cleared after reading, so the next failure's message carries only its own
  // description. The result is either "" or a suffix such as " (HDF5: unable to open file)", ready
  // to append to a reason.
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, error_walk, &text);
  H5Eclear2(H5E_DEFAULT);
  return text.empty() ? "" : " (HDF5: " + text + ")";
}
//
// The library is also told not to shut itself down at exit: after a write
// that failed (a full disk) its shutdown would close the file once more
// and crash, turning a reported failure into a signal. A process that
// ends needs no shutdown; the files are closed by the sinks and sources.
void quiet() {
  // Called again at the start of each plan and begin, so it holds before any file of this module
  // is opened. H5Eset_auto2 with a null function turns off the automatic printing of the error
  // stack.
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// Variable-length UTF-8, as h5py writes text attributes, so that readers
// get text rather than bytes.
bool string_attribute(hid_t obj, const char *name, const std::string &value) {
  // A variable-length string type is written by passing a pointer to a char pointer, which is why
  // &text is given to H5Awrite below.
  Id type = type_id(H5Tcopy(H5T_C_S1));
  if (!type.ok() || H5Tset_size(type.get(), H5T_VARIABLE) < 0 ||
      H5Tset_cset(type.get(), H5T_CSET_UTF8) < 0)
    return false;
  // If H5Screate fails, H5Acreate2 fails on the invalid space and a.ok() is false, so one check
  // covers both.
  Id space = space_id(H5Screate(H5S_SCALAR));
  Id a = attr_id(H5Acreate2(obj, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  const char *text = value.c_str();
  return a.ok() && H5Awrite(a.get(), type.get(), &text) >= 0;
}

bool float_attribute(hid_t obj, const char *name, float value) {
  Id space = space_id(H5Screate(H5S_SCALAR));
  // The file type is fixed little-endian float32, whatever the machine; H5Awrite converts from the
  // native float in memory.
  Id a = attr_id(H5Acreate2(obj, name, H5T_IEEE_F32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
  return a.ok() && H5Awrite(a.get(), H5T_NATIVE_FLOAT, &value) >= 0;
}

Id new_group(hid_t parent, const char *name, const char *nx_class) {
  Id g = group_id(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  // A group whose NX_class cannot be written is closed and returned empty, so callers need only
  // check ok().
  if (g.ok() && !string_attribute(g.get(), "NX_class", nx_class)) g.reset();
  return g;
}

// Selects entry k of a data set's space: element k of a list, image k of
// a 3-D series (all of the other axes); a 2-D data set is one image whole.
bool select_entry(hid_t space, long long k) {
  // Worked example: a series of 5 images of 100 rows by 200 columns has dims {5, 100, 200}; k = 2
  // selects start {2,0,0}, count {1,100,200}, one whole image.
  hsize_t dims[3] = {0, 0, 0};
  const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
  // A 2-D data set holds a single image, so only entry 0 exists and any other k fails.
  if (rank == 2) return k == 0 && H5Sselect_all(space) >= 0;
  if (rank != 1 && rank != 3) return false;
  // For rank 1 only start[0] = k and count[0] = 1 are used, one element of a list such as
  // image_number or a header key.
  hsize_t start[3] = {static_cast<hsize_t>(k), 0, 0}, count[3] = {1, dims[1], dims[2]};
  return H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0;
}

class Hdf5Sink : public Sink {
 public:
  explicit Hdf5Sink(const ConvRequest &req) : req_(req) {}

  // Calls must come in this order: begin once, write once per image, then finish.
  bool begin(const Plan &p, std::string *why) override {
    quiet();
    // p.unequal is nonzero when some image differs in size from the first. Because HDF5 needs one
    // fixed 3-D shape, the conversion is refused before any file is made.
    if (p.unequal)
      return fail(why, "image " + std::to_string(p.unequal) + " is " +
                           std::to_string(p.unequal_d1) + " x " + std::to_string(p.unequal_d2) +
                           " pixels while the first is " + std::to_string(p.d1) + " x " +
                           std::to_string(p.d2) +
                           "; a series in HDF5 is one block of equal images: convert the "
                           "images of each size apart (--images FIRST LAST)");
    std::string tmp;
    // new_file gives the temporary name in tmp; the file is created under that name, never
    // directly under req_.output.
    if (!new_file(req_.output, req_.force, &tmp, why)) return false;
    // count_, d1_ and d2_ must be set before layout, which sizes every data set from them.
    count_ = p.count;
    d1_ = p.d1;
    d2_ = p.d2;
    file_ = file_id(H5Fcreate(tmp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file_.ok()) return fail(why, "cannot be created" + hdf5_says());
    if (!layout(p)) return fail(why, "cannot be laid out" + hdf5_says());
    return true;
  }

  // written_ is the slot index, so images land in the data sets in the order write is called,
  // whatever their numbers.
  bool write(const Image &img, std::string *why) override {
    const long long k = written_;
    // errno is cleared so that device_says reports only an error raised during this image's
    // writes, such as a full disk.
    errno = 0;
    bool ok = write_entry(data_.get(), H5T_NATIVE_FLOAT, k, img.data);
    if (ok && errors_.ok()) {
      // errors_buf_ is reused from image to image, so it is allocated once per series.
      const std::size_t n = static_cast<std::size_t>(d1_ * d2_);
      errors_buf_.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const float v = img.has_variance ? img.variance[i] : -1.0f;
        // Worked example: variance 4.0 becomes error 2.0, which the source squares back to 4.0. A
        // variance of -1 stays -1, and an image without variances gets -1 for every pixel.
        errors_buf_[i] = v < 0 ? static_cast<double>(v) : std::sqrt(static_cast<double>(v));
      }
      ok = write_entry(errors_.get(), H5T_NATIVE_DOUBLE, k, errors_buf_.data());
    }
    // The image's own number is copied into an int64, so image_number keeps numbers that need not
    // run 1..count.
    const std::int64_t number = img.number;
    if (ok) ok = write_entry(numbers_.get(), H5T_NATIVE_INT64, k, &number);
    for (std::size_t i = 0; ok && i < key_names_.size(); ++i) {
      // A key the image lacks is an empty entry.
      const char *value = "";
      // When a key appears twice in an image, the last value wins, because the loop does not stop
      // at the first match.
      for (const auto &[key, v] : img.keys)
        if (key == key_names_[i]) value = v.c_str();
      // Every key set gets an entry for every image, so all header data sets keep the same length
      // as the series.
      ok = write_entry(key_sets_[i].get(), string_type_.get(), k, &value);
    }
    if (!ok)
      return fail(why, "image " + std::to_string(img.number) + " cannot be written" +
                           device_says(errno) + hdf5_says());
    // The count advances only on success. A failed image leaves written_ unchanged, and the error
    // message names it by its number.
    ++written_;
    return true;
  }

  bool finish(std::string *why) override {
    // The data sets and the string type are closed before the flush, so everything written through
    // them reaches the file before it is flushed and closed.
    key_sets_.clear();
    data_.reset();
    errors_.reset();
    numbers_.reset();
    string_type_.reset();
    errno = 0;
    // file_.ok() is false when begin failed before creating the file; finish then just succeeds
    // without writing anything.
    if (file_.ok() && H5Fflush(file_.get(), H5F_SCOPE_GLOBAL) < 0)
      return fail(why, "cannot be finished" + device_says(errno) + hdf5_says());
    file_.reset();
    return true;
  }

 private:
  bool layout(const Plan &p) {
    const hid_t f = file_.get();
    // The "default" attributes on the root and on the entry follow the NeXus chain root → entry →
    // data. "signal" names the plotted data set.
    if (!string_attribute(f, "default", "entry")) return false;
    Id entry = new_group(f, "entry", "NXentry");
    if (!entry.ok() || !string_attribute(entry.get(), "default", "data")) return false;
    Id data = new_group(entry.get(), "data", "NXdata");
    if (!data.ok() || !string_attribute(data.get(), "signal", "data")) return false;

    // The axis order is images, rows, columns. Worked example: 10 images of d1 = 200 by d2 = 100
    // give dims {10, 100, 200}, which the source's open_pixels reads back as d2 = 100, d1 = 200.
    const hsize_t dims[3] = {static_cast<hsize_t>(count_), static_cast<hsize_t>(d2_),
                             static_cast<hsize_t>(d1_)};
    // One chunk holds exactly one image, so each write fills whole chunks. This is what makes
    // compression and the empty chunk cache below work per image.
    const hsize_t chunk[3] = {1, dims[1], dims[2]};
    Id space = space_id(H5Screate_simple(3, dims, nullptr));
    Id dcpl = plist_id(H5Pcreate(H5P_DATASET_CREATE));
    // With fill time never, no fill values are written ahead of the images; each chunk's bytes
    // come only from write.
    if (!space.ok() || !dcpl.ok() || H5Pset_chunk(dcpl.get(), 3, chunk) < 0 ||
        H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_NEVER) < 0)
      return false;
    // Deflate level 6 is used. The same creation list also serves data_errors, so errors are
    // compressed whenever images are.
    if (req_.compress && H5Pset_deflate(dcpl.get(), 6) < 0) return false;
    // Each chunk is written once, whole: a chunk cache would only copy it.
    Id dapl = plist_id(H5Pcreate(H5P_DATASET_ACCESS));
    if (!dapl.ok() || H5Pset_chunk_cache(dapl.get(), 0, 0, 1.0) < 0) return false;
    data_ = dset_id(H5Dcreate2(data.get(), "data", H5T_IEEE_F32LE, space.get(), H5P_DEFAULT,
                               dcpl.get(), dapl.get()));
    if (!data_.ok() || !string_attribute(data_.get(), "interpretation", "image")) return false;
    // The dummy is parsed from the plan's text with strtof. An empty text means no dummy, and then
    // no attribute is written.
    if (!p.dummy.empty() && !float_attribute(data_.get(), "dummy", std::strtof(p.dummy.c_str(), nullptr)))
      return false;
    if (p.variances) {
      // data_errors shares the images' space and chunking but is stored as float64, so the square
      // roots keep full precision.
      errors_ = dset_id(H5Dcreate2(data.get(), "data_errors", H5T_IEEE_F64LE, space.get(),
                                   H5P_DEFAULT, dcpl.get(), dapl.get()));
      if (!errors_.ok()) return false;
      if (!p.variance_dummy.empty() &&
          !float_attribute(errors_.get(), "dummy", std::strtof(p.variance_dummy.c_str(), nullptr)))
        return false;
    }
    const hsize_t n = static_cast<hsize_t>(count_);
    Id line = space_id(H5Screate_simple(1, &n, nullptr));
    // image_number is a plain contiguous 1-D data set of count entries, one number per image.
    numbers_ = dset_id(H5Dcreate2(data.get(), "image_number", H5T_STD_I64LE, line.get(),
                                  H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!numbers_.ok()) return false;

    Id instrument = new_group(entry.get(), "instrument", "NXinstrument");
    if (!instrument.ok()) return false;
    // The keys keep the order they were first seen in.
    Id gcpl = plist_id(H5Pcreate(H5P_GROUP_CREATE));
    // Tracking and indexing creation order lets the source list the keys back by creation order,
    // reproducing p.keys.
    if (!gcpl.ok() ||
        H5Pset_link_creation_order(gcpl.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) < 0)
      return false;
    Id header = group_id(H5Gcreate2(instrument.get(), "header", H5P_DEFAULT, gcpl.get(),
                                    H5P_DEFAULT));
    if (!header.ok() || !string_attribute(header.get(), "NX_class", "NXcollection")) return false;
    // string_type_ is kept for the whole conversion because write passes it as the memory type for
    // every key entry.
    string_type_ = type_id(H5Tcopy(H5T_C_S1));
    if (!string_type_.ok() || H5Tset_size(string_type_.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(string_type_.get(), H5T_CSET_UTF8) < 0)
      return false;
    for (const std::string &key : p.keys) {
      // A '/' would make a path of the key and '.' alone is no name.
      if (key.find('/') != std::string::npos || key == ".") continue;
      Id set = dset_id(H5Dcreate2(header.get(), key.c_str(), string_type_.get(), line.get(),
                                  H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
      if (!set.ok()) return false;
      key_names_.push_back(key);
      key_sets_.push_back(std::move(set));
    }
    return true;
  }

  static bool write_entry(hid_t set, hid_t mem_type, long long k, const void *buf) {
    // The selection comes from the data set's own space, so the same routine serves the 3-D
    // images, errors and 1-D lists.
    Id space = space_id(H5Dget_space(set));
    if (!space.ok() || !select_entry(space.get(), k)) return false;
    hsize_t dims[3] = {0, 0, 0};
    const int rank = H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    // The memory space is the one image's rows by columns, or 1 x 1 for a list entry. Its point
    // count must equal the file selection's, which is why it is derived from the same dims.
    const hsize_t mdims[2] = {rank > 1 ? dims[1] : 1, rank > 2 ? dims[2] : 1};
    Id mem = space_id(H5Screate_simple(2, mdims, nullptr));
    return mem.ok() && H5Dwrite(set, mem_type, mem.get(), space.get(), H5P_DEFAULT, buf) >= 0;
  }

  bool fail(std::string *why, const std::string &text) const {
    *why = req_.output + ": " + text;
    return false;
  }

  // This is a reference to the caller's request, so the request must outlive the sink.
  const ConvRequest &req_;
  // d1_ is the number of columns and d2_ the number of rows; written_ is the next free slot.
  long long count_ = 0, d1_ = 0, d2_ = 0, written_ = 0;
  Id file_, data_, errors_, numbers_, string_type_;
  std::vector<std::string> key_names_;
  // key_sets_[i] is the data set for key_names_[i]; both vectors are grown together in layout.
  std::vector<Id> key_sets_;
  std::vector<double> errors_buf_;
};

// A data set of pixels with what is known about its element type.
struct PixelSet {
  // set is the open data set; count, d1 and d2 are the image count, columns and rows.
  Id set;
  long long count = 0, d1 = 0, d2 = 0;
  int datatype = 0;        // what the images are written as
  // mem_type stays -1 when open_pixels finds no usable type, and that is how it reports refusal.
  hid_t mem_type = -1;     // what they are read as
  // int64 marks 8-byte integers, which are read as int64 or uint64 and then converted to double.
  // is_signed picks the conversion.
  bool int64 = false, is_signed = false;
};

class Hdf5Source : public Source {
 public:
  explicit Hdf5Source(const ConvRequest &req) : req_(req) {}

  // plan opens the file and fixes the shape, errors, numbers and keys. next then reads entry k =
  // 0, 1, ... in turn.
  bool plan(Plan *p, std::string *why) override {
    quiet();
    const std::string &file = req_.input;
    // The access check comes first so an unreadable file gets the system's reason, rather than
    // HDF5's less specific one.
    if (::access(file.c_str(), R_OK) != 0)
      return fail(why, std::string("cannot be opened (") + std::strerror(errno) + ")");
    // A negative result (the check itself failed) is treated like "not HDF5", and its error stack
    // is cleared.
    if (H5Fis_hdf5(file.c_str()) <= 0) {
      H5Eclear2(H5E_DEFAULT);
      return fail(why, "is not an HDF5 file (or cannot be read)");
    }
    file_ = file_id(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!file_.ok()) return fail(why, "cannot be opened" + hdf5_says());
    const bool chosen = !req_.dataset.empty();
    path_ = chosen ? req_.dataset : "/entry/data/data";
    // A relative --dataset is taken from the root: "entry/x" becomes "/entry/x".
    if (path_[0] != '/') path_ = "/" + path_;
    if (!exists(path_))
      return fail(why, chosen ? "has no data set " + path_ +
                                    " (h5ls -r or h5py lists what the file holds)"
                              : "has no data set " + path_ +
                                    ", where rylconv and NeXus files keep the images; choose "
                                    "the images with --dataset PATH");
    if (!open_pixels(path_, &pixels_, why)) return false;
    p->count = pixels_.count;
    p->d1 = pixels_.d1;
    p->d2 = pixels_.d2;
    // The byte estimate assumes 4 bytes a pixel, whatever the stored type.
    p->pixel_bytes = 4.0 * static_cast<double>(pixels_.count * pixels_.d1 * pixels_.d2);

    // Beside the images, in the layout rylconv writes: errors, numbers,
    // and the keys of the entry.
    const std::string group = path_.substr(0, path_.rfind('/'));
    const std::string base = path_.substr(path_.rfind('/') + 1);
    const std::string errors = group + "/" + base + "_errors";
    if (exists(errors)) {
      std::string ignored;
      // open_pixels's own reason is discarded. A data set with errors' name but the wrong shape or
      // type makes the whole plan fail, with one message of its own.
      if (!open_pixels(errors, &errors_, &ignored) || errors_.count != pixels_.count ||
          errors_.d1 != pixels_.d1 || errors_.d2 != pixels_.d2)
        return fail(why, errors + " does not match " + path_ +
                             " in shape or is not numeric; it cannot be the errors of the images");
      p->variances = true;
      // Only the data set's "dummy" attribute is read here; its text is passed on for each image
      // as the variance dummy.
      errors_dummy_ = attribute_text(errors_.set.get(), "dummy");
    }
    dummy_ = attribute_text(pixels_.set.get(), "dummy");
    const std::string numbers = group + "/image_number";
    if (exists(numbers)) {
      numbers_ = dset_id(H5Dopen2(file_.get(), numbers.c_str(), H5P_DEFAULT));
      // An image_number that is not 1-D or has a different length is dropped without a message,
      // and the images are then numbered k + 1.
      if (!numbers_.ok() || length(numbers_.get()) != pixels_.count) numbers_.reset();
    }
    // Worked example: group "/entry/data" has up = 6, giving "/entry/instrument/header". Group
    // "/g" gives up = 0 and "/instrument/header". A data set at the root has an empty group and no
    // header is sought.
    const std::size_t up = group.rfind('/');
    const std::string header = (up == std::string::npos ? "" : group.substr(0, up)) +
                               "/instrument/header";
    if (!group.empty() && exists(header) && !list_keys(header, why)) return false;
    return true;
  }

  bool next(Image *img, std::string *why) override {
    // next_ advances even when the read fails, so each call reads a new entry.
    const long long k = next_++;
    const std::string at = path_ + " entry " + std::to_string(k);
    img->d1 = pixels_.d1;
    img->d2 = pixels_.d2;
    img->datatype = pixels_.datatype;
    const std::size_t n = static_cast<std::size_t>(pixels_.d1 * pixels_.d2);
    if (!read_entry(pixels_, k, &img->storage))
      return fail(why, at + " cannot be read" + hdf5_says());
    // 8-byte integers are converted to doubles in a second buffer, then swapped in, so storage
    // always holds what datatype says.
    if (pixels_.int64) {
      std::vector<unsigned char> exact(n * 8);
      std::size_t bad = 0;
      if (!int64_to_double(img->storage.data(), pixels_.is_signed, n,
                           reinterpret_cast<double *>(exact.data()), &bad))
        return fail(why, at + " holds a 64-bit integer beyond 2^53 at pixel " +
                             std::to_string(bad) +
                             ", which a 64-bit float (the widest type the programs read) "
                             "cannot hold exactly");
      img->storage.swap(exact);
    }
    img->data = img->storage.data();
    // Numbers default to 1-based, for example entry 0 becomes image 1, unless image_number
    // supplies them.
    img->number = k + 1;
    if (numbers_.ok()) {
      std::int64_t number = 0;
      Id space = space_id(H5Dget_space(numbers_.get()));
      const hsize_t one = 1;
      Id mem = space_id(H5Screate_simple(1, &one, nullptr));
      if (!space.ok() || !select_entry(space.get(), k) ||
          H5Dread(numbers_.get(), H5T_NATIVE_INT64, mem.get(), space.get(), H5P_DEFAULT,
                  &number) < 0)
        return fail(why, "the image number of " + at + " cannot be read" + hdf5_says());
      img->number = number;
    }
    img->keys.clear();
    bool has_dummy = false;
    for (std::size_t i = 0; i < key_names_.size(); ++i) {
      std::string value;
      if (!read_string(key_sets_[i].get(), k, &value))
        return fail(why, "key " + key_names_[i] + " of " + at + " cannot be read" + hdf5_says());
      // An empty entry means the image lacked that key, mirroring what the sink writes for a
      // missing key, so it is left out.
      if (value.empty()) continue;
      has_dummy = has_dummy || key_names_[i] == "Dummy";
      img->keys.emplace_back(key_names_[i], value);
    }
    // The data set's dummy attribute is used only when no header key "Dummy" gave one for this
    // image.
    if (!has_dummy && !dummy_.empty()) img->keys.emplace_back("Dummy", dummy_);
    img->has_variance = errors_.set.ok();
    img->has_variance_dummy = !errors_dummy_.empty();
    img->variance_dummy = errors_dummy_;
    if (img->has_variance) {
      std::vector<unsigned char> raw;
      // Errors are read as double whatever their stored type; the library converts. The buffer is
      // n * 8 bytes.
      if (!read_entry_as(errors_.set.get(), H5T_NATIVE_DOUBLE, k, n * 8, &raw))
        return fail(why, "the errors of " + at + " cannot be read" + hdf5_says());
      img->variance_storage.resize(n);
      const double *e = reinterpret_cast<const double *>(raw.data());
      for (std::size_t i = 0; i < n; ++i)
        img->variance_storage[i] = static_cast<float>(e[i] < 0 ? e[i] : e[i] * e[i]);
      img->variance = img->variance_storage.data();
    }
    return true;
  }

 private:
  // Whether every link of an absolute path exists (H5Lexists fails on a
  // missing link in the middle).
  bool exists(const std::string &path) const {
    // Worked example: "/entry/data/data" checks "/entry", then "/entry/data", then the whole path.
    // The leading "/" alone (size 1) is skipped, so "/" counts as existing.
    std::size_t at = 0;
    while (at != std::string::npos) {
      at = path.find('/', at + 1);
      const std::string part = path.substr(0, at);
      if (part.size() <= 1) continue;
      // A result <= 0 covers both "absent" and "the call failed"; the error stack is cleared
      // either way.
      if (H5Lexists(file_.get(), part.c_str(), H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
      }
    }
    return true;
  }

  static long long length(hid_t set) {
    Id space = space_id(H5Dget_space(set));
    hsize_t dims[1] = {0};
    // A data set that is not one-dimensional gets -1, which never equals an image count, so it is
    // never taken as a list.
    if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 1) return -1;
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    return static_cast<long long>(dims[0]);
  }

  bool open_pixels(const std::string &path, PixelSet *ps, std::string *why) const {
    ps->set = dset_id(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT));
    if (!ps->set.ok()) return fail(why, path + " is not a data set" + hdf5_says());
    Id space = space_id(H5Dget_space(ps->set.get()));
    const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank != 2 && rank != 3)
      return fail(why, path + " has " + std::to_string(rank) +
                           " dimensions; images come from a 2-D (one image) or 3-D (a series, "
                           "images along the first axis) data set");
    hsize_t dims[3] = {0, 0, 0};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    ps->count = rank == 3 ? static_cast<long long>(dims[0]) : 1;
    // The last axis is columns (d1) and the one before is rows (d2). A 2-D set of {100, 200} gives
    // d2 = 100 and d1 = 200, with a count of 1.
    ps->d2 = static_cast<long long>(dims[rank - 2]);
    ps->d1 = static_cast<long long>(dims[rank - 1]);
    if (ps->d1 < 1 || ps->d2 < 1)
      return fail(why, path + " holds images of no pixels (" + std::to_string(ps->d1) + " x " +
                           std::to_string(ps->d2) + ")");
    Id type = type_id(H5Dget_type(ps->set.get()));
    const H5T_class_t cls = H5Tget_class(type.get());
    const std::size_t size = H5Tget_size(type.get());
    ps->is_signed = cls == H5T_INTEGER && H5Tget_sign(type.get()) == H5T_SGN_2;
    if (cls == H5T_INTEGER) {
      static const hid_t kSigned[] = {H5T_NATIVE_INT8, H5T_NATIVE_INT16, H5T_NATIVE_INT32};
      static const hid_t kUnsigned[] = {H5T_NATIVE_UINT8, H5T_NATIVE_UINT16, H5T_NATIVE_UINT32};
      static const int kSignedType[] = {Signed8, Signed16, Signed32};
      static const int kUnsignedType[] = {Unsigned8, Unsigned16, Unsigned32};
      // Sizes 1, 2 and 4 map to indexes 0, 1 and 2 of the tables above. Any other integer size
      // gives -1, and only 8 gets a further case.
      const int i = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : -1;
      if (i >= 0) {
        ps->mem_type = ps->is_signed ? kSigned[i] : kUnsigned[i];
        ps->datatype = ps->is_signed ? kSignedType[i] : kUnsignedType[i];
      } else if (size == 8) {
        ps->mem_type = ps->is_signed ? H5T_NATIVE_INT64 : H5T_NATIVE_UINT64;
        // 8-byte integers are presented as 64-bit floats, since next converts them to double after
        // reading.
        ps->datatype = FloatIEEE64;
        ps->int64 = true;
      }
    } else if (cls == H5T_FLOAT && (size == 4 || size == 8)) {
      ps->mem_type = size == 4 ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
      ps->datatype = size == 4 ? FloatIEEE32 : FloatIEEE64;
    }
    // Any other class or size (16-byte floats, strings, compounds) leaves mem_type at -1 and is
    // refused with a message that names what was found.
    if (ps->mem_type < 0)
      return fail(why, path + " holds " + std::to_string(size) + "-byte " +
                           (cls == H5T_INTEGER ? "integers"
                            : cls == H5T_FLOAT ? "floats"
                                               : "values that are no numbers") +
                           "; images convert from 8-, 16-, 32- and 64-bit integers and 32- and "
                           "64-bit floats");
    return true;
  }

  static bool read_entry_as(hid_t set, hid_t mem_type, long long k, std::size_t bytes,
                            std::vector<unsigned char> *out) {
    // out is sized before the read, so the caller's bytes must equal the selected points times the
    // size of mem_type. Otherwise H5Dread would write past the buffer.
    out->resize(bytes);
    Id space = space_id(H5Dget_space(set));
    if (!space.ok() || !select_entry(space.get(), k)) return false;
    // The memory side is flat, one element per selected point. A 100 x 200 image gives 20000
    // points.
    const hssize_t n = H5Sget_select_npoints(space.get());
    const hsize_t count = static_cast<hsize_t>(n);
    Id mem = space_id(H5Screate_simple(1, &count, nullptr));
    return H5Dread(set, mem_type, mem.get(), space.get(), H5P_DEFAULT, out->data()) >= 0;
  }

  static bool read_entry(const PixelSet &ps, long long k, std::vector<unsigned char> *out) {
    const std::size_t n = static_cast<std::size_t>(ps.d1 * ps.d2);
    // Worked example: uint16 images of 200 x 100 pixels read 20000 * 2 = 40000 bytes an entry.
    return read_entry_as(ps.set.get(), ps.mem_type, k, n * H5Tget_size(ps.mem_type), out);
  }

  // Entry k of a one-dimensional string data set, fixed or variable length.
  static bool read_string(hid_t set, long long k, std::string *value) {
    Id ftype = type_id(H5Dget_type(set));
    Id space = space_id(H5Dget_space(set));
    const hsize_t one = 1;
    Id mem = space_id(H5Screate_simple(1, &one, nullptr));
    if (!ftype.ok() || !space.ok() || !select_entry(space.get(), k)) return false;
    // The library converts no text between character sets: the memory type
    // takes the file's.
    Id mtype = type_id(H5Tcopy(H5T_C_S1));
    if (!mtype.ok() || H5Tset_cset(mtype.get(), H5Tget_cset(ftype.get())) < 0) return false;
    if (H5Tis_variable_str(ftype.get()) > 0) {
      char *text = nullptr;
      if (H5Tset_size(mtype.get(), H5T_VARIABLE) < 0 ||
          H5Dread(set, mtype.get(), mem.get(), space.get(), H5P_DEFAULT, &text) < 0)
        return false;
      *value = text ? text : "";
      // A variable-length read allocates the text inside the library, and H5Dvlen_reclaim frees it
      // after it is copied.
      H5Dvlen_reclaim(mtype.get(), mem.get(), H5P_DEFAULT, &text);
      return true;
    }
    const std::size_t size = H5Tget_size(ftype.get());
    // The buffer is one byte longer than the file string, and the memory type is null-terminated.
    // A full-width 10-byte string thus still gets its terminator in the 11th byte.
    std::vector<char> buf(size + 1, '\0');
    if (H5Tset_size(mtype.get(), size + 1) < 0 ||
        H5Tset_strpad(mtype.get(), H5T_STR_NULLTERM) < 0 ||
        H5Dread(set, mtype.get(), mem.get(), space.get(), H5P_DEFAULT, buf.data()) < 0)
      return false;
    *value = buf.data();
    return true;
  }

  // The keys: every one-dimensional string data set of the header group
  // with one entry per image, in the order they were made when the file
  // keeps it, else by name.
  bool list_keys(const std::string &header, std::string *why) {
    Id group = group_id(H5Gopen2(file_.get(), header.c_str(), H5P_DEFAULT));
    if (!group.ok()) return fail(why, header + " cannot be opened" + hdf5_says());
    std::vector<std::string> names;
    const auto collect = [](hid_t, const char *name, const H5L_info_t *, void *data) -> herr_t {
      static_cast<std::vector<std::string> *>(data)->push_back(name);
      return 0;
    };
    hsize_t idx = 0;
    // Creation order can be listed only when the group tracks it. Otherwise the first iteration
    // fails, its partial list is discarded, and names are listed in name order.
    if (H5Literate(group.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &idx, collect, &names) < 0) {
      H5Eclear2(H5E_DEFAULT);
      names.clear();
      idx = 0;
      if (H5Literate(group.get(), H5_INDEX_NAME, H5_ITER_INC, &idx, collect, &names) < 0)
        return fail(why, header + " cannot be listed" + hdf5_says());
    }
    for (const std::string &name : names) {
      Id set = dset_id(H5Dopen2(group.get(), name.c_str(), H5P_DEFAULT));
      // A link that is not a data set (a group, say) is skipped and its error cleared.
      if (!set.ok()) {
        H5Eclear2(H5E_DEFAULT);
        continue;
      }
      Id type = type_id(H5Dget_type(set.get()));
      // A key is taken only if it is a string with exactly one entry per image, and layout_key
      // does not claim the name.
      if (H5Tget_class(type.get()) != H5T_STRING || length(set.get()) != pixels_.count ||
          layout_key(name))
        continue;
      key_names_.push_back(name);
      key_sets_.push_back(std::move(set));
    }
    return true;
  }

  // A numeric attribute as a float text, "" when there is none.
  static std::string attribute_text(hid_t obj, const char *name) {
    // A result <= 0 covers both "absent" and "the call failed", and both give "".
    if (H5Aexists(obj, name) <= 0) {
      H5Eclear2(H5E_DEFAULT);
      return "";
    }
    Id a = attr_id(H5Aopen(obj, name, H5P_DEFAULT));
    Id type = type_id(a.ok() ? H5Aget_type(a.get()) : -1);
    const H5T_class_t cls = type.ok() ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    float v = 0;
    // Integers and floats alike are read through a float conversion by the library; any other type
    // gives "".
    if ((cls != H5T_FLOAT && cls != H5T_INTEGER) || H5Aread(a.get(), H5T_NATIVE_FLOAT, &v) < 0) {
      H5Eclear2(H5E_DEFAULT);
      return "";
    }
    return float_text(v);
  }

  bool fail(std::string *why, const std::string &text) const {
    *why = req_.input + ": " + text;
    return false;
  }

  const ConvRequest &req_;
  Id file_;
  std::string path_, dummy_, errors_dummy_;
  // errors_.set stays empty when the file has no errors data set; next tests it to decide whether
  // an image has variances.
  PixelSet pixels_, errors_;
  Id numbers_;
  std::vector<std::string> key_names_;
  std::vector<Id> key_sets_;
  // next_ is the index of the next entry that next will read.
  long long next_ = 0;
};

}  // namespace

// The returned object keeps a reference to req, so req must outlive it.
std::unique_ptr<Source> hdf5_source(const ConvRequest &req) {
  return std::make_unique<Hdf5Source>(req);
}
std::unique_ptr<Sink> hdf5_sink(const ConvRequest &req) { return std::make_unique<Hdf5Sink>(req); }

// The text has the form "HDF5 1.10.8", from the linked library's own version numbers.
std::string hdf5_version() {
  unsigned major = 0, minor = 0, release = 0;
  H5get_libversion(&major, &minor, &release);
  return "HDF5 " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(release);
}

}  // namespace conv
