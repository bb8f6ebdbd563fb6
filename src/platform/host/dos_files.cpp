#include "platform/host/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>

namespace grivelholm::platform::host {

namespace {

// Handle numbers 0-4 belong to the standard devices; DOS's handle table ends at 254 (255
// marks a free slot).
constexpr std::uint16_t FIRST_HANDLE = 5;
constexpr std::uint16_t LAST_HANDLE = 254;
constexpr std::uint16_t MAX_TRANSFER = 0xFFFF;
// The drive number that 4400h reports in the low bits for a file on C: (A: is 0).
constexpr std::uint16_t DRIVE_C_NUMBER = 2;
constexpr std::uint16_t FIRST_CRITICAL_DOS_CODE = 19;

namespace code {
constexpr std::uint16_t INVALID_FUNCTION = 1;
constexpr std::uint16_t INVALID_DATA = 13;
constexpr std::uint16_t SHARING_VIOLATION = 32;
constexpr std::uint16_t GENERAL_FAILURE = 31;
}  // namespace code

constexpr DosMeaning Error(std::uint16_t dosCode) {
  return {false, dosCode};
}
constexpr DosMeaning Critical(std::uint8_t criticalCode) {
  return {true, criticalCode};
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string name) {
  for (char& c : name) c = Upper(c);
  return name;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string Canonical(const std::string& path) {
  std::string result = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    result = real;
    free(real);
  }
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;  // "" stands for the host's "/"
}

std::string Join(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& c : components) {
    path += '/';
    path += c;
  }
  return path.empty() ? "/" : path;
}

// The host path of entry `name` in the host directory `directory`.
std::string InDirectory(const std::string& directory, const std::string& name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  if (directory != "/") path = directory;
  path += '/';
  path += name;
  return path;
}

// The entry of `names` that `name` means: the exact spelling if present, else the first
// case-insensitive match in byte order, so that the choice does not depend on the order the
// host lists entries in.
bool ChooseEntry(const std::vector<std::string>& names, const std::string& name,
                 std::string& found) {
  found.clear();
  for (const std::string& entry : names) {
    if (entry == name) {
      found = entry;
      return true;
    }
    if (SameIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  return !found.empty();
}

// A directory whose last change is at least this much older than a reading of it is taken
// to be unchanged while its change time stays the same: any change after the reading would
// bear a later time, however coarse the file system's clock.
constexpr long SETTLED_SECONDS = 2;

timespec RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A directory that cannot be listed: missing means "path not found", the rest as usual.
DosMeaning DirectoryFailure(int errorNumber) {
  if (errorNumber == ENOENT || errorNumber == ENOTDIR) return Error(dos_error::PATH_NOT_FOUND);
  return DosMeaningOfErrno(errorNumber);
}

bool IsDeviceMode(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

}  // namespace

DosMeaning DosMeaningOfErrno(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return Error(dos_error::FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Error(dos_error::PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    // Out of room when making a directory entry: DOS's full root directory.
    case ENOSPC:
    case EDQUOT:
      return Error(dos_error::ACCESS_DENIED);
    case EMFILE:
    case ENFILE:
      return Error(dos_error::TOO_MANY_HANDLES);
    case ENOMEM:
      return Error(dos_error::OUT_OF_MEMORY);
    case EBADF:
      return Error(dos_error::INVALID_HANDLE);
    case EBUSY:
    case ETXTBSY:
      return Error(code::SHARING_VIOLATION);
    case EROFS:
      return Critical(critical_error::WRITE_PROTECTED);
    // A device that is not there to answer is what DOS calls a drive that is not ready.
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return Critical(critical_error::DRIVE_NOT_READY);
    case EIO:
      return Critical(critical_error::GENERAL_FAILURE);
    default:
      return Error(code::GENERAL_FAILURE);
  }
}

DosFiles::DosFiles(std::string driveRoot, std::string currentDirectory)
    : root_(Canonical(driveRoot)) {
  const std::string current = Canonical(currentDirectory);
  const std::string prefix = root_ + "/";
  if (current.size() > prefix.size() && current.compare(0, prefix.size(), prefix) == 0) {
    std::string rest = current.substr(prefix.size());
    std::size_t start = 0;
    while (start <= rest.size()) {
      const std::size_t slash = std::min(rest.find('/', start), rest.size());
      if (slash > start) current_.push_back(rest.substr(start, slash - start));
      start = slash + 1;
    }
  }
  // Anything else, the root itself included, leaves the current directory at C:'s root.
}

DosFiles DosFiles::FromEnvironment() {
  std::error_code failed;
  const std::string cwd = std::filesystem::current_path(failed).string();
  const char* setting = getenv(DRIVE_C_SETTING);
  const std::string root = setting != nullptr && *setting != '\0' ? setting : cwd;
  return DosFiles(root.empty() ? "." : root, cwd);
}

DosFiles::~DosFiles() {
  CloseAll();
}

DosFiles::DosFiles(DosFiles&& other) noexcept
    : root_(std::move(other.root_)),
      current_(std::move(other.current_)),
      handles_(std::move(other.handles_)),
      lastError_(other.lastError_),
      criticalError_(other.criticalError_) {
  other.handles_.clear();
}

bool DosFiles::FindEntry(const std::string& directory, const std::string& name, std::string& found,
                         int& errorNumber) const {
  errorNumber = 0;
  struct stat status {};
  const bool known = stat(directory.c_str(), &status) == 0;
  if (known && listing_.settled && listing_.directory == directory &&
      listing_.device == status.st_dev && listing_.inode == status.st_ino &&
      SameTime(listing_.modified, status.st_mtim)) {
    return ChooseEntry(listing_.names, name, found);
  }
  struct stat exact {};
  if (lstat((directory == "/" ? "/" + name : directory + "/" + name).c_str(), &exact) == 0) {
    found = name;  // spares the scan in the usual case
    return true;
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    errorNumber = errno;
    return false;
  }
  const timespec readAt = RealTimeNow();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      errorNumber = errno;
      break;
    }
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  closedir(dir);
  if (errorNumber != 0) {
    // What was read before the failure still counts, as a scan that stops there would.
    ChooseEntry(names, name, found);
    if (!found.empty()) errorNumber = 0;
    listing_ = Listing{};
    return !found.empty();
  }
  const bool chosen = ChooseEntry(names, name, found);
  listing_ = Listing{directory,
                     status.st_dev,
                     status.st_ino,
                     status.st_mtim,
                     known && status.st_mtim.tv_sec + SETTLED_SECONDS <= readAt.tv_sec,
                     std::move(names)};
  return chosen;
}

bool DosFiles::ResolveHost(const std::string& dosPath, bool forCreate, std::string& hostPath,
                           DosMeaning& failure) const {
  // DOS takes the name as ASCIZ: nothing after a 0 byte is part of it.
  const std::string path = dosPath.substr(0, dosPath.find('\0'));
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    if (Upper(path[0]) != 'C') {
      failure = Error(dos_error::INVALID_DRIVE);
      return false;
    }
    at = 2;
  }
  std::vector<std::string> directory;
  if (at >= path.size() || !IsSeparator(path[at])) directory = current_;

  std::vector<std::string> names;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  // A name that ends in ".", ".." or nothing stands for a directory, never for a file in it.
  std::string last;
  if (!names.empty() && names.back() != "." && names.back() != "..") {
    last = names.back();
    names.pop_back();
  }

  for (const std::string& name : names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!directory.empty()) directory.pop_back();  // C:'s root is its own parent
      continue;
    }
    std::string found;
    int errorNumber = 0;
    if (!FindEntry(Join(root_, directory), name, found, errorNumber)) {
      failure = errorNumber != 0 ? DirectoryFailure(errorNumber) : Error(dos_error::PATH_NOT_FOUND);
      return false;
    }
    directory.push_back(found);
    struct stat status {};
    if (stat(Join(root_, directory).c_str(), &status) != 0) {
      failure = DirectoryFailure(errno);
      return false;
    }
    if (!S_ISDIR(status.st_mode)) {
      failure = Error(dos_error::PATH_NOT_FOUND);
      return false;
    }
  }

