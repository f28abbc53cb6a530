// rylinfo on files written in the test: the listing and its columns, the
// selections, JSON and CSV that parse back to the header values, and the
// errors a pipeline must be able to tell from data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rylpack/rylio/rylio.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;
using testsupport::write_file;

// Values no listing may garble.
const std::string kAwkward[] = {
    "say \"hello\"",        // quotes
    "back\\slash \\n",      // backslashes, one before an n
    "two\nlines",           // a line break
    "comma, and ; semi",    // separators of CSV and of the header format
    "\xc3\x85ngstr\xc3\xb6m",  // UTF-8 beyond ASCII
};

// A file with images 1..3 of chain 1 (4 x 3 floats; image 2 compressed),
// a variance block (chain -1) of image 1, and keys of every kind.
void write_sample(const std::string &path) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  std::vector<float> v(12, 1.5f);
  // The dimension array starts with its count: two dimensions, 4 by 3, matching the 12 floats.
  const rlong dim[] = {2, 4, 3};
  for (rlong k = 1; k <= 3; ++k) {
    ryl_write_header_float(s, k, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_1", 2.5f * static_cast<float>(k), &err, &status);
    ryl_write_header_long(s, k, 1, "Count", 40 + k, &err, &status);
    // Titles take kAwkward[0..2] and Notes take kAwkward[2..4], so the three images together carry
    // all five awkward values.
    ryl_write_header_string(s, k, 1, "Title", kAwkward[k - 1].c_str(), &err, &status);
    ryl_write_header_string(s, k, 1, "Note", kAwkward[k + 1].c_str(), &err, &status);
    // Compression is a library-wide setting used by the following writes, so only image 2 is
    // gzipped; it is reset to 0 before the variance block.
    ryl_set_datacompression(k == 2 ? GzipCompression : 0);
    ryl_write_data(s, k, 1, dim, v.data(), MFloat, &err, &status);
  }
  ryl_set_datacompression(0);
  // The variance block gets data but no keys, so every chosen key shows as missing for it.
  ryl_write_data(s, 1, -1, dim, v.data(), MFloat, &err, &status);
  ryl_close_data_file(s, &err, &status);
  // Only the final status is checked; every write before it shares the same status variable.
  ASSERT_EQ(status, 0);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A last piece without a final newline is dropped, which is fine because each tool line ends
  // with one.
  for (std::size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
    out.push_back(text.substr(start, p - start));
  return out;
}

std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  // Runs of spaces separate words, which reads the padded text columns back. A value holding
  // spaces would split, so the listing tests choose keys without spaces.
  while ((p = line.find_first_not_of(' ', p)) != std::string::npos) {
    const std::size_t e = line.find(' ', p);
    out.push_back(line.substr(p, e == std::string::npos ? e : e - p));
    p = e;
  }
  return out;
}

// Records of RFC 4180 text: quoted fields may hold commas, quotes doubled,
// and line breaks.
std::vector<std::vector<std::string>> parse_csv(const std::string &text) {
  // Starts with one open record; a newline outside quotes closes it and opens the next.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote yields one quote, a single quote ends the quoting, and a
      // line break stays in the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
    any = true;
  }
  // The trailing newline leaves an empty last record, which is removed; empty input gives no rows
  // at all.
  if (rows.back().empty()) rows.pop_back();
  if (!any) rows.clear();
  return rows;
}

