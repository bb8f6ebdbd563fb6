// Our sample form as an applicant meets it: each caption sits one blank before its field, and
// a realistic application, typed in, lands beside the captions without covering any of them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

struct Field {
  int row;
  int column;
  const char* answer;  // as long as a real applicant's would be
};
// The program's thirteen field positions, each with an answer it must have room for.
constexpr std::array<Field, 13> FIELDS = {{
    {5, 14, "Zed/Northern Lights"},
    {5, 48, "Sven-Erik Johansson-Lindqvist"},
    {6, 15, "Gothenburg"},
    {6, 48, "United Kingdom"},
    {6, 68, "+46 31 123456"},
    {7, 13, "19"},
    {7, 23, "ACiD, iCE, Fire"},
    {7, 53, "486DX2-66, 8 MB, SVGA"},
    {10, 28, "four years of ANSI, two packs with Fire"},
    {11, 25, "ZED-LOGO.ANS and NORTH.ANS in the Fire pack 12"},
    {12, 23, "your packs are the best in the north"},
    {13, 21, "a friend gave me the number of the board"},
    {14, 19, "I can draw in RIP too"},
}};

using Cells = std::vector<std::vector<std::string>>;  // [row][column], 0-based, UTF-8

Cells Snapshot(const PtySession& s) {
  Cells cells(static_cast<std::size_t>(s.Rows()));
  for (int row = 1; row <= s.Rows(); ++row) {
    for (int column = 1; column <= s.Columns(); ++column) {
      cells[static_cast<std::size_t>(row - 1)].push_back(s.TextAt(row, column, 1));
    }
  }
  return cells;
}

std::string& Cell(Cells& cells, int row, int column) {
  return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

class SampleArtTest : public ProgramTest {};

TEST_F(SampleArtTest, ARealisticApplicationFitsBesideTheCaptions) {
  PutOurMenu();
  PutOurForm();
  auto s = Start();
  s->Send("D");
  ASSERT_TRUE(s->WaitForScreenText(OUR_FORM_MARK));
  Cells form = Snapshot(*s);

  Cells expected = form;
  for (const Field& f : FIELDS) {
    SCOPED_TRACE(::testing::Message() << "field at row " << f.row << " column " << f.column);
    EXPECT_EQ(Cell(form, f.row, f.column - 1), " ") << s->Dump();
    EXPECT_EQ(Cell(form, f.row, f.column - 2), ":") << "the caption is not beside its field";
    const int length = static_cast<int>(std::string(f.answer).size());
    ASSERT_LE(f.column + length - 1, s->Columns());
    // The answer's cells and the one after it are blank in the art.
    for (int c = f.column; c <= std::min(f.column + length, s->Columns()); ++c) {
      EXPECT_EQ(Cell(form, f.row, c), " ") << "the answer would touch the art at column " << c;
    }
    for (int i = 0; i < length; ++i) Cell(expected, f.row, f.column + i) = f.answer[i];
  }

  // Typed for real: every answer but the last is entered; the last is left on screen before
  // Enter, so the form is still there to be read.
  for (std::size_t i = 0; i < FIELDS.size(); ++i) {
    const Field& f = FIELDS[i];
    s->Send(f.answer);
    const std::string shown = f.answer;
    ASSERT_TRUE(s->WaitUntil(
        [&](const PtySession& t) {
          return t.TextAt(f.row, f.column, static_cast<int>(shown.size())) == shown;
        },
        "the answer's echo at its field"));
    if (i + 1 < FIELDS.size()) s->Send("\r");
  }
  const Cells typed = Snapshot(*s);
  for (std::size_t row = 0; row < typed.size(); ++row) {
    if (row + 1 == 17) continue;  // the progress bar grows meanwhile
    std::string got, want;
    for (const std::string& cell : typed[row]) got += cell;
    for (const std::string& cell : expected[row]) want += cell;
    EXPECT_EQ(got, want) << "row " << row + 1 << " is not the art with the answers on it";
  }
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForExit());
}

}  // namespace
}  // namespace grivelholm::terminal
