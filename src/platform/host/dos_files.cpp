#include "platform/host/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/ascii_case.h"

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

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A DOS name taken apart: the drive letter before ':' (0 when it names none), whether it
// starts at the current folder, and the names between its separators, none empty. DOS takes
// the name as ASCIZ: nothing after a 0 byte is part of it.
struct DosPathParts {
  char drive = 0;
  bool relative = true;
  std::vector<std::string> names;
};

DosPathParts SplitDosPath(const std::string& dosPath) {
  const std::string path = dosPath.substr(0, dosPath.find('\0'));
  DosPathParts parts;
  std::size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path[0];
    from = 2;
  }
  parts.relative = from >= path.size() || !IsSeparator(path[from]);
  while (from <= path.size()) {
    std::size_t end = from;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > from) parts.names.push_back(path.substr(from, end - from));
    from = end + 1;
  }
  return parts;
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

// The entries of a folder that may be a DOS name, best first, each asked of the disk when it
// is tried: the spelling as given, then in capitals (as DOS names come, and as the program
// makes files), then in small letters (as they are written on Unix); only when none of those
// serves is the folder read, once, for the other spellings there, in byte order, so that the
// choice does not depend on the order the host lists entries in. A large folder thus costs
// no more than a small one for the names the program uses. Of one call's reading only a
// spelling is kept (SpellingMemory), and only while it is the one other spelling of the name
// there: asked right after the small letters, it is what the reading would come to first.
class Spellings {
 public:
  Spellings(int folder, std::string name, SpellingMemory& memory)
      : folder_(folder), name_(std::move(name)), memory_(memory) {
    for (std::string spelling : {name_, AsciiUpperCase(name_), AsciiLowerCase(name_)}) {
      if (std::find(first_.begin(), first_.end(), spelling) == first_.end()) {
        first_.push_back(std::move(spelling));
      }
    }
  }

  // The next entry to try, or null when none is left.
  const std::string* Next() {
    if (next_ == first_.size() && !recalled_) {
      recalled_ = true;
      std::string spelling = memory_.Recall(folder_, name_);
      if (!spelling.empty() && std::find(first_.begin(), first_.end(), spelling) == first_.end()) {
        first_.push_back(std::move(spelling));
      }
    }
    if (next_ < first_.size()) return &first_[next_++];
    if (!read_) Read();
    const std::size_t at = next_++ - first_.size();
    return at < listed_.size() ? &listed_[at] : nullptr;
  }
  // Why the reading of the folder stopped before its end when nothing it read served; 0
  // when it was read to the end, or not at all.
  int ReadError() const { return readError_; }

 private:
  void Read() {
    read_ = true;
    const SpellingMemory::Reading reading = memory_.Begin(folder_);
    const int listFd = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      readError_ = errno;
      if (listFd >= 0) close(listFd);
      memory_.Learn(reading, name_, {});
      return;
    }
    // Every spelling there but the capitals and the small letters, which are always asked.
    std::vector<std::string> others;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        // What was read before a failure still counts, as a scan that stops there would.
        readError_ = errno;
        break;
      }
      const std::string entryName = entry->d_name;
      if (entryName == "." || entryName == ".." || !SameIgnoringCase(entryName, name_)) continue;
      if (entryName != AsciiUpperCase(name_) && entryName != AsciiLowerCase(name_)) {
        others.push_back(entryName);
      }
      if (std::find(first_.begin(), first_.end(), entryName) == first_.end()) {
        listed_.push_back(entryName);
      }
    }
    closedir(dir);
    memory_.Learn(reading, name_, readError_ == 0 ? others : std::vector<std::string>{});
    std::sort(listed_.begin(), listed_.end());
    if (!listed_.empty()) readError_ = 0;
  }

  int folder_;
  std::string name_;
  SpellingMemory& memory_;
  std::vector<std::string> first_;
  std::vector<std::string> listed_;
  std::size_t next_ = 0;
  bool recalled_ = false;
  bool read_ = false;
  int readError_ = 0;
};