  const std::string directoryPath = Join(root_, directory);
  if (last.empty()) {
    hostPath = directoryPath;
    return true;
  }
  std::string found;
  int errorNumber = 0;
  if (FindEntry(directoryPath, last, found, errorNumber)) {
    hostPath = InDirectory(directoryPath, found);
    return true;
  }
  if (errorNumber != 0) {
    failure = DirectoryFailure(errorNumber);
    return false;
  }
  if (!forCreate) {
    failure = Error(dos_error::FILE_NOT_FOUND);
    return false;
  }
  hostPath = InDirectory(directoryPath, UpperCase(last));
  return true;
}

bool DosFiles::Resolve(const std::string& dosPath, bool forCreate, std::string& hostPath,
                       std::uint16_t& error) const {
  DosMeaning failure;
  if (ResolveHost(dosPath, forCreate, hostPath, failure)) return true;
  error = failure.critical ? static_cast<std::uint16_t>(FIRST_CRITICAL_DOS_CODE + failure.code)
                           : failure.code;
  return false;
}

DosStatus DosFiles::Fail(DosMeaning meaning) {
  std::uint16_t dosCode = meaning.code;
  if (meaning.critical) {
    criticalError_ = meaning.code;
    dosCode = static_cast<std::uint16_t>(FIRST_CRITICAL_DOS_CODE + meaning.code);
  }
  lastError_ = dosCode;
  return DosStatus::Error(dosCode);
}

