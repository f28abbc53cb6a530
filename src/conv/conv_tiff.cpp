// conv: TIFF files. Written: one page per image, 32-bit IEEE floats,
// uncompressed strips of about a megabyte, the image's keys as JSON in the
// ImageDescription tag. Read: every page of one grey sample of 8, 16, 32 or
// 64 bits (integers or floats), in whatever strips or tiles and whatever
// compression libtiff decodes.
//
// Rows: a TIFF page is shown with its first stored row at the top, while the
// first row of an image is at the bottom of the picture (coordinate 2 points
// up, as rylpng shows it). Pages are written last row first, so that a TIFF
// viewer shows the picture rylpng shows; reading reverses them again (a page
// marked as stored bottom row first is taken as it is).
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "rylpack/rylio/rylio.h"
#include "src/conv/conv_internal.h"

namespace conv {
namespace {

// libtiff reports through process-wide handlers; the last error text is
// kept here for the message of the call that failed (like the data-file
// library, this module is not thread-safe). Warnings about tags of other
// writers that libtiff does not know are of no use to the user.
std::string &last_tiff_error() {
  static std::string text;
  return text;
}
void tiff_error(const char *module, const char *fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  last_tiff_error() = (module && *module ? std::string(module) + ": " : std::string()) + buf;
}
void install_handlers() {
  TIFFSetErrorHandler(tiff_error);
  TIFFSetWarningHandler(nullptr);
}
std::string tiff_says() {
  const std::string t = last_tiff_error();
  last_tiff_error().clear();
  return t.empty() ? "" : " (libtiff: " + t + ")";
}

struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

constexpr const char *kMarker = "rylconv";

class TiffSink : public Sink {
 public:
  explicit TiffSink(const ConvRequest &req) : req_(req) {}

  bool begin(const Plan &p, std::string *why) override {
    install_handlers();
    // Classic TIFF addresses 4 GiB; beyond that (with room for the
    // directories) a BigTIFF, which ImageJ/Fiji and tifffile read too.
    big_ = !req_.split && p.pixel_bytes > 3.9e9;
    if (!req_.split) return open(req_.output, why);
    return true;
  }

  bool write(const Image &img, std::string *why) override {
    if (req_.split && !open(split_name(img.number), why)) return false;
    TIFF *t = tif_.get();
    const auto d1 = static_cast<std::uint32_t>(img.d1), d2 = static_cast<std::uint32_t>(img.d2);
    const std::uint32_t rows = std::clamp<std::uint32_t>((1u << 20) / (4 * d1), 1, d2);
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto &[k, v] : img.keys) keys[k] = v;
    nlohmann::ordered_json desc;
    desc[kMarker] = 1;
    desc["image"] = img.number;
    desc["keys"] = keys;
    const std::string text =
        desc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    bool ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, req_.split ? 0 : FILETYPE_PAGE) &&
              TIFFSetField(t, TIFFTAG_IMAGEWIDTH, d1) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, d2) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows) &&
              TIFFSetField(t, TIFFTAG_SOFTWARE, "rylconv") &&
              TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, text.c_str());
    const float *src = static_cast<const float *>(img.data);
    strip_.resize(static_cast<std::size_t>(rows) * d1);
    errno = 0;
    for (std::uint32_t top = 0, s = 0; ok && top < d2; top += rows, ++s) {
      const std::uint32_t n = std::min(rows, d2 - top);
      // TIFF row top + r is image row d2 - 1 - (top + r).
      for (std::uint32_t r = 0; r < n; ++r)
        std::memcpy(&strip_[static_cast<std::size_t>(r) * d1],
                    src + static_cast<std::size_t>(d2 - 1 - top - r) * d1, 4 * std::size_t{d1});
      ok = TIFFWriteEncodedStrip(t, s, strip_.data(),
                                 static_cast<tmsize_t>(4 * std::size_t{n} * d1)) >= 0;
    }
    if (ok) ok = TIFFWriteDirectory(t) != 0;
    if (!ok)
      return fail(why, current_, "image " + std::to_string(img.number) + " cannot be written" +
                                     device_says(errno) + tiff_says());
    if (req_.split) return close(why);
    return true;
  }

  bool finish(std::string *why) override { return close(why); }

 private:
  std::string split_name(long long number) const {
    std::string base = req_.output, ext;
    const std::size_t dot = base.rfind('.'), slash = base.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      ext = base.substr(dot);
      base.resize(dot);
    }
    char num[32];
    std::snprintf(num, sizeof num, "_%04lld", number);
    return base + num + ext;
  }

  bool open(const std::string &name, std::string *why) {
    std::string tmp;
    if (!new_file(name, req_.force, &tmp, why)) return false;
    current_ = name;
    tif_.reset(TIFFOpen(tmp.c_str(), big_ ? "w8" : "w"));
    if (!tif_) return fail(why, name, "cannot be created" + tiff_says());
    return true;
  }

  bool close(std::string *why) {
    if (!tif_) return true;
    // TIFFClose flushes what is left and cannot report a failure; TIFFFlush
    // can.
    errno = 0;
    const bool ok = TIFFFlush(tif_.get()) != 0;
    const int err = errno;
    tif_.reset();
    if (!ok) return fail(why, current_, "cannot be finished" + device_says(err) + tiff_says());
    return true;
  }

  static bool fail(std::string *why, const std::string &file, const std::string &text) {
    *why = file + ": " + text;
    return false;
  }

  const ConvRequest &req_;
  TiffPtr tif_;
  std::string current_;
  bool big_ = false;
  std::vector<float> strip_;
};

