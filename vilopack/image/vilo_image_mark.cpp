// The dummy mark: a small stamp in the corner of a written image that shows
// a viewer where the image holds dummies, without making them data.
#include <array>
#include <cstdint>

#include "rylpack/reference/reference.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

constexpr int kMarkRows = 80;
constexpr int kMarkColumns = 8;

// The words "VILO DUMMY", one letter of 7 x 7 pixels over every 8 rows, as
// a viewer shows them with coordinate 1 to the right and coordinate 2
// upwards: the first line here is the top row of the stamp. Character c of
// a line is column c ('#' set).
// clang-format off
constexpr const char *kArt[kMarkRows] = {
    "#.....#.",
    "#.....#.",
    "#.....#.",
    ".#...#..",
    ".#...#..",
    "..#.#...",
    "...#....",
    "........",
    ".#####..",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    ".#####..",
    "........",
    "#.......",
    "#.......",
    "#.......",
    "#.......",
    "#.......",
    "#.......",
    "#######.",
    "........",
    ".#####..",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    ".#####..",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "#####...",
    "#....#..",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#....#..",
    "#####...",
    "........",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    ".#####..",
    "........",
    "#.....#.",
    "##...##.",
    "#.#.#.#.",
    "#..#..#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "........",
    "#.....#.",
    "##...##.",
    "#.#.#.#.",
    "#..#..#.",
    "#.....#.",
    "#.....#.",
    "#.....#.",
    "........",
    "#.....#.",
    ".#...#..",
    "..#.#...",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    "........",
};
// clang-format on

// Pattern row p as bits (bit c = column c). Row 0 is stamped lowest in
// coordinate 2, so the art is taken from its last line up.
constexpr std::array<std::uint8_t, kMarkRows> make_pattern() {
  std::array<std::uint8_t, kMarkRows> rows{};
  for (int p = 0; p < kMarkRows; ++p) {
    const char *line = kArt[kMarkRows - 1 - p];
    for (int c = 0; c < kMarkColumns; ++c)
      if (line[c] == '#') rows[p] = static_cast<std::uint8_t>(rows[p] | (1u << c));
  }
  return rows;
}

constexpr std::array<std::uint8_t, kMarkRows> kPattern = make_pattern();

}  // namespace

void mark_float_2d(float *array, rlong d_1, rlong d_2, float d, float dd) {
  if (!array || d_1 <= 0 || d_2 <= 0 || !DUMMYDEFINED(d, dd)) return;
  const rlong rows = d_2 < kMarkRows ? d_2 : kMarkRows;
  const rlong columns = d_1 < kMarkColumns ? d_1 : kMarkColumns;
  // Still a dummy by the same test, but not the plain dummy value.
  const float mark = d + 0.5f * dd;
  // The end of the pattern always lands in the last stamped row, so a low
  // image shows the top of the stamp.
  const std::uint8_t *pattern = kPattern.data() + (kMarkRows - rows);
  for (rlong r = 0; r < rows; ++r) {
    float *row = array + static_cast<std::size_t>(r) * static_cast<std::size_t>(d_1);
    for (rlong c = 0; c < columns; ++c)
      if (((pattern[r] >> c) & 1u) && DUMMY(row[c], d, dd)) row[c] = mark;
  }
}
