// Listings of the option tables and the blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/vilo_fixtures.h"
#include "vilopack/option/vilo_option.h"

namespace {

using testsupport::Blocks;

TEST(ShowOptions, FourPerLine) {
  // The header's npar of 5 bounds the loop at entries 1 to 4. The empty slot and the "#cc" entry
  // are skipped, so only two options are listed, on one line.
  OptDsc t[6] = {{"Cmd", 1, 5}, {"aa", 1, 0}, {"bb", 2, 1}, {"", 0, 0}, {"#cc", 3, 1}, {"", 0, 0}};
  testing::internal::CaptureStdout();
  ShowOptions("-", t);
  // Each listed option is "-" plus its code right-aligned in ten columns: seven blanks, then
  // "-aa", after the " \n " that opens the first group.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \n        -aa [ 0, +]       -bb [ 1, s]\n");
  EXPECT_STREQ(option_type2letter(10), "A");
  // 10 is the last letter of the table; 0 is outside its range.
  EXPECT_STREQ(option_type2letter(0), "?");
}

TEST(PrintBlocks, OnlySetFieldsAligned) {
  auto b = std::make_unique<Blocks>();
  b->cb.Prompt.I = 1;
  // The braces give V first, then I, so this field is set with the value 5.
  b->cb.OutputDataValueOffset = {5, 1};
  b->cb.OutputDataType = {3, 1};
  b->cb.Flexp[1] = {"[Dim_2]", -1};
  b->ib[1].OpenMode.I = 1;
  b->ib[1].Factor.I = 1;
  b->ib[1].Bin[1].I = 1;
  testing::internal::CaptureStdout();
  PrintBlocks(&b->cb, b->ib);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CommandBlock.Prompt.V                = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CommandBlock.OutputDataValueOffset.V = 5\n"), std::string::npos);
  EXPECT_NE(out.find("CommandBlock.OutputDataType.V        = UnsignedShort\n"), std::string::npos);
  EXPECT_NE(out.find("CommandBlock.Flexp[1].V          = [Dim_2]\n"), std::string::npos);
  EXPECT_NE(out.find("Image Block (blkno = 1)\n"), std::string::npos);
  EXPECT_NE(out.find("ImageBlock[1].OpenMode.V  = 0x8\n"), std::string::npos);
  // Factor takes a blank, not a dot, after the block number.
  EXPECT_NE(out.find("ImageBlock[1] Factor.V    = 1.0\n"), std::string::npos);
  EXPECT_NE(out.find("ImageBlock[1].Bin[1].V    = 1\n"), std::string::npos);
  // Block 2 has no field set, so nothing from it appears.
  EXPECT_EQ(out.find("ImageBlock[2].Name"), std::string::npos) << "unset fields are not listed";
}

}  // namespace
