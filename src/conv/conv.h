// conv: converting image series between ryl files and the files other tools
// open: TIFF (one 32-bit float page per image, for ImageJ/Fiji and the like)
// and HDF5 laid out by the NeXus conventions (for h5py, viewers and other
// reduction packages).
//
// A conversion streams image by image: one image (and its variance image)
// is held at a time, so memory stays flat in the number of images. Outputs
// are written under temporary names in their own directories and renamed
// into place only when everything was written, so that a failed conversion
// leaves no output behind.
//
// The module uses the data-file library, which is not thread-safe; so is
// this module: one conversion at a time per process. Process-wide state:
// the text of libtiff's last error, kept for the message of the call that
// failed; nothing else lasts from one call to the next.
#pragma once

#include <string>

enum ConvFormat : int { ConvUnknown = 0, ConvRyl = 1, ConvTiff = 2, ConvHdf5 = 3 };

// The format a file name means by its extension: .ryl, .gz, .rylgz, .Z and
// BSL names (anything the data-file library opens, with those extensions)
// are ryl; .tif/.tiff TIFF; .h5/.hdf5/.nxs/.nx5 HDF5. ConvUnknown otherwise.
int conv_format_of_name(const char *path);
// The format named by a word of --from/--to ("ryl", "tif", "tiff", "h5",
// "hdf5", "nxs", "nexus"), ConvUnknown for anything else.
int conv_format_of_word(const char *word);

struct ConvRequest {
  std::string input, output;
  int from = ConvUnknown, to = ConvUnknown;  // ConvUnknown: from the file name
  // Images of a ryl input (their numbers), first..last; all when !images_set.
  bool images_set = false;
  long long first = 0, last = 0;
  bool split = false;     // TIFF output: one file per image, OUTPUT's name + _NNNN
  bool compress = false;  // HDF5 output: deflate the image chunks
  std::string dataset;    // HDF5 input: the 2-D or 3-D data set (default the NeXus layout's)
  bool force = false;     // replace existing outputs
  bool progress = false;  // a progress line on standard error (the caller decides: a terminal)
};

struct ConvResult {
  long long images = 0;    // images written
  long long variances = 0; // variance images written
  std::string message;     // on failure: "<file>: <reason>" for the tool's message line
  std::string note;        // on success: something the user should know ("" if nothing)
};

// Converts req->input into req->output. *pstatus is 0 on success, 1 when a
// file could not be read or written (res->message says which and why; no
// output is left), 2 when the request itself is wrong (formats not
// recognised or not convertible into each other, --split without TIFF
// output, ...; res->message says what to give instead).
void conv_convert(const ConvRequest *req, ConvResult *res, int *pstatus);

// The versions of the libraries used, for --version ("libtiff 4.5.0, HDF5 1.10.8").
std::string conv_library_versions();