DosStatus DosFiles::FailErrno(int errorNumber) {
  return Fail(DosMeaningOfErrno(errorNumber));
}

DosFiles::HostHandle* DosFiles::Find(std::uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

namespace {

// The owner's write bit is the DOS read-only attribute; root must not write past it.
bool ReadOnlyAllows(bool writable, const struct stat& status) {
  return !writable || (status.st_mode & S_IWUSR) != 0;
}

}  // namespace

DosStatus DosFiles::OpenHost(const std::string& dosPath, bool create, DosAccess access,
                             std::uint16_t& handle) {
  std::string hostPath;
  DosMeaning failure;
  if (!ResolveHost(dosPath, create, hostPath, failure)) return Fail(failure);

  const bool readable = create || access != DosAccess::Write;
  const bool writable = create || access != DosAccess::Read;
  std::uint16_t number = FIRST_HANDLE;
  while (number <= LAST_HANDLE && handles_.count(number) != 0) ++number;
  const bool full = number > LAST_HANDLE;

  // An open of a file that is there needs no look before it: the open fails as the look
  // would, and the look at what it opened finds a directory or the read-only attribute.
  // Only a create, or no handle left, depends on the look coming first.
  struct stat status {};
  if (create || full) {
    if (stat(hostPath.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return Fail(Error(dos_error::ACCESS_DENIED));
      if (!ReadOnlyAllows(writable, status)) return Fail(Error(dos_error::ACCESS_DENIED));
    } else if (!create || errno != ENOENT) {
      return FailErrno(errno);
    }
  }
  if (full) return Fail(Error(dos_error::TOO_MANY_HANDLES));

  // Non-blocking only while opening, so that a FIFO without a partner cannot hang us here.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    flags |= readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
  }
  int fd = -1;
  do {
    fd = open(hostPath.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno(errno);
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int errorNumber = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(fd);
    return FailErrno(errorNumber);
  }
  if (!ReadOnlyAllows(writable, status)) {
    close(fd);
    return Fail(Error(dos_error::ACCESS_DENIED));
  }
  // A regular file ignores the flag; anything else gets its blocking reads and writes back.
  if (!S_ISREG(status.st_mode)) {
    const int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags >= 0) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
  }

  const bool disk = !IsDeviceMode(status.st_mode);
  HostHandle opened{fd, readable, writable, disk, false, disk ? 0 : -1};
  if (S_ISREG(status.st_mode)) {
    opened.positional = true;
    opened.lengthAtOpen = status.st_size;
    opened.lengthSeen = status.st_size;
  }
  handles_[number] = opened;
  handle = number;
  return DosStatus::Ok(number);
}

DosStatus DosFiles::Create(const std::string& path, std::uint16_t& handle) {
  return OpenHost(path, true, DosAccess::ReadWrite, handle);
}

DosStatus DosFiles::Open(const std::string& path, DosAccess access, std::uint16_t& handle) {
  return OpenHost(path, false, access, handle);
}

DosStatus DosFiles::Close(std::uint16_t handle) {
  const HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  const int fd = open->fd;
  handles_.erase(handle);
  // Linux releases the descriptor even when close reports an error, so never retry.
  if (close(fd) != 0 && errno != EINTR) return FailErrno(errno);
  return DosStatus::Ok();
}

void DosFiles::CloseAll() {
  for (const auto& [number, open] : handles_) close(open.fd);
  handles_.clear();
}

DosStatus DosFiles::Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                         std::uint16_t& count) {
  HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  if (!open->readable) return Fail(Error(dos_error::ACCESS_DENIED));
  const std::size_t wanted = std::min<std::size_t>(buffer.size(), MAX_TRANSFER);
  open->lengthAtOpen = -1;
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = open->positional
                          ? pread(open->fd, buffer.data() + got, wanted - got, open->position)
                          : read(open->fd, buffer.data() + got, wanted - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (StreamAfterAll(*open)) continue;
      // A positional read leaves the position where the bytes it took end.
      if (!open->positional) open->position = -1;
      if (got > 0) break;
      return FailErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (open->position >= 0) open->position += n;
    if (open->positional) open->lengthSeen = std::max(open->lengthSeen, open->position);
    // A device hands over what it has (a terminal one line); only files are read in full.
    if (!open->disk) break;
  }
  count = static_cast<std::uint16_t>(got);
  return DosStatus::Ok(count);
}

