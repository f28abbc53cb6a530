// Compressed blocks and compressed files through the public calls, against
// zlib and a standard gzip reader on the other side: what is written here
// is read there, and what zlib writes is read here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using Bytes = std::vector<unsigned char>;

// One array of the table: its machine type and size.
struct Array {
  const char *what;
  int mtype;
  std::vector<rlong> dim;
};

const Array kArrays[] = {
    {"0 bytes", MUnsignedChar, {1, 0}},
    {"1 byte", MUnsignedChar, {1, 1}},
    {"511 bytes", MUnsignedChar, {1, 511}},
    {"512 bytes of shorts", MShort, {2, 16, 16}},
    {"513 bytes", MUnsignedChar, {1, 513}},
    {"ints", MInteger, {1, 300}},
    {"doubles", MDouble, {2, 10, 20}},
    {"2048 x 2048 floats", MFloat, {2, 2048, 2048}},
};

std::size_t count_of(const Array &a) {
  std::size_t n = 1;
  for (rlong k = 1; k <= a.dim[0]; ++k) n *= static_cast<std::size_t>(a.dim[k]);
  return n;
}

// Values like detector counts, mostly small, in the array's machine type.
Bytes values_of(const Array &a, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t n = count_of(a);
  const std::size_t size = ryl_machine_sizeof(a.mtype);
  Bytes b(n * size);
  for (std::size_t i = 0; i < n; ++i) {
    const int v = i % 5 == 0 ? static_cast<int>(rng() % 40) : static_cast<int>(i % 3);
    unsigned char *p = b.data() + i * size;
    switch (a.mtype) {
      case MUnsignedChar: *p = static_cast<unsigned char>(v); break;
      case MShort: {
        short s = static_cast<short>(v - 3);
        std::memcpy(p, &s, sizeof s);
        break;
      }
      case MInteger: {
        int x = v * 1000 - 7;
        std::memcpy(p, &x, sizeof x);
        break;
      }
      case MFloat: {
        float f = static_cast<float>(v);
        std::memcpy(p, &f, sizeof f);
        break;
      }
      default: {
        double d = v * 0.25;
        std::memcpy(p, &d, sizeof d);
      }
    }
  }
  return b;
}

// Restores the module settings a test changes.
class RylioCompressed : public testing::Test {
 protected:
  void TearDown() override {
    ryl_free_all();
    ryl_set_datacompression(0);
  }

  // Writes the arrays as blocks 1, 2, ... of chain 1; returns the numbers
  // written: all of them. The compressed form of a few bytes is longer than
  // they are: such a block is stored uncompressed.
  std::vector<rlong> write_table(const std::string &path, const char *mode, int compression,
                                 bool reopen_each) {
    std::vector<rlong> written;
    int err, status;
    ryl_set_datacompression(compression);
    int s = -1;
    for (std::size_t i = 0; i < std::size(kArrays); ++i) {
      const Array &a = kArrays[i];
      if (s < 0) s = ryl_open_data_file(path.c_str(), mode, &err, &status);
      EXPECT_GE(s, 0) << path;
      Bytes v = values_of(a, static_cast<unsigned>(i));
      std::vector<rlong> dim = a.dim;
      const rlong num = static_cast<rlong>(i + 1);
      testing::internal::CaptureStderr();
      int r = ryl_write_data(s, num, 1, dim.data(), v.data(), a.mtype, &err, &status);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, 1) << a.what << " compression " << compression;
      EXPECT_EQ(said, "") << a.what << " compression " << compression;
      written.push_back(num);
      if (reopen_each) {
        EXPECT_EQ(ryl_close_data_file(s, &err, &status), 1);
        s = -1;
      }
    }
    if (s >= 0) {
      EXPECT_EQ(ryl_close_data_file(s, &err, &status), 1) << path;
    }
    ryl_set_datacompression(0);
    return written;
  }

  // Every block written reads back as the same bytes.
  void expect_table(const std::string &path, const std::vector<rlong> &written) {
    int err, status;
    int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    ASSERT_GE(s, 0) << path << " " << ryl_report_data_error(err);
    for (rlong num : written) {
      const Array &a = kArrays[num - 1];
      rlong *dim = nullptr;
      void *data = nullptr;
      std::size_t size = 0;
      ASSERT_EQ(ryl_read_data(s, num, 1, &dim, &size, &data, a.mtype, &err, &status), 1)
          << path << " " << a.what << ": " << ryl_report_data_error(err);
      Bytes want = values_of(a, static_cast<unsigned>(num - 1));
      ASSERT_EQ(size, want.size()) << path << " " << a.what;
      EXPECT_TRUE(want.empty() || std::memcmp(data, want.data(), want.size()) == 0)
          << path << " " << a.what;
    }
    ryl_close_data_file(s, &err, &status);
  }

  TempDir dir;
};

