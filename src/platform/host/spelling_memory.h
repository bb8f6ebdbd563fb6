// Which spelling of a DOS name to ask the disk for first, in a folder that holds it in neither
// capitals nor small letters (AppAnsi.Ans): the spelling a reading of the folder found, and
// nothing else of the folder.
//
// Only the folder knows such a spelling, and reading a large folder costs many times what the
// rest of a lookup does. So a reading that finds exactly one such spelling of a name is
// remembered, and the next lookup asks the disk for that spelling right after the capitals
// and small letters; the disk still says every time whether it is there, and the folder is
// read as before when it is not.
//
// The spelling is offered only while the choice cannot differ from a fresh reading's: the
// kernel reports (inotify) every name that comes into the folder, and one that is another
// spelling of the name takes the offer back, so that a spelling that would come first is
// never passed over. That holds only where every change of a folder goes through this
// kernel: on other file systems (a network's, a user-space one) nothing is remembered.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace grivelholm::platform::host {

// Whether every change of `folder` (a descriptor) goes through this kernel, which then tells
// every watch: so on ext2-4, xfs, btrfs, f2fs, tmpfs, ramfs and overlayfs; not on a network's
// or a user-space file system. Nothing is remembered of any other.
bool EveryChangeSeen(int folder);

class SpellingMemory {
 public:
  // A reading of a folder about to be made: where the kernel watches the folder for names.
  struct Reading {
    int watch = -1;  // -1: nothing comes of the reading
  };

  SpellingMemory() = default;
  ~SpellingMemory();
  SpellingMemory(SpellingMemory&& other) noexcept;
  SpellingMemory& operator=(SpellingMemory&&) = delete;
  SpellingMemory(const SpellingMemory&) = delete;
  SpellingMemory& operator=(const SpellingMemory&) = delete;

  // The spelling of `name` to ask for after its capitals and small letters in `folder` (a
  // descriptor), or "" for none.
  std::string Recall(int folder, const std::string& name);
  // Before `folder` is read for a name: from here on the names that come into it are seen.
  Reading Begin(int folder);
  // After the reading: `others`, the spellings of `name` it found besides the capitals and
  // the small letters, when it read to the folder's end; none when it broke off.
  void Learn(const Reading& reading, const std::string& name,
             const std::vector<std::string>& others);

 private:
  using FolderId = std::pair<dev_t, ino_t>;
  // Applies the names that came into watched folders since the last time.
  void TakeNews();
  void ForgetAll();
  void Unwatch(int watch);

  int notify_ = -1;  // the inotify instance; open only while something is remembered
  std::map<FolderId, int> watches_;
  // By watch: a name in capitals -> its one other spelling in that folder.
  std::map<int, std::map<std::string, std::string>> spellings_;
};

}  // namespace grivelholm::platform::host