TEST(RylInfo, OneLinePerBlockInColumns) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  // Missing is a key no block has, and Count was written as a long.
  auto r = run_program("rylinfo", {"-k", "Dummy,Center_1,Count,Missing", "a.ryl"}, "", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> ls = lines(r.out);
  ASSERT_EQ(ls.size(), 5u) << r.out;  // the heading, then chains -1 and 1 in order
  EXPECT_EQ(words(ls[0]), (std::vector<std::string>{"FILE", "CHAIN", "BLOCK", "TYPE", "ORDER",
                                                     "DIM", "COMPRESSION", "Dummy", "Center_1",
                                                     "Count", "Missing"}));
  // The variance block has none of the keys, so all four show -. Chain -1 is listed before chain
  // 1.
  EXPECT_EQ(words(ls[1]), (std::vector<std::string>{"a.ryl", "-1", "1", "FloatValue",
                                                     "LowByteFirst", "4x3", "None", "-", "-", "-",
                                                     "-"}));
  const std::vector<std::string> third = words(ls[3]);
  ASSERT_EQ(third.size(), 11u);
  EXPECT_EQ(third[2], "2");
  EXPECT_EQ(third[6], "GzipCompression");
  EXPECT_EQ(third[8], "5");
  EXPECT_EQ(third[9], "42");
  // The columns line up: every value starts where its heading does.
  for (std::size_t l = 1; l < ls.size(); ++l)
    EXPECT_EQ(ls[l].find("FloatValue"), ls[0].find("TYPE")) << ls[l];
}

TEST(RylInfo, BlocksAndChainsChosenByRanges) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  // "-b 1,3,2" holds 1 and 3, so the variance block 1 of chain -1 is picked up too. "1+1,2*2" is
  // 2..4, giving blocks 2 and 3. "-b 7" selects nothing, so not even the heading is printed and no
  // rows parse back.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> blocks;  // "chain:block" of every line listed
  } cases[] = {
      {{"-b", "2"}, {"1:2"}},
      {{"-b", "2,3"}, {"1:2", "1:3"}},
      {{"-b", "1,3,2"}, {"-1:1", "1:1", "1:3"}},
      {{"-b", "1+1,2*2"}, {"1:2", "1:3"}},
      {{"-c", "-1"}, {"-1:1"}},
      {{"-c", "1", "-b", "3,10"}, {"1:3"}},
      {{"-b", "7"}, {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--csv");
    args.push_back("a.ryl");
    auto r = run_program("rylinfo", args, "", dir.path());
    ASSERT_EQ(r.exit_code, 0) << c.args[1] << r.err;
    std::vector<std::string> got;
    const auto rows = parse_csv(r.out);
    // Row 0 is the heading; columns 1 and 2 are chain and block.
    for (std::size_t k = 1; k < rows.size(); ++k)
      got.push_back(rows[k].at(1) + ":" + rows[k].at(2));
    EXPECT_EQ(got, c.blocks) << c.args[0] << " " << c.args[1];
  }
}

TEST(RylInfo, JsonAndCsvGiveTheValuesBack) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  auto j = run_program("rylinfo", {"--json", "-c", "1", "-k", "Center_1,Count,Title,Note,Missing",
                                   "a.ryl"},
                       "", dir.path());
  ASSERT_EQ(j.exit_code, 0) << j.err;
  const std::vector<std::string> ls = lines(j.out);
  ASSERT_EQ(ls.size(), 3u) << j.out;
  for (int k = 1; k <= 3; ++k) {
    const nlohmann::json o = nlohmann::json::parse(ls[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(o["file"], "a.ryl");
    EXPECT_EQ(o["chain"], 1);
    EXPECT_EQ(o["block"], k);
    EXPECT_EQ(o["dim"], nlohmann::json::array({4, 3}));
    const nlohmann::json &keys = o["keys"];
    // Center_1 was written as a float and must come back as a JSON number equal to 2.5 × k.
    EXPECT_TRUE(keys["Center_1"].is_number());
    EXPECT_DOUBLE_EQ(keys["Center_1"].get<double>(), 2.5 * k);
    // Count compares as an integer, 41 to 43.
    EXPECT_EQ(keys["Count"], 40 + k);
    // Title and Note must come back byte for byte, quotes, backslashes and line break included.
    EXPECT_EQ(keys["Title"], kAwkward[k - 1]);
    EXPECT_EQ(keys["Note"], kAwkward[k + 1]);
    EXPECT_TRUE(keys["Missing"].is_null());
  }

  auto c = run_program("rylinfo", {"--csv", "-c", "1", "-k", "Title,Note", "a.ryl"}, "",
                       dir.path());
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const auto rows = parse_csv(c.out);
  // The heading plus three blocks: quoted fields keep their line breaks inside one record.
  ASSERT_EQ(rows.size(), 4u) << c.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "chain", "block", "type", "byte_order",
                                                "dim", "compression", "Title", "Note"}));
  for (std::size_t k = 1; k <= 3; ++k) {
    ASSERT_EQ(rows[k].size(), 9u);
    EXPECT_EQ(rows[k][7], kAwkward[k - 1]);
    EXPECT_EQ(rows[k][8], kAwkward[k + 1]);
  }
}

