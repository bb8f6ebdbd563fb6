#include "platform/host/spelling_memory.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ascii_case.h"

namespace grivelholm::platform::host {

namespace {

// The events by which a name comes into a folder: made there (a file, a folder, a link of
// either kind, a device) or moved there, from elsewhere or from another name.
constexpr std::uint32_t ARRIVALS = IN_CREATE | IN_MOVED_TO;

}  // namespace

bool EveryChangeSeen(int folder) {
  struct statfs about {};
  if (fstatfs(folder, &about) != 0) return false;
  switch (static_cast<unsigned long>(about.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 as well
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    // Its layers are not changed beneath it while it is mounted; what changes through it is
    // told as anywhere else.
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

SpellingMemory::~SpellingMemory() {
  if (notify_ >= 0) close(notify_);
}

SpellingMemory::SpellingMemory(SpellingMemory&& other) noexcept
    : notify_(std::exchange(other.notify_, -1)),
      watches_(std::move(other.watches_)),
      spellings_(std::move(other.spellings_)) {
  other.watches_.clear();
  other.spellings_.clear();
}

std::string SpellingMemory::Recall(int folder, const std::string& name) {
  if (spellings_.empty()) return {};
  TakeNews();
  struct stat status {};
  if (spellings_.empty() || fstat(folder, &status) != 0) return {};
  const auto watch = watches_.find({status.st_dev, status.st_ino});
  if (watch == watches_.end()) return {};
  const auto names = spellings_.find(watch->second);
  if (names == spellings_.end()) return {};
  const auto spelling = names->second.find(AsciiUpperCase(name));
  return spelling == names->second.end() ? std::string() : spelling->second;
}

SpellingMemory::Reading SpellingMemory::Begin(int folder) {
  struct stat status {};
  if (fstat(folder, &status) != 0 || !EveryChangeSeen(folder)) return {};
  // What came before this reading is in it.
  TakeNews();
  if (notify_ < 0) {
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) return {};
  }
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder);
  const int watch = inotify_add_watch(notify_, path, ARRIVALS | IN_ONLYDIR);
  if (watch < 0) {
    if (spellings_.empty()) ForgetAll();
    return {};
  }
  watches_[{status.st_dev, status.st_ino}] = watch;
  return {watch};
}

void SpellingMemory::Learn(const Reading& reading, const std::string& name,
                           const std::vector<std::string>& others) {
  if (reading.watch < 0) return;
  // Names that came during the reading are taken at the next recall, and take this back if
  // they are spellings of the name: whether the reading saw them is not known.
  auto& names = spellings_[reading.watch];
  if (others.size() == 1) {
    names[AsciiUpperCase(name)] = others.front();
  } else {
    names.erase(AsciiUpperCase(name));
  }
  if (names.empty()) Unwatch(reading.watch);
}

void SpellingMemory::TakeNews() {
  if (notify_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(notify_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      // The news can't be had: nothing remembered can be vouched for.
      ForgetAll();
      return;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* arrived = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Names were lost: any of them may have been a spelling.
        spellings_.clear();
        continue;
      }
      if ((event.mask & IN_IGNORED) != 0) {
        // The folder is gone (or no longer watched): what was found in it goes too.
        const int gone = event.wd;
        spellings_.erase(gone);
        std::erase_if(watches_, [gone](const auto& entry) { return entry.second == gone; });
        continue;
      }
      if ((event.mask & ARRIVALS) == 0 || event.len == 0) continue;
      const auto names = spellings_.find(event.wd);
      if (names == spellings_.end()) continue;
      const std::string came(arrived, strnlen(arrived, event.len));
      const std::string upper = AsciiUpperCase(came);
      const auto spelling = names->second.find(upper);
      // The remembered spelling come anew (a file saved by a rename), or a spelling asked for
      // before it anyway, changes nothing; any other spelling of the name may come first.
      if (spelling != names->second.end() && came != spelling->second && came != upper &&
          came != AsciiLowerCase(upper)) {
        names->second.erase(spelling);
      }
    }
  }
  // A folder with nothing left to remember is watched no more.
  std::vector<int> idle;
  for (const auto& [watch, names] : spellings_) {
    if (names.empty()) idle.push_back(watch);
  }
  for (const int watch : idle) Unwatch(watch);
  if (spellings_.empty()) ForgetAll();
}

void SpellingMemory::Unwatch(int watch) {
  spellings_.erase(watch);
  if (notify_ >= 0) inotify_rm_watch(notify_, watch);
  std::erase_if(watches_, [&](const auto& entry) { return entry.second == watch; });
  if (spellings_.empty()) ForgetAll();
}

void SpellingMemory::ForgetAll() {
  spellings_.clear();
  watches_.clear();
  // Nothing to vouch for: the instance goes, and with it every watch.
  if (notify_ >= 0) close(notify_);
  notify_ = -1;
}

}  // namespace grivelholm::platform::host
