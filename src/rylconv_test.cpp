// rylconv run as a user runs it: series written here with the data-file
// library, converted by the built program to TIFF and HDF5 and back, and
// compared bit for bit; damaged and unsupported inputs written here with
// libtiff and HDF5 directly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hdf5.h>
#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/run_terminal.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::run_program;
using testsupport::TempDir;

constexpr int kW = 5, kH = 3;

// Pixel i of image n: floats whose bits a conversion through decimal text
// or through doubles done wrong would change (a denormal, -0, the largest
// float, a NaN, fractions), different in every image and row.
float pixel(rlong n, int i) {
  switch (i) {
    case 0: return -0.0f;
    case 1: return std::numeric_limits<float>::denorm_min();
    case 2: return std::numeric_limits<float>::max();
    case 3: return std::numeric_limits<float>::quiet_NaN();
    default: return static_cast<float>(n) + static_cast<float>(i) / 3.0f;
  }
}

// A variance pixel: -1 (no variance) in the first column, else a float
// whose square root is no short decimal.
float variance(rlong n, int i) {
  return i % kW == 0 ? -1.0f : static_cast<float>(n) * 0.7f + static_cast<float>(i) / 7.0f;
}

struct Written {
  rlong number;
  bool with_variance;
};

// A series of kW x kH float images under the given numbers, each with keys
// of its own (one key only in the first image), variances where asked.
void write_series(const std::string &path, const std::vector<Written> &images) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_EQ(status, 0) << path;
  const rlong dim[] = {2, kW, kH};
  for (const Written &w : images) {
    const std::string title = "image " + std::to_string(w.number) + " \"quoted\" ; semicolon";
    ryl_write_header_line(s, w.number, 1, "Title", title.c_str(), &err, &status);
    ryl_write_header_float(s, w.number, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_header_float(s, w.number, 1, "Center_1", 2.5f + static_cast<float>(w.number), &err,
                           &status);
    if (&w == &images.front()) ryl_write_header_line(s, w.number, 1, "OnlyFirst", "x", &err, &status);
    std::vector<float> d(kW * kH);
    for (int i = 0; i < kW * kH; ++i) d[i] = pixel(w.number, i);
    ryl_write_data(s, w.number, 1, dim, d.data(), MFloat, &err, &status);
    if (w.with_variance) {
      ryl_write_header_float(s, w.number, -1, "Dummy", -1.0f, &err, &status);
      for (int i = 0; i < kW * kH; ++i) d[i] = variance(w.number, i);
      ryl_write_data(s, w.number, -1, dim, d.data(), MFloat, &err, &status);
    }
    ASSERT_EQ(status, 0) << path << " image " << w.number;
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0) << path;
}

// What a ryl file holds, for comparing two: per chain and number the
// header keys (without those of the file layout) and the pixel bits.
struct Content {
  std::map<std::pair<rlong, rlong>, std::vector<std::string>> keys;
  std::map<std::pair<rlong, rlong>, std::vector<std::uint32_t>> bits;
  std::map<std::pair<rlong, rlong>, std::string> type;
};

Content read_content(const std::string &path) {
  Content c;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  EXPECT_EQ(status, 0) << path;
  if (status) return c;
  for (const rlong chain : {1, -1}) {
    const rlong *list = ryl_block_numbers(s, chain, &err, &status);
    status = 0;
    const std::vector<rlong> numbers = list ? std::vector<rlong>(list + 1, list + 1 + list[0])
                                            : std::vector<rlong>{};
    for (const rlong n : numbers) {
      const auto id = std::make_pair(chain, n);
      ryl_new_header("test");
      ryl_read_header(s, n, chain, "test", &err, &status);
      const char *k = nullptr, *v = nullptr;
      ryl_first_header_element("test", &k, &v, &err, &status);
      for (; k; ryl_next_header_element("test", &k, &v, &err, &status)) {
        const std::string key = k;
        if (key == "DataType") c.type[id] = v;
        static const char *const kLayout[] = {"ByteOrder", "DataType", "Dim_1", "Dim_2",
                                              "Compression", "HeaderID", "Size", "Image",
                                              "Image.Error"};
        bool layout = false;
        for (const char *l : kLayout) layout = layout || key == l;
        if (!layout) c.keys[id].push_back(key + "=" + v);
      }
      ryl_free_header("test");
      rlong *dim = nullptr;
      std::size_t size = 0;
      void *data = nullptr;
      ryl_read_data(s, n, chain, &dim, &size, &data, MFloat, &err, &status);
      EXPECT_EQ(status, 0) << path << " " << chain << "/" << n;
      if (status || dim[0] != 2) continue;
      std::vector<std::uint32_t> &b = c.bits[id];
      b.resize(static_cast<std::size_t>(dim[1] * dim[2]));
      std::memcpy(b.data(), data, b.size() * 4);
    }
  }
  ryl_close_data_file(s, &err, &status);
  return c;
}