DosStatus DosFiles::Write(std::uint16_t handle, std::span<const std::uint8_t> bytes,
                          std::uint16_t& written) {
  HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  if (!open->writable) return Fail(Error(dos_error::ACCESS_DENIED));
  written = 0;
  open->lengthAtOpen = -1;
  if (bytes.empty()) {
    // DOS sets a file's length to the position on a write of 0 bytes.
    if (!open->disk) return DosStatus::Ok();
    const off_t position = open->positional ? open->position : lseek(open->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(open->fd, position) != 0) return FailErrno(errno);
    return DosStatus::Ok();
  }
  const std::size_t wanted = std::min<std::size_t>(bytes.size(), MAX_TRANSFER);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = open->positional
                          ? pwrite(open->fd, bytes.data() + done, wanted - done, open->position)
                          : write(open->fd, bytes.data() + done, wanted - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (StreamAfterAll(*open)) continue;
      if (!open->positional) open->position = -1;
      // A full disk or a size limit is a short count in DOS, not a failure; so is any error
      // after part of the bytes went out, because they are on the disk now.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done > 0) break;
      return FailErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (open->position >= 0) open->position += n;
    if (open->positional) open->lengthSeen = std::max(open->lengthSeen, open->position);
  }
  written = static_cast<std::uint16_t>(done);
  return DosStatus::Ok(written);
}

DosStatus DosFiles::Seek(std::uint16_t handle, std::int32_t offset, SeekFrom from,
                         std::uint32_t& position) {
  HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  if (open->positional) return SeekPositional(*open, offset, from, position);
  const int whence = from == SeekFrom::Start     ? SEEK_SET
                     : from == SeekFrom::Current ? SEEK_CUR
                                                 : SEEK_END;
  // Asking where a file is, or moving it where it is, changes nothing: the screen files
  // are measured and read with four seeks on every pass, two of them of this kind.
  const bool stays = open->position >= 0 && ((from == SeekFrom::Current && offset == 0) ||
                                             (from == SeekFrom::Start && offset == open->position));
  const off_t result = stays ? open->position : lseek(open->fd, offset, whence);
  open->position = open->disk && result >= 0 ? result : -1;
  if (result < 0) {
    // Devices have no position; DOS answers 0 for them.
    if (errno != ESPIPE) return FailErrno(errno);
    position = 0;
    return DosStatus::Ok();
  }
  return Positioned(result, position);
}

