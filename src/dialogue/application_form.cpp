#include "dialogue/application_form.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "services/file_channels.h"
#include "services/screen_keyboard.h"

namespace grivelholm::dialogue {

namespace {

using services::Text;

constexpr const char* ANSWER_FILE = "dead.txt";
constexpr int FIELD_COLOR = 4;     // red: the echo of the answers
constexpr int PROGRESS_COLOR = 1;  // blue: the bar and the closing message
constexpr const char* PREPARING_MESSAGE = "Preparing Application, Please wait a sec";
constexpr int PREPARING_ROW = 22;
constexpr double CLOSING_PAUSE_SECONDS = 2;

// Where the first typed character of each answer goes, in the order of the answer file.
struct FormField {
  int row;
  int column;
};
constexpr std::array<FormField, 13> FORM_FIELDS = {{
    {5, 14},
    {5, 48},
    {6, 15},
    {6, 48},
    {6, 68},
    {7, 13},
    {7, 23},
    {7, 53},
    {10, 28},
    {11, 25},
    {12, 23},
    {13, 21},
    {14, 19},
}};

// The bar on row 17 grows by one piece after each of these fields; the pieces join up to
// fill columns 5 to 76.
struct ProgressPiece {
  int afterField;  // 1-based, as in FORM_FIELDS
  int firstColumn;
  int length;
};
constexpr int PROGRESS_ROW = 17;
constexpr std::uint8_t PROGRESS_BYTE = 0xB2;  // dark shade
constexpr std::array<ProgressPiece, 5> PROGRESS_PIECES = {{
    {2, 5, 1},
    {7, 6, 13},
    {10, 19, 27},
    {12, 46, 14},
    {13, 60, 17},
}};

constexpr bool PiecesJoinUp() {
  int nextColumn = 5;
  for (const ProgressPiece& piece : PROGRESS_PIECES) {
    if (piece.firstColumn != nextColumn) return false;
    nextColumn += piece.length;
  }
  return nextColumn == 77;
}
static_assert(PiecesJoinUp(), "the bar must fill columns 5 to 76 without gaps");

// The failure locations of the form's calls; fixed numbers, never to be given again.
using services::FailureLocation;
using services::MAIN_PART;
constexpr FailureLocation MOVING_TO_THE_FIELD{MAIN_PART, 74};
constexpr FailureLocation WRITING_THE_ANSWER{MAIN_PART, 77};
constexpr FailureLocation ENDING_THE_ANSWER{MAIN_PART, 78};
constexpr FailureLocation COLOURING_THE_BAR{MAIN_PART, 82};
constexpr FailureLocation MOVING_TO_THE_PIECE{MAIN_PART, 83};
constexpr FailureLocation COLOURING_THE_NEXT_FIELD{MAIN_PART, 88};
constexpr FailureLocation OPENING_THE_ANSWER_FILE{MAIN_PART, 99};
constexpr FailureLocation COLOURING_THE_FIELDS{MAIN_PART, 100};
constexpr FailureLocation PAUSING_AT_THE_END{MAIN_PART, 113};
constexpr FailureLocation COLOURING_THE_MESSAGE{MAIN_PART, 114};
constexpr FailureLocation MOVING_TO_THE_MESSAGE{MAIN_PART, 115};
constexpr FailureLocation CLOSING_THE_ANSWER_FILE{MAIN_PART, 118};

// Every answer goes to disk the moment its Enter is pressed, so an interrupted form keeps
// what was typed so far.
void ReadField(Dialogue& d, const FormField& field, std::int16_t formChannel) {
  services::MoveCursor(d.sys, field.row, field.column, MOVING_TO_THE_FIELD);
  services::ReadLine(d.sys, Text{}, {.questionMark = false, .keepLine = false});
  Text answer = services::NextInputItem(d.sys);
  services::ChannelPrint(d.sys, formChannel, answer, WRITING_THE_ANSWER);
  services::ChannelEndLine(d.sys, formChannel, ENDING_THE_ANSWER);
}

void DrawPiece(Dialogue& d, const ProgressPiece& piece, bool last) {
  services::SetColor(d.sys, {.foreground = PROGRESS_COLOR}, COLOURING_THE_BAR);
  services::MoveCursor(d.sys, PROGRESS_ROW, piece.firstColumn, MOVING_TO_THE_PIECE);
  services::PrintText(
      d.sys, Text(static_cast<std::size_t>(piece.length), static_cast<char>(PROGRESS_BYTE)));
  services::EndLine(d.sys);
  // The last piece leaves the bar's colour set for the closing message and beyond.
  if (!last) services::SetColor(d.sys, {.foreground = FIELD_COLOR}, COLOURING_THE_NEXT_FIELD);
}

}  // namespace

void RunApplicationForm(Dialogue& d, const Text& screenFile) {
  // The form screen is read before the answer file is touched, so a screen file that cannot
  // be read leaves an earlier DEAD.TXT as it was.
  ConsolePrintLine(d, fileget(d, screenFile));

  std::int16_t formChannel = services::NextFreeChannel(d.sys);
  services::OpenChannel(d.sys, ANSWER_FILE, formChannel, services::ChannelMode::Output,
                        OPENING_THE_ANSWER_FILE);
  services::SetColor(d.sys, {.foreground = FIELD_COLOR}, COLOURING_THE_FIELDS);

  std::size_t nextPiece = 0;
  for (std::size_t i = 0; i < FORM_FIELDS.size(); ++i) {
    ReadField(d, FORM_FIELDS[i], formChannel);
    int fieldNumber = static_cast<int>(i) + 1;
    if (nextPiece < PROGRESS_PIECES.size() &&
        PROGRESS_PIECES[nextPiece].afterField == fieldNumber) {
      DrawPiece(d, PROGRESS_PIECES[nextPiece], nextPiece + 1 == PROGRESS_PIECES.size());
      ++nextPiece;
    }
  }

  services::Delay(d.sys, CLOSING_PAUSE_SECONDS, PAUSING_AT_THE_END);
  services::SetColor(d.sys, {.foreground = PROGRESS_COLOR}, COLOURING_THE_MESSAGE);
  services::MoveCursor(d.sys, PREPARING_ROW, 1, MOVING_TO_THE_MESSAGE);
  services::PrintText(d.sys, PREPARING_MESSAGE);
  services::EndLine(d.sys);
  services::CloseChannel(d.sys, formChannel, CLOSING_THE_ANSWER_FILE);
}

}  // namespace grivelholm::dialogue
