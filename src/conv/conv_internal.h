// conv internal: the image stream every conversion is made of. A source
// hands out one image at a time, a sink takes it; the driver (conv.cpp)
// connects them, reports progress and renames the outputs into place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/conv/conv.h"

namespace conv {

using Keys = std::vector<std::pair<std::string, std::string>>;

// One image as it travels from a source to a sink. Pixels are d1 x d2
// elements of a data type of the data-file library (RylDataType), in the
// machine's byte order, coordinate 1 fastest and the first row (coordinate
// 2 lowest) first: the normal orientation the programs compute in.
struct Image {
  long long number = 0;
  long long d1 = 0, d2 = 0;
  int datatype = 0;
  const void *data = nullptr;  // the pixels: in `storage` or in a library's buffer
  std::vector<unsigned char> storage;
  Keys keys;  // header keys in stored order, the array-description keys left out
  // The variance image of the same number (float, same size), if any.
  bool has_variance = false;
  const float *variance = nullptr;
  std::vector<float> variance_storage;
  bool has_variance_dummy = false;
  std::string variance_dummy;  // the variance block's Dummy key, as text
};

// What a sink must know before the first image: the HDF5 layout is one
// fixed-size data set per quantity, a TIFF file of more than 4 GiB must be
// a BigTIFF from its first byte.
struct Plan {
  long long count = 0;
  long long d1 = 0, d2 = 0;         // the first image's size
  long long unequal = 0;            // number of the first image of another size (0: none)
  long long unequal_d1 = 0, unequal_d2 = 0;
  double pixel_bytes = 0;           // all images as 32-bit floats
  std::vector<std::string> keys;    // every key of any image, in first-seen order
  bool variances = false;
  std::string dummy;                // the first image's Dummy key ("" without)
  std::string variance_dummy;       // the first variance image's Dummy key
};

class Source {
 public:
  virtual ~Source() = default;
  // Looks at every image without reading its pixels. false after *why.
  virtual bool plan(Plan *p, std::string *why) = 0;
  // Reads the next image (in order) into *img, replacing what it held;
  // false after *why. The pixels stay valid until the next call.
  virtual bool next(Image *img, std::string *why) = 0;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool begin(const Plan &p, std::string *why) = 0;
  virtual bool write(const Image &img, std::string *why) = 0;
  // Closes everything; after it, the files are complete under their
  // temporary names.
  virtual bool finish(std::string *why) = 0;
  // Every file written so far: its temporary name and its final name.
  const std::vector<std::pair<std::string, std::string>> &files() const { return files_; }

 protected:
  // A temporary name for `final_name` in the same directory, keeping its
  // last extension (the data-file library and libtiff go by it), recorded
  // in files(). Fails when the final name exists and replacing it was not
  // asked for.
  bool new_file(const std::string &final_name, bool force, std::string *tmp, std::string *why);

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

// The keys a header has because of how its array is stored (Dim_1, DataType,
// ByteOrder, ...) or where its block lies (Size, HeaderID, Image): they do
// not describe the image and are not carried from one format to another.
bool layout_key(const std::string &key);

// A float as the shortest text that reads back to the same float.
std::string float_text(float v);

// The system's reason for a failed write when it is one the user can act
// on (a full disk or quota, a file size limit, an input/output error, a
// read-only file system), as ": No space left on device"; else "". The
// libraries' own texts ("Write error at scanline 256") do not say it.
std::string device_says(int err);

// Sources and sinks of the three formats. The request outlives them.
std::unique_ptr<Source> ryl_source(const ConvRequest &req);
std::unique_ptr<Sink> ryl_sink(const ConvRequest &req);
std::unique_ptr<Source> tiff_source(const ConvRequest &req);
std::unique_ptr<Sink> tiff_sink(const ConvRequest &req);
std::unique_ptr<Source> hdf5_source(const ConvRequest &req);
std::unique_ptr<Sink> hdf5_sink(const ConvRequest &req);

std::string tiff_version();
std::string hdf5_version();

// 64-bit integers as doubles: false (and the index of the first value that
// a double cannot hold exactly, beyond 2^53) when they do not all fit.
bool int64_to_double(const void *src, bool is_signed, std::size_t n, double *dest,
                     std::size_t *bad);

}  // namespace conv