// The entry of the folder `folder` that `name` means, asked of the disk now.
bool FindEntry(int folder, const std::string& name, SpellingMemory& memory, std::string& found,
               int& errorNumber) {
  errorNumber = 0;
  Spellings spellings(folder, name, memory);
  while (const std::string* spelling = spellings.Next()) {
    struct stat status {};
    if (fstatat(folder, spelling->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      found = *spelling;
      return true;
    }
    if (errno != ENOENT) {
      errorNumber = errno;
      return false;
    }
  }
  errorNumber = spellings.ReadError();
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under which the folder `parent` holds `child`.
bool NameIn(int parent, const struct stat& child, std::string& name) {
  // Two rounds: by the entry's inode number first; then by what each entry leads to, for a
  // folder that another file system is mounted on.
  for (const bool byInode : {true, false}) {
    const int listFd = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      if (listFd >= 0) close(listFd);
      return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
      const std::string entryName = entry->d_name;
      if (entryName == "." || entryName == "..") continue;
      if (byInode && entry->d_ino != child.st_ino) continue;
      struct stat status {};
      if (fstatat(parent, entry->d_name, &status, byInode ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
          S_ISDIR(status.st_mode) && SameFile(status, child)) {
        name = entryName;
        found = true;
        break;
      }
    }
    closedir(dir);
    if (found) return true;
  }
  return false;
}

// The names of the folders from `root` down to `folder`, found by climbing from `folder`
// (so that no path of any length is needed); false when `folder` is not below `root`.
bool NamesBelow(int root, int folder, std::vector<std::string>& names) {
  names.clear();
  struct stat rootStatus {};
  if (fstat(root, &rootStatus) != 0) return false;
  int at = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Deeper than any file system allows: something is wrong; give up.
  constexpr int MAX_DEPTH = 100'000;
  for (int depth = 0; at >= 0 && depth < MAX_DEPTH; ++depth) {
    struct stat here {};
    if (fstat(at, &here) != 0) break;
    if (SameFile(here, rootStatus)) {
      close(at);
      std::reverse(names.begin(), names.end());
      return true;
    }
    const int parent = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat up {};
    std::string name;
    if (parent < 0 || fstat(parent, &up) != 0 || SameFile(up, here) ||
        !NameIn(parent, here, name)) {
      if (parent >= 0) close(parent);
      break;
    }
    names.push_back(name);
    close(at);
    at = parent;
  }
  if (at >= 0) close(at);
  names.clear();
  return false;
}

// A folder that cannot be entered: missing means "path not found", the rest as usual.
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

// A name's folder, held open while the name is used, and its entry there. Whatever the walk
// found, `names` and `entry` spell the name for messages (Shown): as on disk as far as the
// disk has it, the rest as given.
struct DosFiles::Location {
  Location() = default;
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;
  ~Location() { Release(); }
  void Release() {
    if (owned) close(folder);
    folder = -1;
    owned = false;
  }
  void Borrow(int fd) {
    Release();
    folder = fd;
  }
  void Own(int fd) {
    Release();
    folder = fd;
    owned = true;
  }
  // The host path the walk came to, for telling the user which file it was about.
  std::string Shown() const {
    std::string path = Join(top != nullptr ? *top : std::string(), names);
    return entry.empty() ? path : InDirectory(path, entry);
  }

  int folder = -1;
  bool owned = false;
  int base = -1;                     // the root the walk started from: C:'s, or the second place's
  bool second = false;               // the walk is in the second place, not on drive C:
  const std::string* top = nullptr;  // the host path of that root
  std::vector<std::string> names;    // the folder's path below that root, as on disk
  std::string entry;                 // as on disk, or as it would be made; "" for the folder
  bool exists = false;
};

DosFiles::DosFiles(std::string driveRoot, std::string currentDirectory)
    : root_(Canonical(driveRoot)) {
  rootFd_ = open(driveRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    rootError_ = errno;
    return;
  }
  const int current = open(currentDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return;
  struct stat rootStatus {};
  struct stat currentStatus {};
  // A current folder outside the drive, or the root itself, leaves it at C:'s root.
  if (fstat(rootFd_, &rootStatus) == 0 && fstat(current, &currentStatus) == 0 &&
      !SameFile(rootStatus, currentStatus) && NamesBelow(rootFd_, current, current_)) {
    currentFd_ = current;
  } else {
    current_.clear();
    close(current);
  }
}

DosFiles DosFiles::FromEnvironment(const std::string& screens) {
  const char* setting = getenv(DRIVE_C_SETTING);
  // The process's folder by its descriptor: its path may be longer than any call takes.
  DosFiles files(setting != nullptr && *setting != '\0' ? setting : ".", ".");
  if (!screens.empty()) {
    // A place that is not there (a build that is not installed) is no place: every read then
    // asks only the drive.
    files.secondFd_ = open(screens.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    files.second_ = Canonical(screens);
  }
  return files;
}

DosFiles DosFiles::ForCaller(const std::string& folder) {
  DosFiles files = FromEnvironment();
  if (files.rootFd_ < 0) {
    throw std::runtime_error("drive C: " + files.root_ +
                             " can't be opened: " + std::strerror(files.rootError_));
  }
  // An existing folder whose name differs only in case is the caller's, as DOS would find it.
  std::string host;
  std::uint16_t error = 0;
  if (!files.Resolve("\\" + folder, true, host, error)) {
    throw std::runtime_error("the caller's folder " + folder + " can't be made on drive C: " +
                             files.root_ + " (DOS error " + std::to_string(error) + ")");
  }
  const std::string name = host.substr(host.find_last_of('/') + 1);
  if (mkdirat(files.rootFd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("the caller's folder " + host +
                             " can't be made: " + std::strerror(errno));
  }
  // Not through a link: the caller's answers stay on drive C:.
  const int current =
      openat(files.rootFd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (current < 0) {
    throw std::runtime_error("the caller's folder " + host + " is not a folder of its own");
  }
  if (files.currentFd_ >= 0) close(files.currentFd_);
  files.currentFd_ = current;
  files.current_ = {name};
  if (files.secondFd_ >= 0) close(files.secondFd_);
  files.secondFd_ = files.rootFd_;
  files.secondIsRoot_ = true;
  files.second_ = files.root_;
  return files;
}

DosFiles::~DosFiles() {
  CloseAll();
  CloseFolders();
}

void DosFiles::CloseFolders() {
  if (secondFd_ >= 0 && !secondIsRoot_) close(secondFd_);
  if (currentFd_ >= 0) close(currentFd_);
  if (rootFd_ >= 0) close(rootFd_);
  secondFd_ = currentFd_ = rootFd_ = -1;
}

DosFiles::DosFiles(DosFiles&& other) noexcept
    : root_(std::move(other.root_)),
      rootFd_(std::exchange(other.rootFd_, -1)),
      rootError_(other.rootError_),
      currentFd_(std::exchange(other.currentFd_, -1)),
      current_(std::move(other.current_)),
      secondFd_(std::exchange(other.secondFd_, -1)),
      secondIsRoot_(other.secondIsRoot_),
      second_(std::move(other.second_)),
      shownPaths_(std::move(other.shownPaths_)),
      spellings_(std::move(other.spellings_)),
      handles_(std::move(other.handles_)),
      lastError_(other.lastError_),
      criticalError_(other.criticalError_) {
  other.handles_.clear();
}

int DosFiles::OpenLinkedFolder(int base, const std::vector<std::string>& names) {
  // The kernel resolves the link from the walk's root and refuses any turn that would leave it.
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The kernel gives up on a walk with EAGAIN when something is mounted or renamed anywhere
  // on the system meanwhile, and asks to be asked again; a system that does so on every
  // round for this long is failing.
  constexpr int WALK_ROUNDS = 32;
  long fd = -1;
  for (int round = 0; round < WALK_ROUNDS; ++round) {
    fd = syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  if (fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == ELOOP)) errno = ENOENT;
  return static_cast<int>(fd);
}

bool DosFiles::Enter(Location& at, const std::string& name, bool lookUp,
                     DosMeaning& failure) const {
  std::string found = name;
  if (lookUp) {
    int errorNumber = 0;
    if (!FindEntry(at.folder, name, spellings_, found, errorNumber)) {
      failure = errorNumber != 0 ? DirectoryFailure(errorNumber) : Error(dos_error::PATH_NOT_FOUND);
      return false;
    }
  }
  int next = openat(at.folder, found.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0) {
    const int errorNumber = errno;
    struct stat status {};
    if (errorNumber == ENOTDIR &&
        fstatat(at.folder, found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      at.names.push_back(found);
      next = OpenLinkedFolder(at.base, at.names);
      at.names.pop_back();
    } else {
      errno = errorNumber;
    }
    if (next < 0) {
      failure = DirectoryFailure(errno);
      return false;
    }
  }
  at.Own(next);
  at.names.push_back(found);
  return true;
}

bool DosFiles::Reopen(Location& at, DosMeaning& failure) const {
  if (!at.second && currentFd_ >= 0 && at.names == current_) {
    at.Borrow(currentFd_);
    return true;
  }
  const std::vector<std::string> names = std::move(at.names);
  at.names.clear();
  at.Borrow(at.base);
  for (const std::string& name : names) {
    if (!Enter(at, name, false, failure)) return false;
  }
  return true;
}

bool DosFiles::Locate(const std::string& dosPath, Location& at, DosMeaning& failure, bool findEntry,
                      bool second) const {
  DosPathParts parts = SplitDosPath(dosPath);
  if (parts.drive != 0 && AsciiUpper(parts.drive) != 'C') {
    failure = Error(dos_error::INVALID_DRIVE);
    return false;
  }
  std::vector<std::string>& names = parts.names;
  // A name that ends in ".", ".." or nothing stands for a folder, never for a file in it.
  std::string last;
  if (!names.empty() && names.back() != "." && names.back() != "..") {
    last = names.back();
    names.pop_back();
  }
  at.second = second;
  at.base = second ? secondFd_ : rootFd_;
  at.top = second ? &second_ : &root_;
  // The second place has no current folder of its own: a name relative to ours starts at
  // its root there.
  const bool fromCurrent = parts.relative && !second;
  at.names = fromCurrent ? current_ : std::vector<std::string>{};
  at.Borrow(fromCurrent && currentFd_ >= 0 ? currentFd_ : at.base);
  at.exists = false;
  at.entry = last;

  // Walks the folders on the disk. From the first that can't be entered on, the call has
  // failed and the rest of the name is only spelled, as given, for messages, except where a
  // ".." climbs back to a folder the disk has.
  std::optional<DosMeaning> firstFailure;
  bool spelling = false;                // the walk is off the disk
  std::size_t known = at.names.size();  // how many of at.names are on the disk
  if (at.base < 0) {
    firstFailure = DirectoryFailure(second ? ENOENT : rootError_);
    spelling = true;
    known = 0;
  }
  bool moved = false;  // ".." took the path up: the folder must be opened anew
  for (const std::string& name : names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!at.names.empty()) {  // the root is its own parent
        at.names.pop_back();
        moved = true;
        known = std::min(known, at.names.size());
      }
      continue;
    }
    if (spelling && (at.base < 0 || known < at.names.size())) {
      at.names.push_back(name);
      continue;
    }
    if (moved && !Reopen(at, failure)) {
      if (!firstFailure) firstFailure = failure;
      break;
    }
    moved = false;
    spelling = false;
    if (Enter(at, name, true, failure)) {
      known = at.names.size();
      continue;
    }
    if (!firstFailure) firstFailure = failure;
    spelling = true;
    at.names.push_back(name);
  }
  if (!firstFailure && moved && !Reopen(at, failure)) firstFailure = failure;
  if (firstFailure) {
    // Back on the disk after a missing folder: the last part as the disk spells it.
    std::string found;
    int errorNumber = 0;
    DosMeaning ignored;
    const bool onDisk = at.base >= 0 && known == at.names.size() && (!moved || Reopen(at, ignored));
    if (onDisk && !last.empty() && FindEntry(at.folder, last, spellings_, found, errorNumber)) {
      at.entry = found;
    }
    failure = *firstFailure;
    return false;
  }

  at.exists = true;
  if (last.empty() || !findEntry) return true;
  int errorNumber = 0;
  if (FindEntry(at.folder, last, spellings_, at.entry, errorNumber)) return true;
  if (errorNumber != 0) {
    failure = DirectoryFailure(errorNumber);
    return false;
  }
  at.entry = AsciiUpperCase(last);
  at.exists = false;
  return true;
}

bool DosFiles::Resolve(const std::string& dosPath, bool forCreate, std::string& hostPath,
                       std::uint16_t& error) const {
  Location at;
  DosMeaning failure;
  if (Locate(dosPath, at, failure, true)) {
    if (at.exists || forCreate) {
      hostPath = at.Shown();
      return true;
    }
    failure = Error(dos_error::FILE_NOT_FOUND);
  }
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

int OpenAt(int folder, const std::string& name, int flags) {
  int fd = -1;
  do {
    fd = openat(folder, name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The answer file's handle holds it alone from its open or create (an advisory lock, which
// every copy of the program asks for there): a second copy that would open it meanwhile is
// refused, as DOS refuses a file that another program's handle denies to others.
bool TakeAlone(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // A file system that keeps no locks can't be asked (and some take the lock and do
  // nothing): there the handle finds another copy's work by the file's length instead
  // (DosFiles::StillAsLeft).
  return errno != EWOULDBLOCK;
}

// Makes the entry of a file just made in `folder` (held as a path only) as lasting as the
// file's own bytes: without it a power cut can lose the whole new file. 0, or the errno.
int SyncFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = 0;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int errorNumber = result == 0 ? 0 : errno;
  close(fd);
  // A file system that keeps no folders to synchronise says so; it has nothing to reach.
  return errorNumber == EINVAL || errorNumber == EROFS ? 0 : errorNumber;
}

}  // namespace

// A file an open found, held open: its descriptor, what it is, and its host path.
struct DosFiles::Found {
  Found() = default;
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() {
    if (fd >= 0) close(fd);
  }
  void Take(Found& other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    status = other.status;
    path = std::move(other.path);
  }
  // A regular file with nothing in it: a screen that a run found missing made so, most often.
  bool Empty() const { return fd >= 0 && S_ISREG(status.st_mode) && status.st_size == 0; }

  int fd = -1;
  struct stat status {};
  std::string path;  // for messages; "" for a name on no drive
};

bool DosFiles::SecondPlaceServes(const std::string& dosPath) const {
  if (secondFd_ < 0) return false;
  const DosPathParts parts = SplitDosPath(dosPath);
  if (parts.drive != 0 && AsciiUpper(parts.drive) != 'C') return false;
  if (parts.names.empty() || parts.names.back() == "." || parts.names.back() == "..") {
    return false;
  }
  // A name without a folder, as APPEND served; a name from C:'s root at the same place of
  // the second place's layout, unless that place is C:'s root itself.
  if (parts.relative) return parts.names.size() == 1;
  return !secondIsRoot_;
}

bool DosFiles::FindToRead(const std::string& dosPath, bool second, Found& found,
                          DosMeaning& failure) const {
  Location at;
  if (!Locate(dosPath, at, failure, false, second)) {
    if (failure != Error(dos_error::INVALID_DRIVE)) found.path = at.Shown();
    return false;
  }
  const std::string given = at.entry;
  if (given.empty()) {
    found.path = at.Shown();
    failure = Error(dos_error::ACCESS_DENIED);  // a folder
    return false;
  }
  // Non-blocking only while opening, so that a FIFO without a partner cannot hang us here.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Found empty;
  Spellings spellings(at.folder, given, spellings_);
  while (const std::string* entry = spellings.Next()) {
    Found here;
    here.fd = OpenAt(at.folder, *entry, flags | O_NOFOLLOW);
    if (here.fd < 0 && errno == ELOOP) {
      // A link: a screen may be read through one (the art often lives elsewhere). One that
      // leads nowhere names a file that can't be had, not a missing one.
      here.fd = OpenAt(at.folder, *entry, flags);
      if (here.fd < 0 && errno == ENOENT) errno = EACCES;
    }
    if (here.fd < 0 && errno == ENOENT) continue;  // not there, or gone since the reading
    const int errorNumber = here.fd < 0 ? errno : 0;
    at.entry = *entry;
    here.path = at.Shown();
    const bool had = here.fd >= 0 && fstat(here.fd, &here.status) == 0;
    // An empty one in hand: another spelling that can't be had does not take its place.
    if (empty.fd >= 0 && (!had || S_ISDIR(here.status.st_mode))) continue;
    if (!had || S_ISDIR(here.status.st_mode)) {
      failure = !had ? DosMeaningOfErrno(errorNumber != 0 ? errorNumber : errno)
                     : Error(dos_error::ACCESS_DENIED);
      found.Take(here);
      return false;
    }
    // An empty file gives way to another spelling of the name that has something in it.
    if (here.Empty()) {
      if (empty.fd < 0) empty.Take(here);
      continue;
    }
    found.Take(here);
    return true;
  }
  if (empty.fd >= 0) {
    found.Take(empty);
    return true;
  }
  at.entry = AsciiUpperCase(given);  // where it would be made
  found.path = at.Shown();
  failure = spellings.ReadError() != 0 ? DirectoryFailure(spellings.ReadError())
                                       : Error(dos_error::FILE_NOT_FOUND);
  return false;
}

DosStatus DosFiles::OpenToRead(const std::string& dosPath, DosAccess access,
                               std::uint16_t& handle) {
  Found found;
  DosMeaning failure;
  bool had = FindToRead(dosPath, false, found, failure);
  // Only what the drive lacks, or has empty, is looked for in the second place; a file that
  // is there and can't be had stays the answer.
  const bool lacking = had ? found.Empty()
                           : failure == Error(dos_error::FILE_NOT_FOUND) ||
                                 failure == Error(dos_error::PATH_NOT_FOUND);
  if (lacking && SecondPlaceServes(dosPath)) {
    Found shared;
    DosMeaning sharedFailure;
    if (FindToRead(dosPath, true, shared, sharedFailure) && (!had || !shared.Empty())) {
      found.Take(shared);
      had = true;
    }
  }
  if (!found.path.empty()) shownPaths_[dosPath] = found.path;
  if (!had) return Fail(failure);
  // DOS refuses a wider access to a file without its write bit, so the caller narrows it as
  // on DOS; the handle only ever reads, whatever access was asked.
  if (!ReadOnlyAllows(access != DosAccess::Read, found.status)) {
    return Fail(Error(dos_error::ACCESS_DENIED));
  }
  return Opened(std::exchange(found.fd, -1), found.status, FileUse::Read, access, handle);
}

bool DosFiles::HandleFree() const {
  return handles_.size() < LAST_HANDLE - FIRST_HANDLE + 1;
}

DosStatus DosFiles::Opened(int fd, const struct stat& status, FileUse use, DosAccess access,
                           std::uint16_t& handle) {
  std::uint16_t number = FIRST_HANDLE;
  while (number <= LAST_HANDLE && handles_.count(number) != 0) ++number;
  if (number > LAST_HANDLE) {
    close(fd);
    return Fail(Error(dos_error::TOO_MANY_HANDLES));
  }
  const bool toWrite = use == FileUse::Write;
  const bool disk = !IsDeviceMode(status.st_mode);
  // A device holds nothing another copy could take.
  const bool alone = toWrite && disk;
  off_t length = status.st_size;
  if (alone) {
    if (!TakeAlone(fd)) {
      close(fd);
      return Fail(Error(dos_error::SHARING_VIOLATION));
    }
    // A copy that held it may have written more and let it go since it was looked at: the
    // length this handle starts from is the file's once it is held.
    struct stat held {};
    if (fstat(fd, &held) == 0) length = held.st_size;
  }
  // A regular file ignores the flag; anything else gets its blocking reads and writes back.
  if (!S_ISREG(status.st_mode)) {
    const int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags >= 0) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
  }
  HostHandle opened;
  opened.fd = fd;
  opened.readable = !toWrite || access != DosAccess::Write;
  opened.writable = toWrite && access != DosAccess::Read;
  opened.disk = disk;
  opened.locked = alone;
  opened.length = length;
  opened.positional = S_ISREG(status.st_mode);
  handles_[number] = opened;
  handle = number;
  return DosStatus::Ok(number);
}

DosStatus DosFiles::OpenHost(const std::string& dosPath, OpenKind kind, DosAccess access,
                             FileUse use, std::uint16_t& handle) {
  const bool existing = kind == OpenKind::Existing;
  Location at;
  DosMeaning failure;
  const bool located = Locate(dosPath, at, failure, !existing);
  if (failure != Error(dos_error::INVALID_DRIVE)) shownPaths_[dosPath] = at.Shown();
  if (!located) return Fail(failure);
  if (at.entry.empty()) return Fail(Error(dos_error::ACCESS_DENIED));  // a folder
  if (at.exists && kind == OpenKind::CreateNew) return Fail(Error(dos_error::FILE_EXISTS));

  const bool readable = !existing || access != DosAccess::Write;
  const bool writable = !existing || access != DosAccess::Read;
  // Non-blocking only while opening, so that a FIFO without a partner cannot hang us here.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int accessFlags = readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
  int fd = -1;
  bool created = false;
  if (existing) {
    // Each spelling is asked for by opening it: one question of the disk each.
    const std::string given = at.entry;
    Spellings spellings(at.folder, given, spellings_);
    bool there = false;
    while (const std::string* entry = spellings.Next()) {
      fd = OpenAt(at.folder, *entry, common | accessFlags | O_NOFOLLOW);
      if (fd >= 0 || errno != ENOENT) {
        at.entry = *entry;
        there = true;
        break;
      }
    }
    // Shown as the disk spells it, or as it would be made.
    if (!there) at.entry = AsciiUpperCase(given);
    shownPaths_[dosPath] = at.Shown();
    if (!there) {
      return Fail(spellings.ReadError() != 0 ? DirectoryFailure(spellings.ReadError())
                                             : Error(dos_error::FILE_NOT_FOUND));
    }
  } else {
    // Nothing is made that no handle could then hold.
    if (!HandleFree()) return Fail(Error(dos_error::TOO_MANY_HANDLES));
    // The disk has just said that no name matches; one that appears meanwhile is not
    // replaced, and nor is a link of this name followed to make its target.
    fd = OpenAt(at.folder, at.entry, common | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0 && errno == EEXIST) return Fail(Error(dos_error::FILE_EXISTS));
    created = fd >= 0;
    if (created) {
      if (const int errorNumber = SyncFolder(at.folder); errorNumber != 0) {
        close(fd);
        return FailErrno(errorNumber);
      }
    }
  }
  struct stat status {};
  if (fd < 0 && errno == ELOOP) {
    // A link. A file is never written, emptied or made through one, except a device, which
    // holds nothing; nor read through one by a handle that may write. A link that leads
    // nowhere names a file that can't be had.
    fd = OpenAt(at.folder, at.entry, common | accessFlags);
    const bool device = fd >= 0 && fstat(fd, &status) == 0 && IsDeviceMode(status.st_mode);
    if ((fd < 0 && errno == ENOENT) || (fd >= 0 && writable && !device)) {
      if (fd >= 0) close(fd);
      return Fail(Error(dos_error::ACCESS_DENIED));
    }
  }
  if (fd < 0) return FailErrno(errno);
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int errorNumber = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(fd);
    return FailErrno(errorNumber);
  }
  // Read-only is what the file was before this open: one it has just made is the program's
  // to write, whatever the umask gave it.
  if (!created && !ReadOnlyAllows(writable, status)) {
    close(fd);
    return Fail(Error(dos_error::ACCESS_DENIED));
  }
  return Opened(fd, status, use, access, handle);
}

DosStatus DosFiles::CreateNew(const std::string& path, FileUse use, std::uint16_t& handle) {
  // Made only ever in the current folder, whatever it is for.
  return OpenHost(path, OpenKind::CreateNew, DosAccess::ReadWrite, use, handle);
}

DosStatus DosFiles::Open(const std::string& path, DosAccess access, FileUse use,
                         std::uint16_t& handle) {
  // What is only read may come from the second place; what is written is the folder's own.
  if (use == FileUse::Read) return OpenToRead(path, access, handle);
  return OpenHost(path, OpenKind::Existing, access, use, handle);
}

DosStatus DosFiles::Close(std::uint16_t handle) {
  const HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  const int fd = open->fd;
  handles_.erase(handle);
  // Linux releases the descriptor even when close reports an error, so never retry.
  if (close(fd) != 0 && errno != EINTR) return FailFlush(errno);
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
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = open->positional
                          ? pread(open->fd, buffer.data() + got, wanted - got, open->position)
                          : read(open->fd, buffer.data() + got, wanted - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (StreamAfterAll(*open)) continue;
      if (got > 0) break;
      return FailErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (open->positional) open->position += n;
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
  if (!StillAsLeft(*open)) return Fail(Error(dos_error::SHARING_VIOLATION));
  if (bytes.empty()) {
    // DOS sets a file's length to the position on a write of 0 bytes.
    if (!open->disk) return DosStatus::Ok();
    const off_t position = open->positional ? open->position : lseek(open->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(open->fd, position) != 0) return FailErrno(errno);
    open->length = position;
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
      // A full disk or a size limit is a short count in DOS, not a failure; so is any error
      // after part of the bytes went out, because they are on the disk now.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done > 0) break;
      return FailErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (open->positional) {
      open->position += n;
      open->length = std::max(open->length, open->position);
    }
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
  const off_t result = lseek(open->fd, offset, whence);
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
  return true;
}

DosStatus DosFiles::SeekPositional(HostHandle& open, std::int32_t offset, SeekFrom from,
                                   std::uint32_t& position) {
  auto failed = [&] {
    if (!StreamAfterAll(open)) return FailErrno(errno);
    position = 0;  // as for a device: a stream has no position
    return DosStatus::Ok();
  };
  // Only the end is the disk's to say; the rest is our own position.
  const off_t base = from == SeekFrom::Start     ? 0
                     : from == SeekFrom::Current ? open.position
                                                 : lseek(open.fd, 0, SEEK_END);
  if (base < 0) return failed();
  const off_t target = base + offset;
  // Only the host can say whether the file takes another position: a negative one it
  // refuses as it would the relative seek, one past the end it takes up to the file
  // system's limit. The start, where it is and its end it has just said it takes.
  const bool taken =
      target == 0 || target == open.position || (offset == 0 && from == SeekFrom::End);
  if (!taken && lseek(open.fd, target, SEEK_SET) < 0) return failed();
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

DosStatus DosFiles::Commit(std::uint16_t handle) {
  const HostHandle* open = Find(handle);
  if (open == nullptr) return Fail(Error(dos_error::INVALID_HANDLE));
  // A device keeps nothing to commit.
  if (!open->disk) return DosStatus::Ok();
  int result = 0;
  do {
    result = fdatasync(open->fd);
  } while (result != 0 && errno == EINTR);
  // Some files can't be synchronised (a pipe behind a name, a few pseudo files): there is
  // no disk under them to reach.
  if (result != 0 && errno != EINVAL && errno != EROFS) return FailFlush(errno);
  return DosStatus::Ok();
}

DosStatus DosFiles::FailFlush(int errorNumber) {
  // Room is taken when the bytes reach the disk on some file systems (delayed allocation, a
  // network's server, a quota counted there): the write's bytes did not all fit after all.
  if (errorNumber == ENOSPC || errorNumber == EDQUOT) return Fail(Error(dos_error::DISK_FULL));
  return FailErrno(errorNumber);
}

bool DosFiles::StillAsLeft(HostHandle& open) {
  if (!open.locked || !open.positional) return true;
  // Where the lock did nothing, a second copy may have emptied the file and begun its own
  // answers: this handle's next byte would land in that copy's file. Its length tells (the
  // copies write in order from the start), and a file no longer in any folder is not the
  // answer file any more. From then on this handle writes nothing.
  struct stat status {};
  if (!open.lost && fstat(open.fd, &status) == 0 &&
      (status.st_size != open.length || status.st_nlink == 0)) {
    open.lost = true;
  }
  return !open.lost;
}

std::uint16_t DosFiles::ExtendedError() {
  return lastError_;
}

int DosFiles::TakeCriticalError() {
  return std::exchange(criticalError_, -1);
}

std::string DosFiles::PathForUser(const std::string& dosPath) const {
  std::string hostPath;
  if (const auto shown = shownPaths_.find(dosPath); shown != shownPaths_.end()) {
    hostPath = shown->second;
  } else {
    // A name no open asked the disk for (one refused before that): this is its only walk.
    Location at;
    DosMeaning failure;
    if (!Locate(dosPath, at, failure, true) && failure == Error(dos_error::INVALID_DRIVE)) {
      return {};
    }
    hostPath = at.Shown();
  }
  std::error_code failed;
  const std::string here = Canonical(std::filesystem::current_path(failed).string());
  if (!here.empty() && hostPath.size() > here.size() &&
      hostPath.compare(0, here.size(), here) == 0 && hostPath[here.size()] == '/') {
    return "." + hostPath.substr(here.size());
  }
  return hostPath;
}

std::int64_t DosFiles::SizeForUser(const std::string& dosPath) const {
  struct stat status {};
  // The file an open found, wherever it was; else where the name leads now.
  const auto shown = shownPaths_.find(dosPath);
  if (shown != shownPaths_.end() && stat(shown->second.c_str(), &status) == 0) {
    return S_ISREG(status.st_mode) ? status.st_size : -1;
  }
  Location at;
  DosMeaning failure;
  if (!Locate(dosPath, at, failure, true) || !at.exists || at.entry.empty() ||
      fstatat(at.folder, at.entry.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
    return -1;
  }
  return status.st_size;
}

}  // namespace grivelholm::platform::host
