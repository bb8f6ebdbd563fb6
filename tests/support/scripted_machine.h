// The scripted machine: an in-memory screen, a queue of scripted keys, a virtual clock that
// advances only when the program waits, and real files below a temporary directory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/host/dos_files.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace grivelholm::testing {

// Thrown when the program waits for input that the script will never deliver.
struct ScriptExhausted {};

class ScriptedMachine final : public platform::Machine {
 public:
  // Drive C: and the current directory are `driveRoot`.
  explicit ScriptedMachine(const std::string& driveRoot);
  // The files are those of `drive` (a door caller's, say).
  explicit ScriptedMachine(platform::host::DosFiles drive);

  // --- the script ---
  // Keys typed at the given tick (default: now). Ordinary characters as their bytes.
  void Type(const std::string& characters, std::uint32_t atTick = NOW);
  void Press(platform::Key key, std::uint32_t atTick = NOW);
  void PressExtended(std::uint8_t scanCode, std::uint32_t atTick = NOW);
  void PressBreak(std::uint32_t atTick = NOW);
  // Keys in the text form ReadKey gives them: a 0 byte and the scan code for an extended key.
  void TypeKeys(const std::string& keys, std::uint32_t atTick = NOW);
  void RequestTermination(int signalNumber, std::uint32_t atTick = NOW);
  static constexpr std::uint32_t NOW = 0xFFFFFFFF;

  // --- what the tests look at and set ---
  platform::VideoBuffer video;
  platform::CursorPosition cursor;
  bool cursorVisible = true;
  std::string consoleBytes;         // every byte of DOS character output
  std::string stringOutBytes;       // DOS string output
  bool ansiDriverInstalled = true;  // console bytes drawn on the screen by the ANSI driver
  std::uint32_t ticks = 1000;
  std::uint64_t waits = 0;  // calls that slept (idle polls and tick waits)
  platform::DosDate date{2026, 12, 22};
  std::uint32_t startHundredths = 10 * 360000;  // 10:00:00.00 at tick 1000
  platform::DosVersion version{5, 0};
  bool drDos = false;
  platform::MemoryAnswer memory{0xFFFF, 0x1000};
  platform::VideoDisplay display{6, false};
  platform::host::DosFiles files;
  platform::AnsiConsole console;
  std::uint64_t commits = 0;  // Commit calls (68h)
  // Runs each time the program takes a key, so a test can change the disk between passes.
  std::function<void()> onTakeKey;
  // The DOS file call of this number, counting every one from 1, raises a critical error
  // (drive not ready); 0 for none.
  int criticalErrorAtCall = 0;
  int DosFileCalls() const { return dosCalls_; }

  std::string Row(int row) const;  // the 80 characters of a row
  std::uint8_t AttributeAt(int row, int column) const { return video.At(row, column).attribute; }

  // --- platform::Machine ---
  platform::VideoBuffer& Video() override { return video; }
  platform::CursorPosition SystemCursor() override { return cursor; }
  void SetSystemCursor(platform::CursorPosition position) override { cursor = position; }
  void SetCursorVisible(bool visible) override { cursorVisible = visible; }
  platform::VideoDisplay Display() override { return display; }
  bool KeyWaiting() override;
  platform::Key TakeKey() override;
  void DiscardKeys() override { queue_.clear(); }
  bool KeyPressedFlag() override { return keyPressed_; }
  void ClearKeyPressedFlag() override { keyPressed_ = false; }
  bool BreakRequested() override { return breakRequested_; }
  void ClearBreakRequested() override { breakRequested_ = false; }
  std::uint32_t Ticks() override { return ticks; }
  void WaitForTick(std::uint32_t since) override;
  int TerminationSignal() override { return termination_; }
  // What TimeIsUp answers: a test sets it (from onTakeKey, say) to end the program so.
  TimeUp timeUp;
  TimeUp TimeIsUp() override { return timeUp; }
  void CharacterOut(std::uint8_t byte) override;
  void CharactersOut(std::span<const std::uint8_t> bytes) override;
  void ScreenFileOut(std::span<const std::uint8_t> file) override;
  void StringOut(const std::string& text) override { stringOutBytes += text; }
  platform::DosDate Date() override { return date; }
  platform::DosTime Time() override;
  platform::DosVersion Version() override { return version; }
  bool DrDosVersionCallCarry() override { return !drDos; }
  platform::MemoryAnswer ResizeMemory() override { return memory; }

  platform::DosStatus CreateNew(const std::string& path, platform::FileUse use,
                                std::uint16_t& handle) override {
    return files.CreateNew(path, use, handle);
  }
  platform::DosStatus Open(const std::string& path, platform::DosAccess access,
                           platform::FileUse use, std::uint16_t& handle) override {
    return Counted(files.Open(path, access, use, handle));
  }
  platform::DosStatus Close(std::uint16_t handle) override { return Counted(files.Close(handle)); }
  platform::DosStatus Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                           std::uint16_t& count) override {
    return Counted(files.Read(handle, buffer, count));
  }
  platform::DosStatus Write(std::uint16_t handle, std::span<const std::uint8_t> bytes,
                            std::uint16_t& written) override {
    return Counted(files.Write(handle, bytes, written));
  }
  platform::DosStatus Seek(std::uint16_t handle, std::int32_t offset, platform::SeekFrom from,
                           std::uint32_t& position) override {
    return Counted(files.Seek(handle, offset, from, position));
  }
  platform::DosStatus GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) override {
    return Counted(files.GetDeviceInfo(handle, info));
  }
  platform::DosStatus SetDeviceInfo(std::uint16_t handle, std::uint16_t info) override {
    return Counted(files.SetDeviceInfo(handle, info));
  }
  platform::DosStatus Commit(std::uint16_t handle) override {
    ++commits;
    return files.Commit(handle);
  }
  std::uint16_t ExtendedError() override { return files.ExtendedError(); }
  int TakeCriticalError() override {
    if (!injectedCriticalError_) return files.TakeCriticalError();
    injectedCriticalError_ = false;
    return platform::critical_error::DRIVE_NOT_READY;
  }

 private:
  struct Event {
    std::uint32_t tick = 0;
    enum class Kind : std::uint8_t { Key, Break, Terminate } kind = Kind::Key;
    platform::Key key;
    int signalNumber = 0;
  };
  void Schedule(Event event);
  void Deliver();  // everything due by now
  bool AdvanceToNextEvent();

  platform::DosStatus Counted(platform::DosStatus status) {
    if (++dosCalls_ == criticalErrorAtCall) injectedCriticalError_ = true;
    return status;
  }

  std::deque<Event> pending_;  // sorted by tick
  std::deque<platform::Key> queue_;
  bool keyPressed_ = false;
  bool breakRequested_ = false;
  int termination_ = 0;
  int dosCalls_ = 0;
  bool injectedCriticalError_ = false;
};

}  // namespace grivelholm::testing
