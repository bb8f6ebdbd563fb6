// The machine: what a PC with its BIOS and DOS offered the services, in C++ types.
//
// The services and probes are written against this interface only. Two implementations
// exist: the host machine (a real terminal, POSIX files, the monotonic clock) and the
// scripted machine of the tests (an in-memory screen, scripted keys, a virtual clock).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace grivelholm::platform {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink (or, with the screen's bright
// backgrounds on, the background's bright bit).
inline constexpr std::uint8_t DEFAULT_ATTRIBUTE = 0x07;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = DEFAULT_ATTRIBUTE;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The text-mode video buffer: 25 rows of 80 cells, addressed 1-based. The rows are kept as a
// ring, so that a scroll (art taller than the screen scrolls once for every row past the
// 25th) moves no cell; the cells of one row stay side by side.
class VideoBuffer {
 public:
  static constexpr int rows = SCREEN_ROWS;
  static constexpr int columns = SCREEN_COLUMNS;

  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }

  // Rows 2..25 move up one row; row 25 is filled with blanks in `attribute`.
  void ScrollUp(std::uint8_t attribute);
  void Fill(std::uint8_t attribute);
  void FillRow(int row, int fromColumn, std::uint8_t attribute);

  // What attribute bit 7 means on the whole screen, as the video BIOS sets it (INT 10h
  // AX=1003h): blink, as at start, or a bright background (16 background colours, the art
  // scene's "iCE colours"). Changing it changes how every such cell looks.
  bool BrightBackgrounds() const { return brightBackgrounds_; }
  void SetBrightBackgrounds(bool bright) {
    if (bright == brightBackgrounds_) return;
    brightBackgrounds_ = bright;
    Touch();
  }

  // The same cells in the same places, and the same meaning of bit 7.
  bool SameScreen(const VideoBuffer& other) const;
  // Takes the cells of `other` and its meaning of bit 7; counts as a change.
  void ShowScreenOf(const VideoBuffer& other);

  // Counts every change, so a presenter can tell cheaply whether anything is new.
  std::uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }
  // Counts the fills of the whole buffer (a cleared screen): a presenter that sees a new one
  // draws the next screen whole rather than as a difference.
  std::uint64_t WholeFills() const { return wholeFills_; }

 private:
  int Index(int row, int column) const {
    int stored = row - 1 + top_;
    if (stored >= rows) stored -= rows;
    return stored * columns + (column - 1);
  }
  // The cells from stored index `index` on, as bytes to write.
  void* Bytes(int index);
  std::array<Cell, rows * columns> cells_{};
  int top_ = 0;  // the stored row that is row 1
  bool brightBackgrounds_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t wholeFills_ = 0;
};

struct CursorPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// A key as the BIOS keyboard service delivers it.
struct Key {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// The answer of a DOS call: the carry flag and AX. On failure AX holds the DOS error code.
struct DosStatus {
  bool carry = false;
  std::uint16_t ax = 0;
  bool Failed() const { return carry; }
  static DosStatus Ok(std::uint16_t value = 0) { return {false, value}; }
  static DosStatus Error(std::uint16_t code) { return {true, code}; }
};

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct DosTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

struct DosVersion {
  std::uint8_t al = 0;  // major
  std::uint8_t ah = 0;  // minor
};

// What the display probe can tell: the adapter code of the report's table and the monitor.
struct VideoDisplay {
  int adapterCode = 0;
  bool monochrome = false;
};

// Answer to the start-up memory resize request (INT 21h 4Ah with BX = FFFFh).
struct MemoryAnswer {
  std::uint16_t largestParagraphs = 0;  // what DOS could give the program's block
  std::uint16_t neededParagraphs = 0;   // the build's code, data and stack
};

enum class DosAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// What the program opens or makes a file for, said by the caller beside the DOS call, which
// stays as DOS has it: the host finds the file where that use allows and gives the handle
// what the use needs, never guessing either from the access mode or the calls that follow.
enum class FileUse : std::uint8_t {
  // Only ever read (a screen file): a name the current folder lacks may be found in a second
  // place, as DOS's APPEND found the files of another directory, and an empty file never
  // hides a real one of the same name. One that is made is made in the current folder. The
  // handle reads; it never writes, whatever access was asked.
  Read,
  // Written alone (the answer file): only ever the current folder's own, and held alone from
  // the open or create that gives the handle until its close: while another copy of the
  // program holds it, the call fails with SHARING_VIOLATION. Where the host's locks do
  // nothing, a handle that finds the file changed by another writes nothing more into it
  // (SHARING_VIOLATION too).
  Write,
};
enum class SeekFrom : std::uint8_t { Start = 0, Current = 1, End = 2 };

inline constexpr std::uint16_t DEVICE_INFO_IS_DEVICE = 0x80;
inline constexpr std::uint16_t DEVICE_INFO_RAW = 0x20;

// Extended error codes used by the DOS layers.
namespace dos_error {
inline constexpr std::uint16_t FILE_NOT_FOUND = 2;
inline constexpr std::uint16_t PATH_NOT_FOUND = 3;
inline constexpr std::uint16_t TOO_MANY_HANDLES = 4;
inline constexpr std::uint16_t ACCESS_DENIED = 5;
inline constexpr std::uint16_t INVALID_HANDLE = 6;
inline constexpr std::uint16_t OUT_OF_MEMORY = 8;
inline constexpr std::uint16_t INVALID_DRIVE = 15;
inline constexpr std::uint16_t SHARING_VIOLATION = 32;
// What was written found no room on the disk when it was put there (DOS 4's "handle disk
// full").
inline constexpr std::uint16_t DISK_FULL = 39;
inline constexpr std::uint16_t FILE_EXISTS = 80;
}  // namespace dos_error

// Critical-error codes, as DOS hands them to the INT 24h handler.
namespace critical_error {
inline constexpr std::uint8_t WRITE_PROTECTED = 0;
inline constexpr std::uint8_t DRIVE_NOT_READY = 2;
inline constexpr std::uint8_t GENERAL_FAILURE = 12;
}  // namespace critical_error

// The DOS file services on handles (INT 21h 3Dh-44h, 59h, 5Bh, 68h) and the critical-error
// record.
class DosFileServices {
 public:
  virtual ~DosFileServices() = default;