// Files of a directory, so that a test sees every file a run left.
std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Rylconv, RoundTripsGiveTheSameBitsKeysAndNumbers) {
  TempDir dir;
  const std::string in = dir.file("in.ryl");
  write_series(in, {{3, true}, {7, true}, {8, false}});
  const Content original = read_content(in);
  ASSERT_EQ(original.bits.size(), 5u);

  struct Case {
    std::string middle;
    std::vector<std::string> options;
    bool keeps_variances;
  } cases[] = {
      {"mid.tif", {}, false},
      {"mid.h5", {}, true},
      {"mid.nxs", {"--compress"}, true},
      {"mid.data", {"--to", "hdf5"}, true},
  };
  for (const Case &c : cases) {
    const std::string mid = dir.file(c.middle), back = dir.file("back.ryl");
    std::filesystem::remove(mid);
    std::filesystem::remove(back);
    std::vector<std::string> there = c.options;
    there.insert(there.end(), {in, mid});
    const auto r1 = run_program("rylconv", there);
    ASSERT_EQ(r1.exit_code, 0) << c.middle << "\n" << r1.err;
    EXPECT_EQ(r1.out, mid + ": 3 images" + (c.keeps_variances ? " and 2 variance images" : "") +
                          " written\n");
    std::vector<std::string> back_args;
    if (c.middle == "mid.data") back_args = {"--from", "hdf5"};
    back_args.insert(back_args.end(), {mid, back});
    const auto r2 = run_program("rylconv", back_args);
    ASSERT_EQ(r2.exit_code, 0) << c.middle << "\n" << r2.err;
    EXPECT_EQ(r2.err, "") << "no progress line when standard error is no terminal";
    const Content again = read_content(back);
    if (c.keeps_variances) {
      // Image 8 had no variances: it comes back with "no variance" (-1)
      // in every pixel, which means the same to the programs.
      Content expected = original;
      expected.bits[{-1, 8}] = std::vector<std::uint32_t>(kW * kH, 0xbf800000u);  // -1.0f
      expected.keys[{-1, 8}] = {"Dummy=-1"};
      expected.type[{-1, 8}] = "FloatValue";
      EXPECT_EQ(again.bits, expected.bits) << c.middle;
      EXPECT_EQ(again.keys, expected.keys) << c.middle;
      EXPECT_EQ(again.type, expected.type) << c.middle;
    } else {
      EXPECT_NE(r1.err.find("variance images were left out"), std::string::npos) << r1.err;
      for (const auto &[id, bits] : original.bits) {
        if (id.first != 1) continue;
        EXPECT_EQ(again.bits.at(id), bits) << c.middle << " image " << id.second;
        EXPECT_EQ(again.keys.at(id), original.keys.at(id)) << c.middle << " image " << id.second;
      }
      EXPECT_EQ(again.bits.size(), 3u);
    }
  }
}