bool DosFiles::StreamAfterAll(HostHandle& open) {
  // Some regular files are streams that take no position (a few pseudo files, some
  // user-space file systems): they are read and written as they come, as devices are.
  if (!open.positional || errno != ESPIPE) return false;
  open.positional = false;
  open.position = -1;
  return true;
}

DosStatus DosFiles::SeekPositional(HostHandle& open, std::int32_t offset, SeekFrom from,
                                   std::uint32_t& position) {
  off_t base = from == SeekFrom::Start ? 0 : from == SeekFrom::Current ? open.position : -1;
  if (from == SeekFrom::End) {
    base = open.lengthAtOpen >= 0 ? open.lengthAtOpen : lseek(open.fd, 0, SEEK_END);
    if (base < 0) return FailErrno(errno);
    open.lengthSeen = std::max(open.lengthSeen, base);
  }
  const off_t target = base + offset;
  // Before the start, or past any length the file had, only the host can say whether it
  // takes the position (a negative one it refuses as it would the relative seek).
  if ((target < 0 || target > open.lengthSeen) && lseek(open.fd, target, SEEK_SET) < 0) {
    return FailErrno(errno);
  }
  open.position = target;
  return Positioned(target, position);
}

DosStatus DosFiles::Positioned(off_t result, std::uint32_t& position) {
  // A DOS position has 32 bits (DX:AX), a host file may be longer: past 4 GiB the position
  // saturates rather than wrap, so that no length taken from it comes out small.
  constexpr auto LARGEST = static_cast<off_t>(std::numeric_limits<std::uint32_t>::max());
  position = static_cast<std::uint32_t>(std::min(result, LARGEST));
  return DosStatus::Ok(static_cast<std::uint16_t>(position & 0xFFFF));
}

DosStatus DosFiles::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  const HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  info =
      open->disk
          ? DRIVE_C_NUMBER
          : static_cast<std::uint16_t>(DEVICE_INFO_IS_DEVICE | (open->raw ? DEVICE_INFO_RAW : 0));
  return DosStatus::Ok(info);
}

DosStatus DosFiles::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  // Only devices have settable bits; DOS refuses the call on a file, and a high byte that
  // is not 0 is invalid data.
  if (open->disk) return Fail(Error(code::INVALID_FUNCTION));
  if ((info & 0xFF00) != 0) return Fail(Error(code::INVALID_DATA));
  open->raw = (info & DEVICE_INFO_RAW) != 0;
  return DosStatus::Ok();
}

std::uint16_t DosFiles::ExtendedError() {
  return lastError_;
}

int DosFiles::TakeCriticalError() {
  return std::exchange(criticalError_, -1);
}

std::string DosFiles::PathForUser(const std::string& dosPath) const {
  std::string hostPath;
  DosMeaning failure;
  if (!ResolveHost(dosPath, true, hostPath, failure)) {
    if (!failure.critical && failure.code == dos_error::INVALID_DRIVE) return {};
    // A folder on the way is missing: what exists is named as on disk, the rest as given.
    const std::string path = dosPath.substr(0, dosPath.find('\0'));
    std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    std::vector<std::string> components;
    if (at >= path.size() || !IsSeparator(path[at])) components = current_;
    while (at <= path.size()) {
      std::size_t end = at;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      std::string name = path.substr(at, end - at);
      if (name == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!name.empty() && name != ".") {
        std::string found;
        int errorNumber = 0;
        if (FindEntry(Join(root_, components), name, found, errorNumber)) name = found;
        components.push_back(name);
      }
      at = end + 1;
    }
    hostPath = Join(root_, components);
  }
  std::error_code failed;
  const std::string here = Canonical(std::filesystem::current_path(failed).string());
  if (!here.empty() && hostPath.size() > here.size() &&
      hostPath.compare(0, here.size(), here) == 0 && hostPath[here.size()] == '/') {
    return "." + hostPath.substr(here.size());
  }
  return hostPath;
}

}  // namespace grivelholm::platform::host
