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

// Every answer goes to disk the moment its Enter is pressed, so an interrupted form keeps
// what was typed so far.
void ReadField(Dialogue& d, const FormField& field, std::int16_t formChannel) {
  services::MoveCursor(d.sys, field.row, field.column);
  services::ReadLine(d.sys, Text{}, false, false);
  Text answer = services::NextInputItem(d.sys);
  services::ChannelPrint(d.sys, formChannel, answer);
  services::ChannelEndLine(d.sys, formChannel);
}

void DrawPiece(Dialogue& d, const ProgressPiece& piece, bool last) {
  services::SetColor(d.sys, PROGRESS_COLOR);
  services::MoveCursor(d.sys, PROGRESS_ROW, piece.firstColumn);
  services::PrintText(
      d.sys, Text(static_cast<std::size_t>(piece.length), static_cast<char>(PROGRESS_BYTE)));
  services::EndLine(d.sys);
  // The last piece leaves the bar's colour set for the closing message and beyond.
  if (!last) services::SetColor(d.sys, FIELD_COLOR);
}

}  // namespace

void RunApplicationForm(Dialogue& d, const Text& screenFile) {
  // The form screen is read before the answer file is touched, so a screen file that cannot
  // be read leaves an earlier DEAD.TXT as it was.
  ConsolePrintLine(d, fileget(d, screenFile));

  std::int16_t formChannel = services::NextFreeChannel(d.sys);
  services::OpenChannel(d.sys, ANSWER_FILE, formChannel, services::ChannelMode::Output);
  services::SetColor(d.sys, FIELD_COLOR);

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

  services::Delay(d.sys, CLOSING_PAUSE_SECONDS);
  services::SetColor(d.sys, PROGRESS_COLOR);
  services::MoveCursor(d.sys, PREPARING_ROW, 1);
  services::PrintText(d.sys, PREPARING_MESSAGE);
  services::EndLine(d.sys);
  services::CloseChannel(d.sys, formChannel);
}

}  // namespace grivelholm::dialogue
