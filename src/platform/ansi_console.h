// The ANSI console driver: interprets the bytes written to the console device and draws
// them into the video buffer at the system cursor, as the DOS console driver did.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/machine.h"

namespace grivelholm::platform {

class AnsiConsole {
 public:
  // Interprets `bytes` in order. `cursor` is the system cursor; the driver moves it as it
  // draws. Any cut of a stream into runs gives the same screen as any other.
  void Write(std::span<const std::uint8_t> bytes, VideoBuffer& video, CursorPosition& cursor);

  // The bytes of `file`, a screen file, come next. Nothing the last file left unfinished
  // carries over; the SAUCE record and comment block at the file's end, found by their
  // place as the SAUCE layout defines it, are not drawn, even without an end-of-file mark
  // before them; and bit 7 blinks unless the record asks for bright backgrounds. The
  // driver's colour, cursor and modes stay, as they do between files on the PC.
  void BeginFile(std::span<const std::uint8_t> file, VideoBuffer& video);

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
    bool anyParameter = false;
    bool privateMarker = false;
    bool intermediate = false;
    int length = 0;  // bytes read so far
    std::uint8_t finalByte = 0;

    int Count() const { return anyParameter ? std::min(index + 1, MAX_PARAMETERS) : 0; }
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
  // after it (or `end`, when it goes on in the next run).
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
  // What decides how a screen file draws, besides its bytes, and what drawing it leaves: the
  // screen, the cursor and the driver's modes (the parser is at rest at either end).
  struct Picture {
    VideoBuffer video;
    CursorPosition cursor;
    std::uint16_t rendition = 0;
    bool wrap = true;
    CursorPosition saved;
    std::uint64_t wholeFills = 0;  // the screen's count, to tell whether drawing erased it all
    bool Same(const Picture& other) const {
      return video.SameScreen(other.video) && cursor == other.cursor &&
             rendition == other.rendition && wrap == other.wrap && saved == other.saved;
    }
  };
  Picture Take(const VideoBuffer& video, const CursorPosition& cursor) const;
  // At the announced file's first byte: takes the screen the same file gave last time, from
  // the same start, or notes the start for next time.
  void StartOfFile(VideoBuffer& video, CursorPosition& cursor);
  void EndOfFile(const VideoBuffer& video, const CursorPosition& cursor);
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

  // The file being sent: its bytes still to come, and how many of them at its end are the
  // metadata found by BeginFile.
  std::size_t fileLeft_ = 0;
  std::size_t trailerBytes_ = 0;

  // The menu is drawn again at every wrong key, mostly from the same file over the same
  // cleared screen: the last file drawn, where it started and what it left. Drawing it again
  // from that start can only leave that again, so the screen is taken rather than read.
  std::vector<std::uint8_t> lastFile_;
  Picture lastStart_;
  Picture lastEnd_;
  bool lastKnown_ = false;   // lastStart_ and lastEnd_ belong to lastFile_
  bool fileStarts_ = false;  // no byte of the announced file has come yet
  bool retaken_ = false;     // the announced file's screen was taken: its bytes are passed over

  // The metadata after an end-of-file mark.
  const char* signature_ = nullptr;  // "COMNT" or "SAUCE00" while one is being matched
  int matched_ = 0;                  // bytes of the signature (or of a record) seen so far
  int commentLines_ = 0;
  bool recordAhead_ = false;  // the comment line so far matches the record's ID
  std::uint8_t dataType_ = 0;
  std::uint8_t flags_ = 0;
};

}  // namespace grivelholm::platform
