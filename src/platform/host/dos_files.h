// Our DOS file layer on POSIX: DOS paths on drive C:, DOS handles, DOS error codes.
//
// Drive C: is a host directory (the start directory unless the environment names another);
// other drives do not exist. Relative names resolve against the current directory, backslash
// and slash both separate, names match existing entries case-insensitively and are created
// in capitals, and ".." never climbs above the drive's root.
//
// Every name is looked up on the disk when it is used: nothing remembers a folder's
// entries. A file that is only read (a screen) and that drive C: lacks may be read from a
// second place, as DOS's APPEND made the files of another directory visible to opens; a file
// that is written or made is only ever the current folder's own. The folders are reached from open
// descriptors (C:'s root and the current folder), so a start folder of any depth works, and a link
// among the folders on the way is followed only while it stays inside the drive. The last part of a
// name is never followed as a link by a call that creates, empties or writes a file.
//
// Of a reading of a folder only a spelling is kept: which one to ask the disk for first
// (SpellingMemory).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/host/spelling_memory.h"
#include "platform/machine.h"

namespace grivelholm::platform::host {

// Environment variable that names the host directory of drive C:.
inline constexpr const char* DRIVE_C_SETTING = "GRIVELHOLM_DRIVE_C";

// errno -> DOS meaning: either a DOS error code, or a critical-error code. A critical error
// k fails the call with DOS code 19 + k, as DOS does after the handler answers "ignore".
struct DosMeaning {
  bool critical = false;
  std::uint16_t code = 0;
  friend bool operator==(const DosMeaning&, const DosMeaning&) = default;
};
DosMeaning DosMeaningOfErrno(int errorNumber);

class DosFiles final : public DosFileServices {
 public:
  // `driveRoot`: the host directory of C:\. `currentDirectory`: the host directory that
  // relative names start from; it must lie inside `driveRoot`.
  DosFiles(std::string driveRoot, std::string currentDirectory);
  // C: from the environment setting or the process's current directory; current = cwd.
  // `screens`: the second place, a host directory laid out as a drive C: (the installed
  // sample screens), where a read finds a name without a folder, or one from C:'s root, that
  // the drive lacks; "" for none.
  static DosFiles FromEnvironment(const std::string& screens = {});
  // C: as from the environment, for one caller of a door: the current directory is C:'s
  // folder `folder` (one plain name), made when missing, and the second place is C:\ itself
  // for a name without a folder: the screens are shared, the answer file is the caller's
  // own. Throws std::runtime_error when the folder can't be made or is not a folder of its
  // own (a link, say).
  static DosFiles ForCaller(const std::string& folder);
  ~DosFiles() override;
  DosFiles(DosFiles&&) noexcept;
  DosFiles& operator=(DosFiles&&) = delete;
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  DosStatus CreateNew(const std::string& path, FileUse use, std::uint16_t& handle) override;
  DosStatus Open(const std::string& path, DosAccess access, FileUse use,
                 std::uint16_t& handle) override;
  DosStatus Close(std::uint16_t handle) override;
  DosStatus Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                 std::uint16_t& count) override;
  DosStatus Write(std::uint16_t handle, std::span<const std::uint8_t> bytes,
                  std::uint16_t& written) override;
  DosStatus Seek(std::uint16_t handle, std::int32_t offset, SeekFrom from,
                 std::uint32_t& position) override;
  DosStatus GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) override;
  DosStatus SetDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  DosStatus Commit(std::uint16_t handle) override;
  std::uint16_t ExtendedError() override;
  int TakeCriticalError() override;

  // The host path a DOS name resolves to, or the DOS error code (in `error`) when it can't.
  // Exposed for tests.
  bool Resolve(const std::string& dosPath, bool forCreate, std::string& hostPath,
               std::uint16_t& error) const;

  // Closes every handle still open (the process end does this for DOS).
  void CloseAll();

  // The host path a DOS name stands for, for telling the user which file a failure was
  // about: the file its last open or create found or made (in the second place, maybe), else
  // where the name leads now; relative to the process's directory ("./DEAD.TXT") when it
  // lies below it. Parts of the name that don't exist are spelled as given; "" for a drive
  // other than C:.
  std::string PathForUser(const std::string& dosPath) const;
  // The size of the file a DOS name stands for, as the host has it (beyond what a DOS
  // position can hold); -1 when there is no such file.
  std::int64_t SizeForUser(const std::string& dosPath) const;

 private:
  struct HostHandle {
    int fd = -1;
    bool readable = false;
    bool writable = false;
    bool disk = false;    // a regular file; anything else counts as a character device
    bool locked = false;  // holds the file alone: the answer file's, from its open (Opened)
    // The length this handle found the file at or last left it at, while it holds it alone:
    // where locks do nothing, a length that differs when the handle writes again is another
    // copy's work.
    off_t length = 0;
    bool lost = false;  // the file was found changed by another: nothing more goes into it
    bool raw = false;   // the device's raw bit as last set with 4401h
    // A regular file is read and written at `position` (pread, pwrite), which our own
    // reads, writes and seeks move; anything else by the host's own offset.
    bool positional = false;
    off_t position = 0;
  };
  enum class OpenKind : std::uint8_t { Existing, CreateNew };
  struct Location;  // a name's folder, held open, and its entry (dos_files.cpp)
  struct Found;     // a file an open found, held open (dos_files.cpp)
  // Finds the folder of a DOS name, asking the disk at every step, and with `findEntry` the
  // entry in it; in the second place rather than on drive C: with `second`.
  bool Locate(const std::string& dosPath, Location& at, DosMeaning& failure, bool findEntry,
              bool second = false) const;
  bool Enter(Location& at, const std::string& name, bool lookUp, DosMeaning& failure) const;
  bool Reopen(Location& at, DosMeaning& failure) const;
  static int OpenLinkedFolder(int base, const std::vector<std::string>& names);
  bool SecondPlaceServes(const std::string& dosPath) const;
  // Finds the file a DOS name means for a read, on drive C: or in the second place, and
  // opens it for reading; an empty file is kept only while no other spelling of the name in
  // its folder has something in it.
  bool FindToRead(const std::string& dosPath, bool second, Found& found, DosMeaning& failure) const;
  bool HandleFree() const;
  DosStatus Fail(DosMeaning meaning);
  DosStatus FailErrno(int errorNumber);
  // A synchronisation or close that failed: what it says about the bytes written before.
  DosStatus FailFlush(int errorNumber);
  // Before a handle that holds its file alone changes it: is the file still as it left it?
  bool StillAsLeft(HostHandle& open);
  // The current folder's own file, opened as found or made new: the only way to a handle
  // that writes, and never from the second place.
  DosStatus OpenHost(const std::string& dosPath, OpenKind kind, DosAccess access, FileUse use,
                     std::uint16_t& handle);
  DosStatus OpenToRead(const std::string& dosPath, DosAccess access, std::uint16_t& handle);
  // The handle of a file opened for `use`: one to read never writes, whatever `access` says;
  // the answer file's holds it alone from here on, or fails with SHARING_VIOLATION.
  DosStatus Opened(int fd, const struct stat& status, FileUse use, DosAccess access,
                   std::uint16_t& handle);
  HostHandle* Find(std::uint16_t handle);
  DosStatus SeekPositional(HostHandle& open, std::int32_t offset, SeekFrom from,
                           std::uint32_t& position);
  static DosStatus Positioned(off_t result, std::uint32_t& position);
  // After a positional transfer failed: true when the file turned out to take no position,
  // which it now is read and written without.
  static bool StreamAfterAll(HostHandle& open);
  void CloseFolders();

  std::string root_;                  // host path of C:\, for telling the user
  int rootFd_ = -1;                   // C:\ itself
  int rootError_ = 0;                 // why C:\ could not be opened, when it could not
  int currentFd_ = -1;                // the current folder; -1 when it is the root
  std::vector<std::string> current_;  // host names of the current folder, from the root down
  // The second place: a host directory held open, or C:'s root itself for a door's caller
  // (then only names without a folder are looked for there); -1 for none.
  int secondFd_ = -1;
  bool secondIsRoot_ = false;
  std::string second_;  // its host path, for telling the user
  // The host path each DOS name's last open or create found or made, for messages.
  std::map<std::string, std::string> shownPaths_;
  // The spelling a reading found for a name that only the folder knows, asked for first
  // next time while it is the only one there; mutable, as a lookup that asks the disk
  // fewer questions is the same lookup.
  mutable SpellingMemory spellings_;
  std::map<std::uint16_t, HostHandle> handles_;
  std::uint16_t lastError_ = 0;
  int criticalError_ = -1;
};

}  // namespace grivelholm::platform::host