  // Creates the file only when no file of that name exists, else fails with FILE_EXISTS.
  virtual DosStatus CreateNew(const std::string& path, FileUse use,
                              std::uint16_t& handle) = 0;  // 5Bh
  virtual DosStatus Open(const std::string& path, DosAccess access, FileUse use,
                         std::uint16_t& handle) = 0;  // 3Dh
  virtual DosStatus Close(std::uint16_t handle) = 0;  // 3Eh
  virtual DosStatus Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                         std::uint16_t& count) = 0;  // 3Fh
  // A write of no bytes sets the file's length to the position: it empties a file at 0.
  virtual DosStatus Write(std::uint16_t handle, std::span<const std::uint8_t> bytes,
                          std::uint16_t& written) = 0;  // 40h
  virtual DosStatus Seek(std::uint16_t handle, std::int32_t offset, SeekFrom from,
                         std::uint32_t& position) = 0;                             // 42h
  virtual DosStatus GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) = 0;  // 4400h
  virtual DosStatus SetDeviceInfo(std::uint16_t handle, std::uint16_t info) = 0;   // 4401h
  // Puts what was written on the handle onto the disk itself; DISK_FULL when part of it
  // found no room there after all.
  virtual DosStatus Commit(std::uint16_t handle) = 0;  // 68h
  virtual std::uint16_t ExtendedError() = 0;           // 59h

  // The critical-error handler's record: the code of a critical error raised since the
  // last call, or -1. Reading clears it.
  virtual int TakeCriticalError() = 0;
};

// The whole machine.
class Machine : public DosFileServices {
 public:
  // --- video (BIOS text mode) ---
  virtual VideoBuffer& Video() = 0;
  // The system cursor (BIOS data area). The console driver writes where it points.
  virtual CursorPosition SystemCursor() = 0;
  virtual void SetSystemCursor(CursorPosition position) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  virtual VideoDisplay Display() = 0;

  // --- keyboard (INT 16h and the keyboard monitor's flags) ---
  // Is a key waiting? When none is, the host treats the call as an idle poll: it shows the
  // screen and sleeps until input arrives (a key, Break, a signal), then answers.
  virtual bool KeyWaiting() = 0;
  // Takes the next key; only called after KeyWaiting() said one is there.
  virtual Key TakeKey() = 0;
  virtual void DiscardKeys() = 0;
  virtual bool KeyPressedFlag() = 0;
  virtual void ClearKeyPressedFlag() = 0;
  virtual bool BreakRequested() = 0;
  virtual void ClearBreakRequested() = 0;

  // --- timer ---
  virtual std::uint32_t Ticks() = 0;  // 1193180 / 65536 per second
  // Sleeps until the tick count differs from `since`, or the key-pressed flag, Break or a
  // termination request is set. Shows the screen before sleeping.
  virtual void WaitForTick(std::uint32_t since) = 0;

  // --- the host's own end requests (SIGHUP, SIGTERM, the terminal gone) ---
  // The signal number that asks the program to end, or 0.
  virtual int TerminationSignal() = 0;
  // An end the host makes by itself when time is up (a door's caller idle too long, or out
  // of time on the board): the exit status and the line that tells the user why. Status 0
  // while there is none.
  struct TimeUp {
    int status = 0;
    std::string reason;
  };
  virtual TimeUp TimeIsUp() { return {}; }

  // --- DOS ---
  virtual void CharacterOut(std::uint8_t byte) = 0;  // 02h
  // 02h for each of `bytes` in order, handed over at once: what as many calls of
  // CharacterOut would do, without a call per byte.
  virtual void CharactersOut(std::span<const std::uint8_t> bytes) = 0;
  // 02h for each byte of `file`, a screen file, handed over whole: an ANSI driver there
  // draws it as one file (from a clean start, without the metadata that the SAUCE layout
  // places at its end, bit 7 as its record asks); a redirected standard output takes the
  // bytes unchanged.
  virtual void ScreenFileOut(std::span<const std::uint8_t> file) = 0;
  virtual void StringOut(const std::string& text) = 0;  // 09h, without the '$'
  virtual DosDate Date() = 0;                           // 2Ah
  virtual DosTime Time() = 0;                           // 2Ch
  virtual DosVersion Version() = 0;                     // 30h
  // INT 21h AX=4452h with the carry flag set on entry; returns the carry flag after.
  virtual bool DrDosVersionCallCarry() = 0;
  virtual MemoryAnswer ResizeMemory() = 0;  // 4Ah

  // --- for the explanation after the end ---
  // The host's name for the file a DOS path names, as the user would find it; "" when the
  // machine has no host files.
  virtual std::string HostPathOf(const std::string& /*dosPath*/) { return {}; }
  // The size the host gives the file a DOS path names, which may be beyond what a DOS
  // position holds; -1 when there is no such file or no host.
  virtual std::int64_t HostSizeOf(const std::string& /*dosPath*/) { return -1; }
};

}  // namespace grivelholm::platform
