/*
 * Puts screen files into a test's directory, runs the program there in a PtySession, and judges
 * the emulated screen by its rows and colours. A test normally copies its art first with
 * PutOurMenu or PutOurForm, because a session made from Options has that directory as its working
 * directory from the start. Start then returns a session already past the first report text, and
 * StartDoor carries it on to the menu. The checks only read the screen as the session last took it
 * in, so a wait has to come before them. RunToEnd does the whole run in one call.
 */
#include "terminal/program_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <stdexcept>

namespace grivelholm::terminal {

namespace fs = std::filesystem;

Pipe::Pipe() {
  // Close-on-exec keeps both ends out of the programs the tests start, which get the writing end
  // only as a copy made for them.
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  // Only the reading end stops blocking; a program writing to a full pipe still waits.
  fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
}

Pipe::~Pipe() {
  close(fds_[0]);
  CloseWriter();
}

void Pipe::CloseWriter() {
  if (fds_[1] >= 0) close(fds_[1]);
  // The mark lets the destructor call this again without closing a number that has since been
  // given to another file.
  fds_[1] = -1;
}

std::string Pipe::Drain() const {
  std::string bytes;
  char buffer[65536];
  // Ends both on an empty pipe (-1) and once no writer is left (0); the caller can't tell which.
  for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

fs::path OurArt(std::string_view name) {
  return fs::path(GRIVELHOLM_ART_DIR) / name;
}

std::string Answers(const std::string& prefix) {
  std::string typed;
  for (int field = 1; field <= 13; ++field) typed += prefix + std::to_string(field) + "\r";
  return typed;
}

std::string AnswerFile(const std::string& prefix) {
  std::string file;
  for (int field = 1; field <= 13; ++field) file += prefix + std::to_string(field) + "\r\n";
  return file;
}

std::string TrimRight(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  // Blanks only, or no text, gives an empty string; "ab  " has its last other character at 1, so
  // two characters stay.
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

bool AllDigits(std::string_view text) {
  // An empty text has no wrong character either, so it needs its own test.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<fs::path> FindFile(const fs::path& directory, std::string_view name) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The iterator's order is unspecified: of two names that differ only in case, either may be
  // returned.
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (lower(entry.path().filename().string()) == lower(std::string(name))) return entry.path();
  }
  return std::nullopt;
}

void ProgramTest::PutOurMenu() const {
  WriteFile(dir / "appansi.ans", ReadFile(OurArt("appansi.ans")));
}

void ProgramTest::PutOurForm() const {
  WriteFile(dir / "app2an.ans", ReadFile(OurArt("app2an.ans")));
}

std::filesystem::path SampleScreens() {
  const std::filesystem::path installed = GRIVELHOLM_SAMPLE_SCREENS_DIR;
  if (std::filesystem::is_directory(installed)) return installed;
  return std::filesystem::path(GRIVELHOLM_BINARY).parent_path() / "share/grivelholm-apply";
}

ProgramTest::Ended ProgramTest::RunToEnd(const SessionOptions& options, const std::string& typed) {
  const TempDir place;
  const std::filesystem::path errors = place / "stderr.txt";
  const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("no file for standard error");
  SessionOptions o = options;
  o.stderrDescriptor = fd;
  Ended ended;
  ended.session = std::make_unique<PtySession>(o);
  // The session made its own copy while starting the program, so this one is no longer needed.
  close(fd);
  if (!typed.empty()) ended.session->Send(typed);
  ended.exited = ended.session->WaitForExit();
  ended.said = ReadFile(errors);
  return ended;
}

SessionOptions ProgramTest::Options() const {
  SessionOptions o;
  o.workingDirectory = dir.Path();
  return o;
}

std::unique_ptr<PtySession> ProgramTest::Start(const SessionOptions& options) {
  auto s = std::make_unique<PtySession>(options);
  EXPECT_TRUE(s->WaitForText(2, "Processor:"));
  return s;
}

std::unique_ptr<PtySession> ProgramTest::StartDoor(const SessionOptions& options) {
  auto s = Start(options);
  // Each round waits at most 50 ms for output, so the keys stop after about five seconds; the full
  // wait below then decides.
  for (int i = 0; i < 100 && !s->ScreenContains(OUR_MENU_MARK); ++i) {
    s->Send("x");
    s->Pump(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(WaitForOurMenu(*s)) << s->Dump();
  return s;
}

::testing::AssertionResult ProgramTest::WaitForOurMenu(PtySession& s) {
  return s.WaitForScreenText(OUR_MENU_MARK);
}

::testing::AssertionResult ProgramTest::ReminderShown(const PtySession& s, int fg) {
  std::ostringstream problems;
  for (int row = 1; row <= 4; ++row) {
    const std::string_view line = CLOSING_REMINDER[static_cast<std::size_t>(row - 1)];
    // RowText drops trailing blanks, and the last reminder line ends in one.
    if (s.RowText(row) != TrimRight(line)) problems << "row " << row << " differs; ";
    // Runs over the untrimmed line, so the colour of that trailing blank is checked too.
    for (int column = 1; column <= static_cast<int>(line.size()); ++column) {
      const ScreenCell c = s.CellAt(row, column);
      if (c.fg != fg || c.bg != 0) {
        problems << "row " << row << " column " << column << " is colour " << c.fg << " on " << c.bg
                 << "; ";
        break;
      }
    }
  }
  for (int row = 5; row <= s.Rows(); ++row) {
    if (!s.RowText(row).empty()) problems << "row " << row << " is not empty; ";
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems.str() << "\n" << s.Dump();
}

std::optional<ProgramTest::ErrorLine> ProgramTest::FindErrorLine(const PtySession& s,
                                                                 int errorNumber) {
  const std::string prefix = "Error " + std::to_string(errorNumber) + " at pgm-ctr: ";
  for (int row = 1; row <= s.Rows(); ++row) {
    const std::string text = s.RowText(row);
    if (!text.starts_with(prefix)) continue;
    // For "Error 5 at pgm-ctr: 1234xyz" the prefix has 20 characters and `digits` is 24, so four
    // are taken. When digits end the row, `digits` is npos and substr stops at the end of the
    // text.
    const std::size_t digits = text.find_first_not_of("0123456789", prefix.size());
    const std::string number = text.substr(prefix.size(), digits - prefix.size());
    if (number.empty()) continue;
    return ErrorLine{row, std::stol(number)};
  }
  return std::nullopt;
}

}  // namespace grivelholm::terminal
