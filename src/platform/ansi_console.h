// The ANSI console driver: interprets the bytes written to the console device and draws
// them into the video buffer at the system cursor, as the DOS console driver did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace grivelholm::platform {

class AnsiConsole {
 public:
  // Interprets `bytes` in order. `cursor` is the system cursor; the driver moves it as it
  // draws. Any cut of a stream into runs gives the same screen as any other.
  void Write(std::span<const std::uint8_t> bytes, VideoBuffer& video, CursorPosition& cursor);
  // Interprets one byte.
  void Put(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor) {
    Write(std::span(&byte, 1), video, cursor);
  }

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
  // Plain sequences read before, by their bytes (parameters and final byte, at most eight),
  // with what they do, which depends on their bytes alone (others only when they have at
  // most two parameters).
  struct Learned {
    std::uint64_t key = ~std::uint64_t{0};  // no sequence's bytes
    // A colour is a change of rendition (the bits kept, then those set), a cursor move a
    // step; anything else is acted on with its final byte and parameters.
    std::uint16_t first = 0;   // the bits kept, or the first parameter
    std::uint16_t second = 0;  // the bits set, or the second one
    std::int8_t rowStep = 0;
    std::int8_t columnStep = 0;
    std::uint8_t finalByte = 0;  // 0 for a cursor move
    std::uint8_t count = 0;
  };
  // Bounds that keep any input, however broken, from growing the parser's state.
  static constexpr int MAX_PARAMETERS = 16;
  static constexpr int MAX_PARAMETER_VALUE = 9999;
  static constexpr int MAX_SEQUENCE_BYTES = 64;
  // A comment block holds at most 255 lines: the record counts them in one byte.
  static constexpr int MAX_COMMENT_LINES = 255;

  bool InMetadata() const {
    return state_ == State::EndOfFile || state_ == State::Signature || state_ == State::Comment ||
           state_ == State::Sauce;
  }
  void Run(const std::uint8_t* bytes, const std::uint8_t* end, VideoBuffer& video,
           CursorPosition& cursor);
  const std::uint8_t* TextRun(const std::uint8_t* bytes, const std::uint8_t* end,
                              VideoBuffer& video, CursorPosition& cursor);
  void Interpret(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Text(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Metadata(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void AfterEndOfFile(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Signature(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void Comment(std::uint8_t byte);
  void Sauce(std::uint8_t byte, VideoBuffer& video);
  void Draw(std::uint8_t byte, VideoBuffer& video, CursorPosition& cursor);
  void LineFeed(VideoBuffer& video, CursorPosition& cursor);
  void StartSequence();
  // Reads bytes of a control sequence from `at`; returns the first byte after it (or `end`,
  // when the sequence goes on in the next run).
  const std::uint8_t* Sequence(const std::uint8_t* at, const std::uint8_t* end, VideoBuffer& video,
                               CursorPosition& cursor);
  // What `slot` is to hold of a sequence other than a colour one, if it can be kept there.
  static void Learn(Learned& slot, std::uint64_t key, std::uint8_t finalByte, const int* values,
                    int count);
  // The colour changed as `keep` and `set` say; returns the new attribute.
  std::uint8_t Recolour(std::uint16_t keep, std::uint16_t set);
  void ActOn(std::uint8_t finalByte, const int* values, int count, VideoBuffer& video,
             CursorPosition& cursor);
  void Execute(std::uint8_t finalByte, VideoBuffer& video, CursorPosition& cursor);
  void SelectGraphicRendition();
  void SelectGraphicRendition(const int* values, int count);
  int Parameter(int index) const;
  int ParameterCount() const;

  std::uint8_t attribute_ = DEFAULT_ATTRIBUTE;
  // The graphic rendition in one number, so that a colour sequence is a few bit operations
  // and a table look-up: ANSI foreground (bits 0-2) and background (3-5), then bold (6),
  // blink (7), reverse (8) and concealed (9). At first light grey on black.
  std::uint16_t rendition_ = 7;
  bool wrap_ = true;
  CursorPosition saved_{};

  static constexpr int LEARNED_BITS = 9;
  std::array<Learned, std::size_t{1} << LEARNED_BITS> learned_{};
  const std::uint8_t* PlainSequence(const std::uint8_t* at, const std::uint8_t* end, Learned* slot,
                                    std::uint64_t key, VideoBuffer& video, CursorPosition& cursor);

  State state_ = State::Text;
  int parameters_[MAX_PARAMETERS] = {};
  int parameterIndex_ = 0;  // may pass MAX_PARAMETERS; the surplus is not stored
  bool anyParameter_ = false;
  bool privateMarker_ = false;
  bool intermediate_ = false;
  int sequenceLength_ = 0;

  // The file being sent: its bytes still to come, and how many of them at its end are the
  // metadata found by BeginFile.
  std::size_t fileLeft_ = 0;
  std::size_t trailerBytes_ = 0;

  // The metadata after an end-of-file mark.
  const char* signature_ = nullptr;  // "COMNT" or "SAUCE00" while one is being matched
  int matched_ = 0;                  // bytes of the signature (or of a record) seen so far
  int commentLines_ = 0;
  bool recordAhead_ = false;  // the comment line so far matches the record's ID
  std::uint8_t dataType_ = 0;
  std::uint8_t flags_ = 0;
};

}  // namespace grivelholm::platform