TEST(RylInfo, BytesThatAreNotUtf8StillGiveJson) {
  TempDir dir;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(dir.file("b.ryl").c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  std::vector<float> v(4, 0.0f);
  const rlong dim[] = {2, 2, 2};
  // The title holds bytes that are not valid UTF-8, which the JSON output must still accept.
  ryl_write_header_string(s, 1, 1, "Title", "caf\xe9 \xff", &err, &status);
  ryl_write_data(s, 1, 1, dim, v.data(), MFloat, &err, &status);
  ryl_close_data_file(s, &err, &status);
  auto r = run_program("rylinfo", {"--json", "-k", "Title", "b.ryl"}, "", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json o = nlohmann::json::parse(lines(r.out).at(0));
  EXPECT_EQ(o["keys"]["Title"], "caf\xef\xbf\xbd \xef\xbf\xbd");  // U+FFFD for each
}

TEST(RylInfo, WholeHeadersCompressedFilesAndBsl) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  // Block 3 of chain 1 with -H: a heading line with type and order, then key = value lines, and
  // none of the file structure's RYL_ keys.
  auto h = run_program("rylinfo", {"-H", "-b", "3", "-c", "1", "a.ryl"}, "", dir.path());
  ASSERT_EQ(h.exit_code, 0) << h.err;
  EXPECT_NE(h.out.find("a.ryl chain 1 block 3: FloatValue"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("  Count = 43\n"), std::string::npos) << h.out;
  EXPECT_EQ(h.out.find("RYL_"), std::string::npos) << h.out;

  // A whole compressed file.
  {
    int err = 0, status = 0;
    // The .gz name makes the library write the whole file compressed.
    const int s = ryl_open_data_file(dir.file("c.ryl.gz").c_str(), "new", &err, &status);
    ASSERT_GE(s, 0);
    std::vector<float> v(6, 2.0f);
    const rlong dim[] = {2, 3, 2};
    ryl_write_data(s, 5, 1, dim, v.data(), MFloat, &err, &status);
    ryl_close_data_file(s, &err, &status);
  }
  auto z = run_program("rylinfo", {"--csv", "c.ryl.gz"}, "", dir.path());
  ASSERT_EQ(z.exit_code, 0) << z.err;
  // Column 5 is the dimensions, 3x2 from {2, 3, 2}.
  EXPECT_EQ(parse_csv(z.out).at(1).at(5), "3x2");

  // BSL: a header file naming one frame file of 2 x 1 floats.
  const std::vector<float> frame = {1.0f, 2.0f};
  // Eight bytes, the two floats of the frame.
  write_file(dir.file("F1.bin"), std::string(reinterpret_cast<const char *>(frame.data()), 8));
  write_file(dir.file("H00000.000"), "run\nsub\n2 1 1 0 0 0 0 0 0 0\nF1.bin\n");
  auto b = run_program("rylinfo", {"--csv", "-k", "Title", "H00000.000"}, "", dir.path());
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const auto rows = parse_csv(b.out);
  ASSERT_EQ(rows.size(), 2u) << b.out;
  EXPECT_EQ(rows[1][5], "2x1");
  // Column 7 is the Title key, which for this BSL file is expected to read back as "run".
  EXPECT_EQ(rows[1][7], "run");
}

TEST(RylInfo, ErrorsAreStatusesAndMessagesNotData) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  // Cut inside the last array: the whole blocks are listed, the cut one is
  // not (it cannot be read), and the error says where the file ends.
  const std::string bytes = read_file(dir.file("a.ryl"));
  // Dropping the last 20 bytes cuts into the variance block, the last one written.
  write_file(dir.file("cut.ryl"), bytes.substr(0, bytes.size() - 20));
  auto cut = run_program("rylinfo", {"--csv", "cut.ryl"}, "", dir.path());
  EXPECT_EQ(cut.exit_code, 1);
  // The heading and images 1 to 3 of chain 1.
  EXPECT_EQ(parse_csv(cut.out).size(), 4u) << cut.out;  // the heading and three blocks
  EXPECT_NE(cut.err.find("rylinfo: cut.ryl: cut off in block 1.Image.Error at byte "),
            std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("20 bytes short"), std::string::npos) << cut.err;

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"nothere.ryl"}, 1, "rylinfo: nothere.ryl: cannot be opened"},
      {{}, 2, "no file given"},
      {{"-q", "a.ryl"}, 2, "unknown option -q"},
      {{"-b", "3,1", "a.ryl"}, 2, "not a number range: 3,1"},
      {{"-b", "x", "a.ryl"}, 2, "not a number range: x"},
      {{"-k"}, 2, "-k needs a value"},
      {{"--json", "--csv", "a.ryl"}, 2, "exclude each other"},
  };
  // Each usage or open error writes nothing to stdout, so its output cannot be mistaken for data.
  for (const Case &c : cases) {
    auto r = run_program("rylinfo", c.args, "", dir.path());
    EXPECT_EQ(r.exit_code, c.code) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A missing file among good ones: the good ones are listed, exit 1.
  auto mixed = run_program("rylinfo", {"--csv", "nothere.ryl", "a.ryl"}, "", dir.path());
  EXPECT_EQ(mixed.exit_code, 1);
  // The heading and a.ryl's four blocks, even though the missing file came first.
  EXPECT_EQ(parse_csv(mixed.out).size(), 5u);

  for (const char *flag : {"--help", "--version"}) {
    // --help and --version both exit 0 and name the program.
    auto r = run_program("rylinfo", {flag});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_NE(r.out.find("rylinfo"), std::string::npos) << flag;
  }
}

