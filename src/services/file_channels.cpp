#include "services/file_channels.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>

#include "platform/ascii_case.h"
#include "services/failure.h"
#include "services/screen_keyboard.h"

namespace grivelholm::services {

namespace {

using platform::DosAccess;
using platform::DosStatus;
using platform::FileUse;
using platform::SeekFrom;

constexpr std::size_t MAX_NAME_BYTES = 255;
constexpr std::size_t DEVICE_NAME_BYTES = 5;

// Error numbers of the channel operations themselves.
constexpr int ERROR_NOT_OPEN = 52;
constexpr int ERROR_BAD_MODE = 54;
constexpr int ERROR_ALREADY_OPEN = 55;
constexpr int ERROR_DEVICE_IO = 57;
constexpr int ERROR_DISK_FULL = 61;
constexpr int ERROR_BAD_NAME = 64;
constexpr int ERROR_NO_FACILITY = 244;

// The names this layer handles itself, matched on the first five bytes after upper-casing.
// COM ports have no kind: they cannot be opened at all.
struct DeviceName {
  std::string_view name;
  bool opens;
  ChannelKind kind;
};
constexpr std::array<DeviceName, 11> DEVICE_NAMES = {{
    {"NULL:", true, ChannelKind::NullDevice},
    {"KYBD:", true, ChannelKind::Keyboard},
    {"SCRN:", true, ChannelKind::Screen},
    {"CONS:", true, ChannelKind::Console},
    {"LPT1:", true, ChannelKind::Printer},
    {"LPT2:", true, ChannelKind::Printer},
    {"LPT3:", true, ChannelKind::Printer},
    {"COM1:", false, ChannelKind::DosDevice},
    {"COM2:", false, ChannelKind::DosDevice},
    {"COM3:", false, ChannelKind::DosDevice},
    {"COM4:", false, ChannelKind::DosDevice},
}};

constexpr std::array<std::uint8_t, 2> LINE_END = {0x0D, 0x0A};

// Only "a" to "z": DOS names keep every other byte as given.
Text UpperCaseName(const Text& name) {
  Text upper = name.substr(0, MAX_NAME_BYTES);
  for (char& c : upper) c = platform::AsciiUpper(c);
  return upper;
}

const DeviceName* FindDeviceName(const Text& name) {
  if (name.size() < DEVICE_NAME_BYTES) return nullptr;
  std::string_view head(name.data(), DEVICE_NAME_BYTES);
  for (const DeviceName& device : DEVICE_NAMES) {
    if (device.name == head) return &device;
  }
  return nullptr;
}

Channel* FindChannel(System& sys, std::int16_t number) {
  auto found = std::find_if(sys.channels.begin(), sys.channels.end(),
                            [number](const Channel& c) { return c.number == number; });
  return found == sys.channels.end() ? nullptr : &*found;
}

// The channel for printing or ending a line: open, and not in binary mode.
Channel& WritableChannel(System& sys, std::int16_t number, FailureLocation at) {
  Channel* channel = FindChannel(sys, number);
  if (channel == nullptr) Fail(ERROR_NOT_OPEN, at);
  if (channel->mode == ChannelMode::Binary) Fail(ERROR_BAD_MODE, at);
  return *channel;
}

// Runs `body`; a failure inside it was met doing `operation` on the file `name`, which the
// explanation after the end names.
template <typename Body>
decltype(auto) About(const char* operation, const Text& name, Body&& body) {
  try {
    return body();
  } catch (Failure& failure) {
    if (failure.operation == nullptr) {
      failure.operation = operation;
      failure.name = name;
    }
    throw;
  }
}

bool IsDosHandleKind(ChannelKind kind) {
  return kind == ChannelKind::DiskFile || kind == ChannelKind::DosDevice;
}

// Did a failed open fail only because the file does not exist (and may be created)?
bool FileNotFound(System& sys, DosStatus status) {
  constexpr std::uint16_t NOT_FOUND = platform::dos_error::FILE_NOT_FOUND;
  return status.ax == NOT_FOUND || sys.machine.ExtendedError() == NOT_FOUND;
}

// A failed attempt that will be retried must not leave its critical error behind for the
// attempt that is finally reported.
void ForgetCriticalError(System& sys) {
  static_cast<void>(sys.machine.TakeCriticalError());
}

// Did a create fail only because a file of that name has appeared since the open said none?
bool FileExists(System& sys, DosStatus status) {
  constexpr std::uint16_t EXISTS = platform::dos_error::FILE_EXISTS;
  return status.ax == EXISTS || sys.machine.ExtendedError() == EXISTS;
}

// A file that appears between the open that found none and the create is opened as found,
// never emptied by the create; these rounds are for a name that keeps coming and going.
constexpr int OPEN_ROUNDS = 3;

// An output channel is only ever written (ReadBytes refuses it), and its file is the answer
// file: the current folder's own, wherever else a file of that name may be, and held alone
// from the open or create on, so that a second copy of the program is refused there.
DosStatus OpenForOutput(System& sys, const std::string& path, std::uint16_t& handle) {
  DosStatus status;
  for (int round = 0; round < OPEN_ROUNDS; ++round) {
    status = sys.machine.Open(path, DosAccess::Write, FileUse::Write, handle);
    if (!status.Failed() || !FileNotFound(sys, status)) return status;
    ForgetCriticalError(sys);
    status = sys.machine.CreateNew(path, FileUse::Write, handle);
    if (!status.Failed() || !FileExists(sys, status)) return status;
    ForgetCriticalError(sys);
  }
  return status;
}

// A binary channel is only ever read (ChannelPrint and ChannelEndLine refuse it): the host may
// find its file in a second place. Making it, when it is found nowhere, is the current
// folder's business alone.
DosStatus OpenForBinary(System& sys, const std::string& path, std::uint16_t& handle) {
  DosStatus status;
  for (int round = 0; round < OPEN_ROUNDS; ++round) {
    status = sys.machine.Open(path, DosAccess::ReadWrite, FileUse::Read, handle);
    if (!status.Failed()) return status;
    ForgetCriticalError(sys);
    if (!FileNotFound(sys, status)) break;
    status = sys.machine.CreateNew(path, FileUse::Read, handle);
    if (!status.Failed() && std::find(sys.createdEmpty.begin(), sys.createdEmpty.end(), path) ==
                                sys.createdEmpty.end()) {
      sys.createdEmpty.push_back(path);
    }
    if (!status.Failed() || !FileExists(sys, status)) return status;
    ForgetCriticalError(sys);
  }
  if (!status.Failed() || FileExists(sys, status)) return status;
  for (DosAccess narrower : {DosAccess::Write, DosAccess::Read}) {
    status = sys.machine.Open(path, narrower, FileUse::Read, handle);
    if (!status.Failed()) return status;
    if (narrower != DosAccess::Read) ForgetCriticalError(sys);
  }
  return status;
}

// Everything after the DOS open: device check, raw mode for binary devices, position 0, and
// in output mode the empty write, which sets the length to the position: the answer file,
// held alone since its open, starts empty. Returns the kind.
ChannelKind PrepareHandle(System& sys, std::uint16_t handle, ChannelMode mode, FailureLocation at) {
  platform::Machine& m = sys.machine;
  std::uint16_t info = 0;
  CheckDos(sys, m.GetDeviceInfo(handle, info), at);
  const bool device = (info & platform::DEVICE_INFO_IS_DEVICE) != 0;
  if (device && mode == ChannelMode::Binary) {
    // 4401h takes the low byte only.
    const auto raw = static_cast<std::uint16_t>((info & 0x00FF) | platform::DEVICE_INFO_RAW);
    CheckDos(sys, m.SetDeviceInfo(handle, raw), at);
  }
  std::uint32_t position = 0;
  CheckDos(sys, m.Seek(handle, 0, SeekFrom::Start, position), at);
  if (mode == ChannelMode::Output) {
    std::uint16_t written = 0;
    CheckDos(sys, m.Write(handle, {}, written), at);
  }
  return device ? ChannelKind::DosDevice : ChannelKind::DiskFile;
}

// One DOS write of all the bytes; a short count is a full disk, or a device I/O error.
void WriteToHandle(System& sys, Channel& channel, std::span<const std::uint8_t> bytes,
                   FailureLocation at) {
  About("writing", channel.name, [&] {
    std::uint16_t written = 0;
    CheckDos(sys, sys.machine.Write(channel.handle, bytes, written), at);
    channel.position += written;
    if (written < bytes.size()) {
      Fail(channel.kind == ChannelKind::DiskFile ? ERROR_DISK_FULL : ERROR_DEVICE_IO, at);
    }
  });
}

// A commit or a close that finds the disk full: part of what the writes took found no room
// when it reached the disk, which is what a short write says.
void CheckFlush(System& sys, DosStatus status, FailureLocation at) {
  if (status.Failed() && status.ax == platform::dos_error::DISK_FULL) Fail(ERROR_DISK_FULL, at);
  CheckDos(sys, status, at);
}

void OpenNamed(System& sys, const Text& upper, std::int16_t channel, ChannelMode mode,
               FailureLocation at) {
  if (upper.empty() || upper.find_first_of("*?") != Text::npos) Fail(ERROR_BAD_NAME, at);
  if (FindChannel(sys, channel) != nullptr) Fail(ERROR_ALREADY_OPEN, at);
  // Room for the record first, so that nothing below can fail for want of it; the record
  // itself joins the list only once the channel is open, so a failure leaves the number free.
  sys.channels.reserve(sys.channels.size() + 1);
  Channel record{channel, ChannelKind::DiskFile, mode, 0, 0, 0, false, upper};

  if (const DeviceName* device = FindDeviceName(upper)) {
    if (mode == ChannelMode::Binary) Fail(ERROR_BAD_MODE, at);
    if (!device->opens) Fail(ERROR_NO_FACILITY, at);
    if (device->kind == ChannelKind::Keyboard) Fail(ERROR_BAD_MODE, at);
    record.kind = device->kind;
    sys.channels.push_back(record);
    return;
  }

  std::uint16_t handle = 0;
  CheckDos(sys,
           mode == ChannelMode::Output ? OpenForOutput(sys, upper, handle)
                                       : OpenForBinary(sys, upper, handle),
           at);
  try {
    record.kind = PrepareHandle(sys, handle, mode, at);
  } catch (const Failure&) {
    // The number stays free, so no close would ever reach this handle.
    static_cast<void>(sys.machine.Close(handle));
    ForgetCriticalError(sys);
    throw;
  }
  record.handle = handle;
  sys.channels.push_back(record);
}

}  // namespace

std::int16_t NextFreeChannel(System& sys) {
  std::int16_t number = 1;
  while (FindChannel(sys, number) != nullptr) ++number;
  return number;
}

void OpenChannel(System& sys, const Text& name, std::int16_t channel, ChannelMode mode,
                 FailureLocation at) {
  Text upper = UpperCaseName(name);
  About("opening", upper, [&] { OpenNamed(sys, upper, channel, mode, at); });
  const Channel& opened = sys.channels.back();
  if (opened.kind == ChannelKind::DiskFile && mode == ChannelMode::Output) {
    sys.lastWritten = WrittenFile{upper, channel, 0};
  }
}

void ChannelPrint(System& sys, std::int16_t channel, const Text& text, FailureLocation at) {
  Channel& c = WritableChannel(sys, channel, at);
  // The console channel carries screen files, one text each: an empty one is a file too.
  if (text.empty() && c.kind != ChannelKind::Console) return;
  const auto count = static_cast<std::uint32_t>(text.size());
  switch (c.kind) {
    case ChannelKind::DiskFile:
    case ChannelKind::DosDevice:
      WriteToHandle(sys, c,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at);
      c.column += count;
      return;
    case ChannelKind::NullDevice:
      c.column += count;
      return;
    case ChannelKind::Keyboard:
      Fail(ERROR_BAD_MODE, at);
    case ChannelKind::Screen:
      WriteText(sys, text);
      c.column = static_cast<std::uint32_t>(sys.screen.column - 1);
      return;
    case ChannelKind::Console:
      // The bytes reach the console service in order, one 02h call's worth each, handed over
      // as the one screen file they are: its driver reads each file whole, an empty one too
      // (a missing file must not keep the last one's bright backgrounds).
      sys.machine.ScreenFileOut(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      c.column += count;
      return;
    case ChannelKind::Printer:
      Fail(ERROR_NO_FACILITY, at);
  }
}

void ChannelEndLine(System& sys, std::int16_t channel, FailureLocation at) {
  Channel& c = WritableChannel(sys, channel, at);
  switch (c.kind) {
    case ChannelKind::DiskFile:
    case ChannelKind::DosDevice:
      WriteToHandle(sys, c, LINE_END, at);
      // A line of a file is on the disk itself before the program goes on: the answer file's
      // lines must outlast a power cut that comes while the next one is typed.
      if (c.kind == ChannelKind::DiskFile) {
        About("writing", c.name, [&] { CheckFlush(sys, sys.machine.Commit(c.handle), at); });
      }
      if (sys.lastWritten && sys.lastWritten->channel == c.number) ++sys.lastWritten->lines;
      break;
    case ChannelKind::NullDevice:
      break;
    case ChannelKind::Keyboard:
      Fail(ERROR_BAD_MODE, at);
    case ChannelKind::Screen:
      EndLine(sys);
      break;
    case ChannelKind::Console:
      sys.machine.CharactersOut(LINE_END);
      break;
    case ChannelKind::Printer:
      Fail(ERROR_NO_FACILITY, at);
  }
  c.column = 0;
}

std::int32_t ChannelLength(System& sys, std::int16_t channel, FailureLocation at) {
  Channel* c = FindChannel(sys, channel);
  if (c == nullptr) Fail(ERROR_NOT_OPEN, at);
  if (c->kind != ChannelKind::DiskFile) return 0;
  platform::Machine& m = sys.machine;
  std::uint32_t here = 0;
  std::uint32_t end = 0;
  std::uint32_t back = 0;
  About("finding the length of", c->name, [&] {
    CheckDos(sys, m.Seek(c->handle, 0, SeekFrom::Current, here), at);
    CheckDos(sys, m.Seek(c->handle, 0, SeekFrom::End, end), at);
    CheckDos(sys, m.Seek(c->handle, static_cast<std::int32_t>(here), SeekFrom::Start, back), at);
  });
  // A file of 2 GiB or more must not wrap to a small or negative length.
  constexpr auto LARGEST = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(end, LARGEST));
}

Text MakeSpaces(std::uint16_t count, FailureLocation at) {
  if (count > MAX_TEXT_LENGTH) Fail(ERROR_TEXT_TOO_LONG, at);
  return Text(count, ' ');
}

void ReadBytes(System& sys, std::int16_t channel, Text& text, FailureLocation at) {
  Channel* c = FindChannel(sys, channel);
  if (c == nullptr) Fail(ERROR_NOT_OPEN, at);
  if (c->mode != ChannelMode::Binary) Fail(ERROR_BAD_MODE, at);
  c->endOfFile = false;
  std::uint16_t count = 0;
  About("reading", c->name, [&] {
    CheckDos(
        sys,
        sys.machine.Read(
            c->handle, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), count),
        at);
  });
  c->position += count;
  if (count < text.size()) {
    std::fill(text.begin() + count, text.end(), '\0');
    c->endOfFile = true;
  }
}

void CloseChannel(System& sys, std::int16_t channel, FailureLocation at) {
  Channel* found = FindChannel(sys, channel);
  if (found == nullptr) return;
  const Channel c = *found;
  sys.channels.erase(sys.channels.begin() + (found - sys.channels.data()));
  if (!IsDosHandleKind(c.kind)) return;
  About("closing", c.name, [&] {
    if (c.mode == ChannelMode::Output) {
      std::uint16_t written = 0;
      CheckDos(sys, sys.machine.Write(c.handle, {}, written), at);
    }
    CheckFlush(sys, sys.machine.Close(c.handle), at);
  });
}

void CloseAllChannels(System& sys) {
  while (!sys.channels.empty()) {
    try {
      CloseChannel(sys, sys.channels.front().number, NO_LOCATION);
    } catch (...) {
      // Nothing is reported while the program ends; DOS releases the rest.
      return;
    }
  }
}

}  // namespace grivelholm::services