// zlib's own reader of gzip files: every member, one after the other.
Bytes gzread_all(const std::string &path) {
  Bytes out;
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return out;
  unsigned char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(g);
  return out;
}

// zlib inflating one stream at the start of bytes (anything after it, such
// as the padding of a block's section, is left alone).
bool zlib_inflate_one(const unsigned char *bytes, std::size_t n, int window_bits, Bytes *out) {
  z_stream s{};
  if (inflateInit2(&s, window_bits) != Z_OK) return false;
  s.next_in = const_cast<Bytef *>(bytes);
  s.avail_in = static_cast<uInt>(n);
  out->clear();
  unsigned char buf[65536];
  int r;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    r = inflate(&s, Z_NO_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - s.avail_out));
  } while (r == Z_OK);
  inflateEnd(&s);
  return r == Z_STREAM_END;
}

Bytes as_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
std::string as_string(const Bytes &b) { return std::string(b.begin(), b.end()); }

long header_long(int s, rlong num, const char *key) {
  const char *v = nullptr;
  int err, status;
  ryl_read_header_string(s, num, 1, key, &v, &err, &status);
  return v ? std::atol(v) : -1;
}

}  // namespace

// Compressed blocks over data types and sizes: read back here, and each
// block's section is a stream that zlib itself inflates to the array.
TEST_F(RylioCompressed, BlocksRoundTripAndAreReadByZlib) {
  for (int compression : {0, int{GzipCompression}, int{ZCompression}}) {
    const std::string path = dir.file("blocks" + std::to_string(compression) + ".ryl");
    std::vector<rlong> written = write_table(path, "new", compression, false);
    expect_table(path, written);

    const std::string file = read_file(path);
    int err, status;
    int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    ASSERT_GE(s, 0);
    std::size_t pos = 0;  // blocks follow each other in the order written
    for (rlong num : written) {
      const Array &a = kArrays[num - 1];
      const long text = header_long(s, num, "RYL_HeaderSize");
      const long binary = header_long(s, num, "RYL_BinarySize");
      ASSERT_GT(text, 0) << a.what;
      ASSERT_GE(binary, 0) << a.what;
      const char *name = nullptr;
      ryl_read_header_string(s, num, 1, "Compression", &name, &err, &status);
      ASSERT_TRUE(name);
      const Bytes want = values_of(a, static_cast<unsigned>(num - 1));
      // Only an array that does not shrink is stored as it is.
      const bool packed = std::string(name) != ryl_compression2string(UnCompressed);
      if (compression && !packed) {
        EXPECT_LT(want.size(), 1024u) << a.what << " stored uncompressed";
      } else {
        EXPECT_STREQ(name, ryl_compression2string(compression ? compression : UnCompressed));
      }
      const std::size_t at = pos + static_cast<std::size_t>(text);
      ASSERT_LE(at + static_cast<std::size_t>(binary), file.size()) << a.what;
      const auto *section = reinterpret_cast<const unsigned char *>(file.data() + at);
      if (compression && packed && !want.empty()) {
        Bytes back;
        EXPECT_TRUE(zlib_inflate_one(section, static_cast<std::size_t>(binary),
                                     compression == GzipCompression ? 31 : 15, &back))
            << a.what;
        EXPECT_TRUE(back == want) << a.what << " compression " << compression;
        // The 2048 x 2048 image of counts shrinks.
        if (want.size() > 1000000) {
          EXPECT_LT(binary, static_cast<long>(want.size() / 3));
        }
      } else if (!want.empty()) {
        EXPECT_EQ(std::memcmp(section, want.data(), want.size()), 0) << a.what;
      }
      pos = at + static_cast<std::size_t>(binary);
    }
    EXPECT_EQ(pos, file.size());
    ryl_close_data_file(s, &err, &status);
  }
}

// Whole compressed files, written at closing (".gz", ".Z") or a member per
// block (appending to ".gz"), with and without block compression: zlib and
// gzip give back exactly the bytes of the same series written uncompressed,
// and this library reads the series.
TEST_F(RylioCompressed, WholeFilesAndAppendsReadByZlibAndGzip) {
  const bool gzip = std::system("gzip --version >/dev/null 2>&1") == 0;
  struct Container {
    const char *name;
    const char *mode;
    bool reopen_each;
  } containers[] = {
      {"series.gz", "new", false},
      {"series.Z", "new", false},
      {"series.rylgz", "append", true},
  };
  for (int compression : {0, int{GzipCompression}}) {
    for (const Container &c : containers) {
      const std::string packed = dir.file(c.name);
      const std::string plain = dir.file("plain.ryl");
      std::remove(packed.c_str());
      std::remove(plain.c_str());
      std::vector<rlong> written = write_table(packed, c.mode, compression, c.reopen_each);
      write_table(plain, c.mode, compression, c.reopen_each);
      const std::string label = std::string(c.name) + " " + std::to_string(compression);
      expect_table(packed, written);

      const Bytes file = as_bytes(read_file(packed));
      const std::string reference = read_file(plain);
      Bytes back;
      if (std::string(c.name).ends_with(".Z")) {
        // One zlib stream that ends with the file.
        EXPECT_TRUE(zlib_inflate_one(file.data(), file.size(), 15, &back)) << label;
      } else {
        back = gzread_all(packed);
        if (gzip) {
          const std::string out = dir.file("gunzipped");
          ASSERT_EQ(std::system(("gzip -dc < '" + packed + "' > '" + out + "'").c_str()), 0);
          EXPECT_TRUE(read_file(out) == reference) << label;
        }
      }
      EXPECT_TRUE(as_string(back) == reference) << label;
    }
  }
}