class TiffSource : public Source {
 public:
  explicit TiffSource(const ConvRequest &req) : req_(req) {}

  bool plan(Plan *p, std::string *why) override {
    install_handlers();
    tif_.reset(TIFFOpen(req_.input.c_str(), "r"));
    if (!tif_) return fail(why, "cannot be read as a TIFF file" + tiff_says());
    // One walk along the chain of page directories (going to page k from
    // the first page each time would be quadratic in the pages); a broken
    // chain shows here, before anything is written.
    TIFF *t = tif_.get();
    do {
      std::uint32_t w = 0, h = 0;
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
      if (p->count++ == 0) {
        p->d1 = w;
        p->d2 = h;
      }
      p->pixel_bytes += 4.0 * w * h;
    } while (TIFFReadDirectory(t));
    if (!last_tiff_error().empty())
      return fail(why, "page " + std::to_string(p->count + 1) + " cannot be read" + tiff_says());
    if (!TIFFSetDirectory(t, 0)) return fail(why, "page 1 cannot be read" + tiff_says());
    return true;
  }

  bool next(Image *img, std::string *why) override {
    TIFF *t = tif_.get();
    const long long page = ++page_;
    if (page > 1 && !TIFFReadDirectory(t))
      return fail(why, "page " + std::to_string(page) + " cannot be read" + tiff_says());
    const std::string at = "page " + std::to_string(page);
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (w < 1 || h < 1) return fail(why, at + " has no pixels (" + std::to_string(w) + " x " +
                                             std::to_string(h) + ")");
    if (spp != 1)
      return fail(why, at + " has " + std::to_string(spp) +
                           " samples per pixel (colour or several channels); only pages of one "
                           "grey sample convert: split the channels with an image tool first");
    int type = 0;
    const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT ||
                         format == SAMPLEFORMAT_VOID;
    const bool is_signed = format == SAMPLEFORMAT_INT;
    if (integer && bps == 8) type = is_signed ? Signed8 : Unsigned8;
    if (integer && bps == 16) type = is_signed ? Signed16 : Unsigned16;
    if (integer && bps == 32) type = is_signed ? Signed32 : Unsigned32;
    if (integer && bps == 64) type = FloatIEEE64;  // exact up to 2^53, checked below
    if (format == SAMPLEFORMAT_IEEEFP && bps == 32) type = FloatIEEE32;
    if (format == SAMPLEFORMAT_IEEEFP && bps == 64) type = FloatIEEE64;
    if (!type) {
      const char *kind = format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP
                             ? "complex"
                         : format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                                                         : "integer";
      return fail(why, at + " has " + std::to_string(bps) + "-bit " + kind +
                           " samples; rylconv converts 8-, 16-, 32- and 64-bit integers and "
                           "32- and 64-bit real floats");
    }
    if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT)
      return fail(why, at + " is stored rotated or mirrored (orientation " +
                           std::to_string(orientation) +
                           "); only rows from the top or from the bottom convert");
    const std::size_t item = bps / 8, row = item * w;
    std::vector<unsigned char> &pix = img->storage;
    pix.assign(row * h, 0);
    // Stored row r goes to image row h - 1 - r (top first) or r.
    const bool flip = orientation == ORIENTATION_TOPLEFT;
    const auto dest_row = [&](std::uint32_t r) {
      return pix.data() + row * (flip ? h - 1 - r : r);
    };
    if (TIFFIsTiled(t)) {
      std::uint32_t tw = 0, tl = 0;
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
      if (tw < 1 || tl < 1) return fail(why, at + " has tiles of no size" + tiff_says());
      buf_.resize(static_cast<std::size_t>(TIFFTileSize(t)));
      for (std::uint32_t y = 0; y < h; y += tl)
        for (std::uint32_t x = 0; x < w; x += tw) {
          const ttile_t tile = TIFFComputeTile(t, x, y, 0, 0);
          if (TIFFReadEncodedTile(t, tile, buf_.data(), static_cast<tmsize_t>(buf_.size())) < 0)
            return fail(why, at + " cannot be read (tile " + std::to_string(tile) + ")" +
                                 tiff_says());
          const std::uint32_t nr = std::min(tl, h - y), nc = std::min(tw, w - x);
          for (std::uint32_t r = 0; r < nr; ++r)
            std::memcpy(dest_row(y + r) + item * x, buf_.data() + item * tw * r, item * nc);
        }
    } else {
      std::uint32_t rps = h;
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
      rps = std::clamp<std::uint32_t>(rps, 1, h);
      buf_.resize(static_cast<std::size_t>(TIFFStripSize(t)));
      for (std::uint32_t y = 0, s = 0; y < h; y += rps, ++s) {
        const std::uint32_t nr = std::min(rps, h - y);
        const tmsize_t got = TIFFReadEncodedStrip(t, s, buf_.data(), -1);
        if (got < static_cast<tmsize_t>(row * nr))
          return fail(why, at + " cannot be read (strip " + std::to_string(s) + ")" +
                               tiff_says());
        for (std::uint32_t r = 0; r < nr; ++r)
          std::memcpy(dest_row(y + r), buf_.data() + row * r, row);
      }
    }
    if (integer && bps == 64) {
      std::vector<unsigned char> exact(pix.size());
      std::size_t bad = 0;
      if (!int64_to_double(pix.data(), is_signed, std::size_t{w} * h,
                           reinterpret_cast<double *>(exact.data()), &bad))
        return fail(why, at + " holds a 64-bit integer beyond 2^53 at pixel " +
                             std::to_string(bad) +
                             ", which a 64-bit float (the widest type the programs read) "
                             "cannot hold exactly");
      pix.swap(exact);
    }
    img->d1 = w;
    img->d2 = h;
    img->datatype = type;
    img->data = pix.data();
    img->has_variance = false;
    img->number = page;
    img->keys.clear();
    description(img);
    return true;
  }

 private:
  // The image number and keys of a page written by rylconv; other writers'
  // descriptions (tifffile's own JSON among them) are left alone.
  void description(Image *img) {
    char *text = nullptr;
    if (!TIFFGetField(tif_.get(), TIFFTAG_IMAGEDESCRIPTION, &text) || !text) return;
    const nlohmann::ordered_json d = nlohmann::ordered_json::parse(text, nullptr, false);
    if (d.is_discarded() || !d.is_object() || !d.contains(kMarker)) return;
    if (d.contains("image") && d["image"].is_number_integer())
      img->number = d["image"].get<long long>();
    if (!d.contains("keys") || !d["keys"].is_object()) return;
    for (const auto &[k, v] : d["keys"].items())
      if (v.is_string() && !layout_key(k)) img->keys.emplace_back(k, v.get<std::string>());
  }

  bool fail(std::string *why, const std::string &text) const {
    *why = req_.input + ": " + text;
    return false;
  }

  const ConvRequest &req_;
  TiffPtr tif_;
  long long page_ = 0;
  std::vector<unsigned char> buf_;
};

}  // namespace

std::unique_ptr<Source> tiff_source(const ConvRequest &req) {
  return std::make_unique<TiffSource>(req);
}
std::unique_ptr<Sink> tiff_sink(const ConvRequest &req) { return std::make_unique<TiffSink>(req); }

std::string tiff_version() {
  // "LIBTIFF, Version 4.5.0\nCopyright ..." -> "libtiff 4.5.0"
  std::string v = TIFFGetVersion();
  const std::size_t at = v.find("Version ");
  if (at == std::string::npos) return "libtiff";
  v = v.substr(at + 8);
  return "libtiff " + v.substr(0, v.find_first_of(" \n"));
}

}  // namespace conv
