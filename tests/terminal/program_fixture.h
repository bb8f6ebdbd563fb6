// What every end-to-end test of grivelholm-apply shares: a fresh start directory, our own
// screen files, and the waits for the program's screens.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/pty_session.h"

namespace grivelholm::terminal {

inline constexpr std::array<std::string_view, 4> CLOSING_REMINDER = {
    "If you are applying as a ANSI Artist or RIP Artist, We",
    "suggest you send at least 2 of you best works along with",
    "the Application. Please rename DEAD.TXT with your handle",
    "and upload it to Grivelholm ",
};

// Text that only our own screens show.
inline constexpr std::string_view OUR_MENU_MARK = "Press the letter of your choice";
inline constexpr std::string_view OUR_FORM_MARK = "Type each answer and press Enter.";

std::filesystem::path OurArt(std::string_view name);

// The sample screens as the program under test finds them: the installed ones, or the copy
// its build keeps beside it.
std::filesystem::path SampleScreens();
// Trailing blanks removed, as PtySession::RowText gives rows.
std::string TrimRight(std::string_view text);
// One or more decimal digits and nothing else.
bool AllDigits(std::string_view text);
// The entry of `directory` whose name equals `name` but for case (DOS names are made in
// capitals); nullopt when there is none.
std::optional<std::filesystem::path> FindFile(const std::filesystem::path& directory,
                                              std::string_view name);

// The thirteen answers `prefix`1 to `prefix`13 as typed (each with Enter), and as the answer
// file then holds them (CR LF).
std::string Answers(const std::string& prefix);
std::string AnswerFile(const std::string& prefix);

// A pipe the test holds both ends of, for the program's standard output or error; the
// program is given a copy of the writing end. Reads never wait.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Writer() const { return fds_[1]; }
  int Reader() const { return fds_[0]; }
  void CloseWriter();
  // What is in the pipe now, without waiting.
  std::string Drain() const;

 private:
  int fds_[2] = {-1, -1};
};

class ProgramTest : public ::testing::Test {
 protected:
  TempDir dir;

  void PutOurMenu() const;
  void PutOurForm() const;

  SessionOptions Options() const;
  // Starts the program and waits until it has taken the terminal (the report has begun),
  // so that bytes sent from then on are read as keys, not as line-discipline input.
  std::unique_ptr<PtySession> Start(const SessionOptions& options);
  std::unique_ptr<PtySession> Start() { return Start(Options()); }
  // Starts a door and waits for the menu. A key ends each of the report's pauses (and the menu
  // then takes it as a wrong key), as a caller's impatience does, so that a door with little
  // time reaches the menu soon.
  std::unique_ptr<PtySession> StartDoor(const SessionOptions& options);
  // Runs the program to its end with its standard error in a file of its own (outside drive
  // C:), `typed` sent once it runs: the session, whether it ended, what it said there.
  struct Ended {
    std::unique_ptr<PtySession> session;
    bool exited = false;
    std::string said;
  };
  static Ended RunToEnd(const SessionOptions& options, const std::string& typed = "");

  // The menu from our own appansi.ans is on the terminal.
  static ::testing::AssertionResult WaitForOurMenu(PtySession& s);
  // Rows 1-4 hold the closing reminder in `fg` on black; nothing else is on the screen.
  static ::testing::AssertionResult ReminderShown(const PtySession& s, int fg);
  // The error line of FatalError: "Error", the number, " at pgm-ctr:" and the location.
  // It is written over whatever the screen holds, so art may follow the digits.
  struct ErrorLine {
    int row = 0;
    long location = 0;
  };
  static std::optional<ErrorLine> FindErrorLine(const PtySession& s, int errorNumber);
};

}  // namespace grivelholm::terminal