// Files compressed by zlib (one gzip member, two members cut inside a
// block, a zlib stream named ".Z") and a block whose section zlib wrote are
// read here; the same block cut short fails as it always did.
TEST_F(RylioCompressed, ZlibWrittenFilesAndBlocksReadHere) {
  const std::string plain = dir.file("plain.ryl");
  std::vector<rlong> written = write_table(plain, "new", GzipCompression, false);
  const std::string bytes = read_file(plain);

  auto gzip_members = [&](const std::string &path, std::size_t cut) {
    for (int part = 0; part < 2; ++part) {
      gzFile g = gzopen(path.c_str(), part ? "ab" : "wb");
      ASSERT_TRUE(g);
      const std::size_t from = part ? cut : 0, to = part ? bytes.size() : cut;
      if (to > from) gzwrite(g, bytes.data() + from, static_cast<unsigned>(to - from));
      gzclose(g);
    }
  };
  gzip_members(dir.file("one.gz"), bytes.size());
  gzip_members(dir.file("two.gz"), bytes.size() / 2 + 1001);
  {
    uLongf n = compressBound(static_cast<uLong>(bytes.size()));
    Bytes z(n);
    ASSERT_EQ(compress2(z.data(), &n, reinterpret_cast<const Bytef *>(bytes.data()),
                        static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    z.resize(n);
    write_file(dir.file("zlib.Z"), as_string(z));
  }
  for (const char *name : {"one.gz", "two.gz", "zlib.Z"}) expect_table(dir.file(name), written);

  // A block made by hand, its section a gzip stream written by zlib at
  // level 9 with a file name in its header.
  Bytes raw(5000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i % 13);
  Bytes stream;
  {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    char name[] = "frame.raw";
    gz_header h{};
    h.name = reinterpret_cast<Bytef *>(name);
    deflateSetHeader(&z, &h);
    stream.resize(deflateBound(&z, raw.size()) + 64);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(z.total_out);
    deflateEnd(&z);
  }
  auto block_file = [](const Bytes &section, bool padded = true) {
    std::string h = "{\r\nRYL_DataBlockID = 1.Image.Psd ;\r\nRYL_BinarySize = " +
                    std::to_string(padded ? 512 : section.size()) + " ;\r\n"
                    "DataType = UnsignedByte ;\r\nDim_1 = 5000 ;\r\n"
                    "Compression = GzipCompression ;\r\n";
    h.append(512 - 4 - h.size(), ' ');
    h += "\r\n}\n";
    std::string s(section.begin(), section.end());
    if (padded) s.append(512 - s.size(), ' ');
    return h + s;
  };
  ASSERT_LT(stream.size(), 512u);
  write_file(dir.file("block.ryl"), block_file(stream));
  int err, status;
  int s = ryl_open_data_file(dir.file("block.ryl").c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  rlong *dim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(ryl_read_data(s, 1, 1, &dim, &size, &data, MUnsignedChar, &err, &status), 1)
      << ryl_report_data_error(err);
  ASSERT_EQ(size, raw.size());
  EXPECT_EQ(std::memcmp(data, raw.data(), raw.size()), 0);
  ryl_close_data_file(s, &err, &status);

  // The stream ends early inside a block that is whole on disk (its size
  // says so; a writer that stopped would leave the file itself short: a
  // cut block).
  Bytes cut(stream.begin(), stream.end() - 12);
  write_file(dir.file("cut.ryl"), block_file(cut, false));
  s = ryl_open_data_file(dir.file("cut.ryl").c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  data = nullptr;  // the array read before went with its file
  size = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ryl_read_data(s, 1, 1, &dim, &size, &data, MUnsignedChar, &err, &status), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, CouldNotGetBinaryArray);
  EXPECT_EQ(status, status_error);
  EXPECT_NE(said.find("inflate should report Z_STREAM_END\n"), std::string::npos) << said;
  EXPECT_NE(said.find("cmpr_frinflate errval=-3"), std::string::npos) << said;
  ryl_close_data_file(s, &err, &status);
}
