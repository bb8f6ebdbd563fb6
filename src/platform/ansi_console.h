// The ANSI console driver: interprets the bytes written to the console device and draws
// them into the video buffer at the system cursor, as the DOS console driver did.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/screen_replay.h"

namespace grivelholm::platform {

class AnsiConsole {
 public:
  // Interprets `bytes` in order. `cursor` is the system cursor; the driver moves it as it
  // draws. Any cut of a stream into runs gives the same screen as any other.
  void Write(std::span<const std::uint8_t> bytes, VideoBuffer& video, CursorPosition& cursor);

  // Draws `file`, a screen file, handed over whole. Nothing the last file or stream left
  // unfinished carries over; the SAUCE record and comment block at the file's end, found by
  // their place as the SAUCE layout defines it, are not drawn, even without an end-of-file
  // mark before them; and bit 7 blinks unless the record asks for bright backgrounds. The
  // driver's colour, cursor and modes stay, as they do between files on the PC. A sequence
  // the file leaves open goes on in the bytes written after it.
  void WriteFile(std::span<const std::uint8_t> file, VideoBuffer& video, CursorPosition& cursor);

  std::uint8_t Attribute() const { return attribute_; }

 private:
  enum class State : std::uint8_t {
    Text,
    Escape,
    Csi,
    Overlong,   // a sequence past its bound, dropped up to its final byte
    EndOfFile,  // after 0x1A: the file's metadata may follow
    Signature,  // after 0x1A: matching "COMNT" or "SAUCE00"
    Comment,    // the 64-byte lines of a COMNT block
    Sauce,      // the rest of a 128-byte SAUCE record
  };
  // Bounds that keep any input, however broken, from growing the parser's state.
  static constexpr int MAX_PARAMETERS = 16;
  static constexpr int MAX_PARAMETER_VALUE = 9999;
  static constexpr int MAX_SEQUENCE_BYTES = 64;
  // A comment block holds at most 255 lines: the record counts them in one byte.
  static constexpr int MAX_COMMENT_LINES = 255;

  // One control sequence as read, from the bytes after ESC [ to its final byte.
  struct Command {
    // Those past `index` hold nothing yet; the last slot takes the parameters past the kept
    // ones, and nothing reads it.
    int values[MAX_PARAMETERS + 1] = {};
    int index = 0;  // the parameter being read, MAX_PARAMETERS for any past the kept ones
    bool privateMarker = false;
    bool intermediate = false;
    int length = 0;  // bytes read so far
    std::uint8_t finalByte = 0;

    // A sequence without parameters reads as one whose only parameter is 0, as it acts.
    int Count() const { return std::min(index + 1, MAX_PARAMETERS); }
    // A missing parameter is 0.
    int Parameter(int i) const { return i < Count() ? values[i] : 0; }
  };

  bool InMetadata() const {
    return state_ == State::EndOfFile || state_ == State::Signature || state_ == State::Comment ||
           state_ == State::Sauce;
  }
  void Run(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
           CursorPosition& cursor);
  // Glyphs, controls and whole sequences while the driver stays in its text state; returns
  // the first byte not read.
  const std::uint8_t* TextRun(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
                              CursorPosition& cursor);
  void StartSequence();
  // Reads the bytes of a control sequence from `at` (after its ESC [, or where the last run
  // ended inside it, when `resumed`) and acts on it once it is whole; returns the first byte
  // after it (or `end`, when it goes on in the next run; or the byte that broke it, to be
  // read as text).
  template <bool resumed>
  const std::uint8_t* Sequence(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
                               CursorPosition& cursor);
  void Interpret(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Text(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Metadata(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void AfterEndOfFile(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Signature(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Comment(std::uint8_t byte);
  void Sauce(std::uint8_t byte, VideoBuffer& video);
  void Draw(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void LineFeed(VideoBuffer& video, CursorPosition& cursor);
  ConsoleModes Modes(const CursorPosition& cursor) const {
    return ConsoleModes{cursor, rendition_, wrap_, saved_};
  }
  void TakeModes(const ConsoleModes& modes, CursorPosition& cursor);
  void Execute(const Command& command, VideoBuffer& video, CursorPosition& cursor);

  std::uint8_t attribute_ = DEFAULT_ATTRIBUTE;
  // The graphic rendition in one number, so that a colour sequence is a few bit operations
  // and a table look-up: ANSI foreground (bits 0-2) and background (3-5), then bold (6),
  // blink (7), reverse (8) and concealed (9). At first light grey on black.
  std::uint16_t rendition_ = 7;
  bool wrap_ = true;
  CursorPosition saved_{};

  State state_ = State::Text;
  Command command_;

  // Asked before a screen file is read: the screen it left last time, when it comes again
  // over the same start.
  ScreenReplay replay_;

  // The metadata after an end-of-file mark.
  const char* signature_ = nullptr;  // "COMNT" or "SAUCE00" while one is being matched
  int matched_ = 0;                  // bytes of the signature (or of a record) seen so far
  int commentLines_ = 0;
  bool recordAhead_ = false;  // the comment line so far matches the record's ID
  std::uint8_t dataType_ = 0;
  std::uint8_t flags_ = 0;
};

}  // namespace grivelholm::platform