TEST(Rylconv, SplitWritesOneTiffPerImageNamedByItsNumber) {
  TempDir dir;
  write_series(dir.file("in.ryl"), {{1, false}, {2, false}, {12, false}});
  const auto r = run_program("rylconv", {"--split", "--images", "2", "12", dir.file("in.ryl"),
                                         dir.file("out.tif")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"in.ryl", "out_0002.tif",
                                                           "out_0012.tif"}));
  const auto back = run_program("rylconv", {dir.file("out_0012.tif"), dir.file("back.ryl")});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const Content c = read_content(dir.file("back.ryl"));
  ASSERT_EQ(c.bits.size(), 1u);
  EXPECT_EQ(c.bits.begin()->first, std::make_pair(rlong{1}, rlong{12}));
  EXPECT_EQ(c.bits.begin()->second, read_content(dir.file("in.ryl")).bits.at({1, 12}));
}

// What a killed run left beside its output: removed by the next run into the
// same name when its process is gone (on this host), named and kept when it
// may still be written (a process that runs) or its maker cannot be told.
TEST(Rylconv, LeftoversOfKilledRunsAreRemovedOnlyWhenTheirProcessIsGone) {
  TempDir dir;
  write_series(dir.file("in.ryl"), {{1, false}});
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // its number now names nobody
  const auto leftover = [&](long pid, bool with_host) {
    const std::string name = ".rylconv-" + std::to_string(pid) +
                             (with_host ? "@" + std::string(host) : std::string()) + "-0-out.tif";
    testsupport::write_file(dir.file(name), "half a TIFF");
    return name;
  };
  const std::string gone = leftover(child, true);
  const std::string running = leftover(static_cast<long>(getpid()), true);
  const std::string unknown = leftover(child, false);
  const std::string other = ".rylconv-" + std::to_string(child) + "@" + host + "-0-other.tif";
  testsupport::write_file(dir.file(other), "another output's");

  const auto r = run_program("rylconv", {dir.file("in.ryl"), dir.file("out.tif")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file(gone)));
  EXPECT_NE(r.err.find("removed " + dir.file(gone)), std::string::npos) << r.err;
  for (const std::string &kept : {running, unknown, other})
    EXPECT_TRUE(std::filesystem::exists(dir.file(kept))) << kept;
  EXPECT_NE(r.err.find(dir.file(running) + " looks like what a killed run left"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("its process still runs"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir.file(unknown) + " looks like"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.tif")));
}

// A write that fails for want of room (here the file size limit of the
// process, as a full disk would) ends the conversion with status 1 and a
// message that says why, in either output format; nothing is left behind.
TEST(Rylconv, AWriteWithoutRoomEndsWithItsReasonAndLeavesNothing) {
  TempDir dir;
  {
    // 8 images of 256 KiB; the limit falls inside the third.
    int e = 0, st = 0;
    const int s = ryl_open_data_file(dir.file("in.ryl").c_str(), "new", &e, &st);
    ASSERT_GE(s, 0);
    const rlong dim[] = {2, 256, 256};
    std::vector<float> d(256 * 256);
    for (rlong n = 1; n <= 8; ++n) {
      for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<float>(n) + 0.5f * (i % 7);
      ASSERT_EQ(ryl_write_data(s, n, 1, dim, d.data(), MFloat, &e, &st), 1);
    }
    ryl_close_data_file(s, &e, &st);
    ryl_free_all();
  }
  for (const char *out : {"out.tif", "out.h5"}) {
    SCOPED_TRACE(out);
    const std::string err = dir.file("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen(err.c_str(), "w", stderr)) _exit(127);
      const struct rlimit limit = {600000, 600000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      signal(SIGXFSZ, SIG_IGN);
      testsupport::ProgramCommand command("rylconv", {dir.file("in.ryl"), dir.file(out)});
      command.exec();
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
    EXPECT_EQ(WEXITSTATUS(ws), 1);
    const std::string said = testsupport::read_file(err);
    EXPECT_NE(said.find(std::string(out) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(EFBIG)), std::string::npos) << said;
    std::filesystem::remove(err);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.ryl"});
  }
}

// One TIFF page of w x h samples of the given kind; the pixel bytes count up.
void tiff_page(TIFF *t, int w, int h, int bps, int format, int spp = 1) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(TIFFStripSize(t)));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  TIFFWriteEncodedStrip(t, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
  TIFFWriteDirectory(t);
}

struct Page {
  int bps, format, spp;
};
void write_tiff(const std::string &path, const std::vector<Page> &pages) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(t) << path;
  for (const Page &p : pages) tiff_page(t, 4, 3, p.bps, p.format, p.spp);
  TIFFClose(t);
}

// An HDF5 file with one data set `name` of the given shape and type.
void write_hdf5(const std::string &path, const std::string &name, std::vector<hsize_t> shape,
                hid_t type) {
  const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  const hid_t space = H5Screate_simple(static_cast<int>(shape.size()), shape.data(), nullptr);
  const hid_t set = H5Dcreate2(f, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  H5Dclose(set);
  H5Sclose(space);
  H5Fclose(f);
}

TEST(Rylconv, RefusesWhatItCannotConvertWithAClearMessageAndLeavesNothing) {
  TempDir dir;
  const auto f = [&](const std::string &name) { return dir.file(name); };
  write_series(f("good.ryl"), {{1, false}, {2, false}});
  // A ryl file cut in its second image.
  {
    const std::string bytes = testsupport::read_file(f("good.ryl"));
    testsupport::write_file(f("cut.ryl"), bytes.substr(0, bytes.size() - 20));
  }
  // A TIFF written here, cut in its second page; and bytes that are no TIFF.
  ASSERT_EQ(run_program("rylconv", {f("good.ryl"), f("good.tif")}).exit_code, 0);
  {
    const std::string bytes = testsupport::read_file(f("good.tif"));
    testsupport::write_file(f("cut.tif"), bytes.substr(0, bytes.size() * 3 / 4));
  }
  testsupport::write_file(f("text.tif"), "this is no TIFF file at all\n");
  // A float page first and then pages no image can come from: the float
  // page is converted before the second page fails.
  write_tiff(f("bilevel.tif"), {{32, SAMPLEFORMAT_IEEEFP, 1}, {1, SAMPLEFORMAT_UINT, 1}});
  write_tiff(f("complex.tif"), {{64, SAMPLEFORMAT_COMPLEXIEEEFP, 1}});
  write_tiff(f("rgb.tif"), {{8, SAMPLEFORMAT_UINT, 3}});
  write_tiff(f("half.tif"), {{16, SAMPLEFORMAT_IEEEFP, 1}});
  write_hdf5(f("other.h5"), "/frames", {2, 3, 4}, H5T_STD_U16LE);
  write_hdf5(f("line.h5"), "/line", {7}, H5T_IEEE_F32LE);
  write_hdf5(f("text.h5"), "/names", {2, 3}, H5T_C_S1);
  testsupport::write_file(f("exists.h5"), "keep me");
  const std::vector<std::string> before = listing(dir.path());

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of standard error
  } cases[] = {
      {{f("good.ryl"), f("out.xyz")}, 2, "out.xyz: the format is not known from its name"},
      {{f("good.ryl"), f("out.xyz"), "--to", "png"}, 2, "--to: \"png\" is no format"},
      {{f("other.h5"), f("out.tif")}, 2, "converts from or to ryl, not from HDF5 to TIFF"},
      {{"--split", f("good.ryl"), f("out.h5")}, 2, "--split writes TIFF files only"},
      {{f("good.ryl")}, 2, "an input and an output are needed"},
      {{f("cut.ryl"), f("out.tif")}, 1, "cut.ryl: cut off in block 2.Image.Psd"},
      {{f("none.ryl"), f("out.tif")}, 1, "none.ryl: cannot be opened (CouldNotOpenFile)"},
      {{f("none.h5"), f("out.ryl")}, 1, "none.h5: cannot be opened (No such file or directory)"},
      {{f("none.tif"), f("out.ryl")}, 1, "none.tif: cannot be read as a TIFF file"},
      {{f("good.ryl"), f("exists.h5")}, 1, "exists.h5: exists; give -f to replace it"},
      {{f("good.ryl"), f("nodir/out.h5")}, 1, "nodir/out.h5: cannot be created"},
      {{"--images", "5", "9", f("good.ryl"), f("out.h5")}, 1,
       "good.ryl: holds no image numbered 5 to 9"},
      {{f("cut.tif"), f("out.ryl")}, 1, "cut.tif: "},
      {{f("text.tif"), f("out.ryl")}, 1, "text.tif: cannot be read as a TIFF file"},
      {{f("bilevel.tif"), f("out.ryl")}, 1,
       "bilevel.tif: page 2 has 1-bit integer samples; rylconv converts 8-, 16-, 32- and 64-bit"},
      {{f("complex.tif"), f("out.ryl")}, 1, "complex.tif: page 1 has 64-bit complex samples"},
      {{f("rgb.tif"), f("out.ryl")}, 1, "rgb.tif: page 1 has 3 samples per pixel"},
      {{f("half.tif"), f("out.ryl")}, 1, "half.tif: page 1 has 16-bit floating-point samples"},
      {{f("other.h5"), f("out.ryl")}, 1,
       "other.h5: has no data set /entry/data/data, where rylconv and NeXus files keep the "
       "images; choose the images with --dataset PATH"},
      {{"--dataset", "/entry/frames", f("other.h5"), f("out.ryl")}, 1,
       "other.h5: has no data set /entry/frames"},
      {{"--dataset", "/line", f("line.h5"), f("out.ryl")}, 1, "/line has 1 dimensions"},
      {{"--dataset", "/names", f("text.h5"), f("out.ryl")}, 1, "values that are no numbers"},
      {{f("text.tif"), f("out.h5"), "--from", "hdf5", "--to", "ryl"}, 1,
       "text.tif: is not an HDF5 file"},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const auto &a : c.args) shown += " " + a;
    const auto r = run_program("rylconv", c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind("rylconv: ", 0), 0u) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    // Nothing written, nothing half written, no temporary file, and the
    // existing file untouched.
    EXPECT_EQ(listing(dir.path()), before) << shown;
  }
  EXPECT_EQ(testsupport::read_file(f("exists.h5")), "keep me");
}

TEST(Rylconv, SeriesOfUnequalImagesIsRefusedForHdf5ButNotForTiff) {
  TempDir dir;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(dir.file("mixed.ryl").c_str(), "new", &err, &status);
  ASSERT_EQ(status, 0);
  std::vector<float> d(64, 1.0f);
  const rlong small[] = {2, 4, 4}, large[] = {2, 8, 8};
  ryl_write_data(s, 1, 1, small, d.data(), MFloat, &err, &status);
  ryl_write_data(s, 2, 1, large, d.data(), MFloat, &err, &status);
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
  const auto h5 = run_program("rylconv", {dir.file("mixed.ryl"), dir.file("mixed.h5")});
  EXPECT_EQ(h5.exit_code, 1);
  EXPECT_NE(h5.err.find("image 2 is 8 x 8 pixels while the first is 4 x 4"), std::string::npos)
      << h5.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("mixed.h5")));
  const auto tif = run_program("rylconv", {dir.file("mixed.ryl"), dir.file("mixed.tif")});
  EXPECT_EQ(tif.exit_code, 0) << tif.err;
}

TEST(Rylconv, ShowsProgressOnATerminal) {
  TempDir dir;
  write_series(dir.file("in.ryl"), {{1, false}, {2, false}, {3, false}});
  testsupport::TerminalRun run("rylconv", {dir.file("in.ryl"), dir.file("out.h5")});
  // The line is rewritten in place; its last state is always shown.
  EXPECT_TRUE(run.wait_for("\rrylconv: image 3 of 3\n")) << run.transcript();
  EXPECT_TRUE(run.wait_for("out.h5: 3 images written")) << run.transcript();
  EXPECT_EQ(run.finish(), 0) << run.transcript();
}

TEST(Rylconv, HelpAndVersionGoToStandardOutput) {
  const auto help = run_program("rylconv", {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: rylconv ", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const auto version = run_program("rylconv", {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("rylconv 1.0 (data-file library ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("libtiff "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("HDF5 "), std::string::npos) << version.out;
}

}  // namespace