// An empty file or a folder is no data file, though the library opens both
// and finds no block: each tool names it, says what it is, and exits 1
// rather than printing nothing with success. A good file beside it is still
// listed.
TEST(RylInfo, EmptyFileOrFolderIsNamedAndFails) {
  TempDir dir;
  write_sample(dir.file("a.ryl"));
  write_file(dir.file("empty.ryl"), "");
  std::filesystem::create_directory(dir.file("folder.ryl"));
  struct Case {
    const char *path;
    const char *what;  // the message's part that says what it is
  } cases[] = {
      {"empty.ryl", "empty.ryl: is empty (0 bytes), not a data file"},
      {"folder.ryl", "folder.ryl: is a folder, not a data file"},
  };
  for (const Case &c : cases) {
    // a.ryl comes first, so its heading and four blocks are printed before the refused path fails.
    auto info = run_program("rylinfo", {"--csv", "a.ryl", c.path}, "", dir.path());
    EXPECT_EQ(info.exit_code, 1) << c.path;
    EXPECT_NE(info.err.find(std::string("rylinfo: ") + c.what), std::string::npos) << info.err;
    EXPECT_EQ(parse_csv(info.out).size(), 5u) << info.out;

    // rylpng must fail the same way and must not create its output file.
    auto png = run_program("rylpng", {"-o", "p.png", c.path}, "", dir.path());
    EXPECT_EQ(png.exit_code, 1) << c.path;
    EXPECT_NE(png.err.find(std::string("rylpng: ") + c.what), std::string::npos) << png.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.png"))) << c.path;

    // rylcat must also fail and must not leave a gathered file behind.
    auto cat = run_program("rylcat", {"gathered.ryl", "a.ryl", c.path}, "", dir.path());
    EXPECT_EQ(cat.exit_code, 1) << c.path;
    EXPECT_NE(cat.err.find(std::string("rylcat: ") + c.what), std::string::npos) << cat.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("gathered.ryl"))) << c.path;
  }
}

}  // namespace
