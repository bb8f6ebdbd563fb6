// The system-information report of a real run, before the menu.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>

#include "terminal/program_fixture.h"

namespace grivelholm::terminal {
namespace {

// Counts from local midnight and drops the date: 23:59:58 gives 86398, while 00:00:01 on the next
// day gives 1.
int SecondOfDay(const std::tm& t) {
  return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Month, day and four-digit year take 10 characters and the closing NUL, so 16 bytes are enough.
std::string DateText(const std::tm& t) {
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &t);
  return text;
}

class ReportTest : public ProgramTest {};

TEST_F(ReportTest, FiveLinesDescribeTheMachineThenTheMenuFollows) {
  PutOurMenu();
  const std::tm before = LocalNow();
  auto s = Start();
  // Row 6 is the report's last line, so `after` is taken once the date and time are on screen;
  // with `before` it brackets the program's own clock reading.
  ASSERT_TRUE(s->WaitForText(6, "Video Display:"));
  const std::tm after = LocalNow();

  EXPECT_EQ(s->RowText(1), "");
#if defined(__x86_64__)
  EXPECT_EQ(s->RowText(2), "\u25A0  Processor: 80486");
#else
  // On other processors the name depends on the machine, so one exact match from this list is
  // enough.
  const std::array<std::string, 7> names = {"NEC V20", "8088",  "80186",  "80286",
                                            "80386",   "80486", "unknown"};
  bool known = false;
  for (const auto& name : names) known = known || s->RowText(2) == "\u25A0  Processor: " + name;
  EXPECT_TRUE(known) << s->RowText(2);
#endif
  const std::string date = s->RowText(3);
  // Both dates are accepted because the day may change between the two readings.
  EXPECT_TRUE(date == "\u25A0  System Date: " + DateText(before) ||
              date == "\u25A0  System Date: " + DateText(after))
      << date;

  const std::string time = s->RowText(4);
  const std::string label = "\u25A0  System Time: ";
  // The length has to be settled first: the fixed offsets below, and std::stoi after them, rely on
  // exactly eight characters.
  ASSERT_TRUE(time.starts_with(label) && time.size() == label.size() + 8) << time;
  const std::string hms = time.substr(label.size());
  ASSERT_TRUE(AllDigits(hms.substr(0, 2)) && hms[2] == ':' && AllDigits(hms.substr(3, 2)) &&
              hms[5] == ':' && AllDigits(hms.substr(6, 2)))
      << time;
  const int shown = std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(3, 2)) * 60 +
                    std::stoi(hms.substr(6));
  // Read between the start and now, a second of rounding either side; midnight may fall in.
  const int from = SecondOfDay(before) - 1, to = SecondOfDay(after) + 1;
  // From 23:59:58 to 00:00:01 the bounds are 86397 and 2; with `from` above `to` the range wraps,
  // so meeting either bound is enough.
  const bool inside = from <= to ? shown >= from && shown <= to : shown >= from || shown <= to;
  EXPECT_TRUE(inside) << time << " is not between the start and now";

  EXPECT_EQ(s->RowText(5), "\u25A0  DOS Version: 6.22");
  EXPECT_EQ(s->RowText(6), "\u25A0  Video Display: VGA on a color monitor");
  // These rows must be checked before the wait for the menu, which replaces the report.
  for (int row = 7; row <= s->Rows(); ++row) EXPECT_EQ(s->RowText(row), "") << "row " << row;
  for (int row = 2; row <= 6; ++row) {
    EXPECT_EQ(s->CellAt(row, 1).fg, 7) << "row " << row;
    EXPECT_EQ(s->CellAt(row, 1).bg, 0) << "row " << row;
  }

  ASSERT_TRUE(WaitForOurMenu(*s));
  EXPECT_FALSE(s->ScreenContains("Processor:")) << "the menu clears the report";
  s->Send("E");
  ASSERT_TRUE(s->WaitForExit());
}

}  // namespace
}  // namespace grivelholm::terminal
