// The DOS file layer when the host's calls fail or do less than they say: a disk that turns
// out full only when the bytes reach it, a lock that does nothing, another writer, a folder
// walk that the kernel asks to retry, a file that appears while it is made. The faults are
// planted in the kernel's calls themselves, in a child process, so the layer's real calls
// meet them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/dos_files.h"
#include "platform/host/spelling_memory.h"
#include "support/scripted_machine.h"
#include "support/syscall_faults.h"

namespace grivelholm::platform::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SyscallFault;
using testing::SyscallFaults;
using testing::TempDir;
using testing::WatchSyscall;
using testing::WriteFile;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs `body` in a child process, where planted faults stay; its result is the child's exit
// status (0 when every step went as expected, else the step that did not), or -1 when the
// child did not end by itself.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What a DOS call gave, in one number for a child's exit status: 0 for success, the DOS code
// on failure, plus 200 when it was a critical error.
int Outcome(DosFiles& files, DosStatus status) {
  if (!status.Failed()) return 0;
  return status.ax + (files.TakeCriticalError() >= 0 ? 200 : 0);
}
constexpr int CRITICAL = 200;

constexpr int GENERAL_FAILURE_CODE = 19 + critical_error::GENERAL_FAILURE;

// A drive whose current folder holds an answer file left by an earlier run (and, beside it,
// another spelling of a screen), as a user's folder does.
class DriveWithFaults : public ::testing::Test {
 protected:
  DriveWithFaults() {
    fs::create_directories(dir / "TVK");
    WriteFile(dir / "TVK/app2an.ans", "form");
    WriteFile(dir / "DEAD.TXT", "an old run's answers\r\n");
    WriteFile(dir / "Dead.Txt.bak", "kept");
    fs::create_symlink("TVK", dir / "LINKED");
  }
  std::string Host(const std::string& name) const { return (dir / name).string(); }

  TempDir dir;
  std::string root = fs::canonical(dir.Path()).string();
};

// Each answer is on the disk itself before the next is typed: the disk is asked, and what it
// says is told as it is. Room that runs out only when the bytes reach the disk (delayed
// allocation, a quota counted by a server) is a full disk, as a short write is; a failing
// disk is its own error; a file with nothing under it to reach is fine.
TEST_F(DriveWithFaults, WhatTheDiskSaysWhenAnAnswerIsSynchronisedIsTold) {
  struct Case {
    const char* what;
    long call;
    int error;
    int outcome;
  };
  const Case cases[] = {
      {"no room when synchronised", SYS_fdatasync, ENOSPC, dos_error::DISK_FULL},
      {"over the quota when synchronised", SYS_fdatasync, EDQUOT, dos_error::DISK_FULL},
      {"the disk failed", SYS_fdatasync, EIO, CRITICAL + GENERAL_FAILURE_CODE},
      {"nothing to synchronise", SYS_fdatasync, EINVAL, 0},
      {"no room when closed", SYS_close, ENOSPC, dos_error::DISK_FULL},
      {"over the quota when closed", SYS_close, EDQUOT, dos_error::DISK_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SyscallFault fault[] = {{c.call, c.error}};
    const SyscallFaults faults(fault);
    const int result = InChild([&] {
      DosFiles files(root, root);
      std::uint16_t handle = 0;
      std::uint16_t written = 0;
      if (files.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed()) return 101;
      if (files.Write(handle, {}, written).Failed()) return 102;
      if (files.Write(handle, Bytes("Nightfall\r\n"), written).Failed()) return 103;
      if (!faults.Plant()) return 104;
      const DosStatus status = c.call == SYS_close ? files.Close(handle) : files.Commit(handle);
      return Outcome(files, status);
    });
    EXPECT_EQ(result, c.outcome);
    // The bytes the write took are the file's, whatever the disk said after.
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "Nightfall\r\n");
  }
}

// The step that found the other copy's work, or 0 when the first copy wrote nothing into it.
struct OtherWriter {
  const char* what;
  int lockError;  // what flock does in both copies: 0 nothing, else fails with this
  std::function<void(const std::string& path, const std::string& root)> meddle;
  std::string left;  // what the file holds in the end
};

// Where locks do nothing (some network file systems), a second copy can empty the first
// copy's answer file and begin its own. The first copy then finds its next answer would
// land in another copy's file: it ends with a sharing violation and writes nothing there,
// not its answer, not the cut of its closing write.
TEST_F(DriveWithFaults, WhereLocksDoNothingNoAnswerLandsInAnotherCopysFile) {
  const auto secondCopy = [](const std::string&, const std::string& drive) {
    DosFiles other(drive, drive);
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    if (other.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed() ||
        other.Write(handle, {}, written).Failed() ||
        other.Write(handle, Bytes("B1\r\n"), written).Failed() || other.Close(handle).Failed()) {
      _exit(120);
    }
  };
  const OtherWriter cases[] = {
      {"a lock that does nothing", 0, secondCopy, "B1\r\n"},
      {"a lock that fails", ENOLCK, secondCopy, "B1\r\n"},
      {"emptied by a program that asks for no lock", 0,
       [](const std::string& path, const std::string&) {
         if (truncate(path.c_str(), 0) != 0) _exit(121);
       },
       ""},
      {"grown by another writer", 0,
       [](const std::string& path, const std::string&) {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         if (fd < 0 || write(fd, "B1\r\n", 4) != 4) _exit(122);
         close(fd);
       },
       "A1\r\nA2\r\nB1\r\n"},
      {"replaced by a new file of that name", 0,
       [](const std::string& path, const std::string&) {
         WriteFile(path + ".new", "B1\r\n");
         fs::rename(path + ".new", path);
       },
       "B1\r\n"},
  };
  for (const OtherWriter& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "DEAD.TXT", "an old run's answers\r\n");
    const SyscallFault fault[] = {{SYS_flock, c.lockError}};
    const SyscallFaults faults(fault);
    const int result = InChild([&] {
      if (!faults.Plant()) return 100;
      DosFiles files(root, root);
      std::uint16_t handle = 0;
      std::uint16_t written = 0;
      if (files.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed()) return 101;
      if (files.Write(handle, {}, written).Failed()) return 102;
      for (const char* answer : {"A1\r\n", "A2\r\n"}) {
        if (files.Write(handle, Bytes(answer), written).Failed()) return 103;
      }
      if (files.Commit(handle).Failed()) return 104;
      c.meddle(Host("DEAD.TXT"), root);
      const DosStatus next = files.Write(handle, Bytes("A3\r\n"), written);
      if (!next.Failed() || next.ax != dos_error::SHARING_VIOLATION) return 105;
      if (files.ExtendedError() != dos_error::SHARING_VIOLATION) return 106;
      // The closing write of 0 bytes would cut or stretch the file to this copy's length.
      if (!files.Write(handle, {}, written).Failed()) return 107;
      if (files.Close(handle).Failed()) return 108;
      return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), c.left);
  }
}

// A copy alone with its file writes every answer, seeks and all: the check never takes the
// copy's own work for another's.
TEST_F(DriveWithFaults, ACopyAloneWithItsFileIsNeverStopped) {
  const SyscallFault fault[] = {{SYS_flock, 0}};
  const SyscallFaults faults(fault);
  const int result = InChild([&] {
    if (!faults.Plant()) return 100;
    DosFiles files(root, root);
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    std::uint32_t position = 0;
    if (files.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed()) return 101;
    if (files.Write(handle, {}, written).Failed()) return 102;
    if (files.Write(handle, Bytes("one\r\n"), written).Failed()) return 103;
    if (files.Seek(handle, 0, SeekFrom::Start, position).Failed()) return 104;
    if (files.Write(handle, Bytes("ONE"), written).Failed()) return 105;
    if (files.Seek(handle, 0, SeekFrom::End, position).Failed()) return 106;
    if (files.Write(handle, Bytes("two\r\n"), written).Failed()) return 107;
    if (files.Commit(handle).Failed()) return 108;
    if (files.Write(handle, {}, written).Failed()) return 109;
    if (files.Close(handle).Failed()) return 110;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "ONE\r\ntwo\r\n");
}

// Another copy that finished its answers and let the file go just before this one took it
// is not taken for one still writing: this copy empties the file and writes its own.
TEST_F(DriveWithFaults, ACopyThatLetTheFileGoBeforeItWasTakenStopsNobody) {
  const std::string path = Host("DEAD.TXT");
  const int result = InChild([&] {
    std::atomic<bool> finished = false;
    const bool watching = WatchSyscall(SYS_flock, [&](const seccomp_data&) {
      if (!finished.exchange(true)) WriteFile(path, "the other copy's answers\r\n");
      return 0;
    });
    if (!watching) return 100;
    DosFiles files(root, root);
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    if (files.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed()) return 101;
    if (!finished) return 102;
    if (files.Write(handle, {}, written).Failed()) return 103;
    if (files.Write(handle, Bytes("A1\r\n"), written).Failed()) return 104;
    if (files.Close(handle).Failed()) return 105;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(dir / "DEAD.TXT"), "A1\r\n");
}

// A new file's entry in its folder reaches the disk when it is made (else a power cut may
// lose the whole file, answers and all), once: a file that is there already is not made.
TEST_F(DriveWithFaults, ANewFilesEntryIsOnTheDiskWhenItIsMade) {
  const SyscallFault fault[] = {{SYS_fsync, EIO}};
  const SyscallFaults faults(fault);
  const int result = InChild([&] {
    if (!faults.Plant()) return 100;
    DosFiles files(root, root);
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    const int made = Outcome(files, files.CreateNew("new.txt", FileUse::Write, handle));
    if (made != CRITICAL + GENERAL_FAILURE_CODE) return 101;
    if (files.Open("dead.txt", DosAccess::Write, FileUse::Write, handle).Failed()) return 102;
    if (files.Write(handle, {}, written).Failed()) return 103;
    if (files.Commit(handle).Failed()) return 104;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // A folder that has nothing to synchronise makes the file as ever.
  const SyscallFault nothing[] = {{SYS_fsync, EINVAL}};
  const SyscallFaults none(nothing);
  EXPECT_EQ(InChild([&] {
              if (!none.Plant()) return 100;
              DosFiles files(root, root);
              std::uint16_t handle = 0;
              return Outcome(files, files.CreateNew("other.txt", FileUse::Write, handle));
            }),
            0);
  EXPECT_TRUE(fs::exists(dir / "OTHER.TXT"));
}

// A file that appears between the look that found no such name and the call that makes it
// is another's: making never takes it for one just made, so it is not written, not even
// when it is read-only.
TEST_F(DriveWithFaults, AFileThatAppearsWhileItIsMadeIsNeverTakenAsMade) {
  const std::string theirs = Host("NEW.TXT");
  const int result = InChild([&] {
    std::atomic<bool> appeared = false;
    const bool watching = WatchSyscall(SYS_openat, [&](const seccomp_data& call) {
      if ((call.args[2] & O_CREAT) != 0 && !appeared.exchange(true)) {
        WriteFile(theirs, "theirs");
        chmod(theirs.c_str(), 0444);
      }
      return 0;
    });
    if (!watching) return 100;
    DosFiles files(root, root);
    std::uint16_t handle = 0;
    const DosStatus status = files.CreateNew("new.txt", FileUse::Write, handle);
    if (!appeared) return 101;
    return status.Failed() ? status.ax : 0;
  });
  EXPECT_EQ(result, dos_error::FILE_EXISTS);
  EXPECT_EQ(ReadFile(dir / "NEW.TXT"), "theirs");
}

// A spelling that only the folder has (Menu.Ans, for MENU.ANS) is found by reading it; one that
// comes into the folder while it is being read may be missed by that reading, and is found
// by the next lookup, as it comes first.
TEST_F(DriveWithFaults, ASpellingThatComesWhileTheFolderIsReadIsFoundNextTime) {
  WriteFile(dir / "Menu.Ans", "menu");
  const std::string newer = Host("MEnu.ans");  // 'E' comes before 'e'
  const int result = InChild([&] {
    std::atomic<int> calls = 0;
    const bool watching = WatchSyscall(SYS_getdents64, [&](const seccomp_data&) {
      // At the reading's end, after the entries it gave.
      if (++calls == 2) WriteFile(newer, "newer");
      return 0;
    });
    if (!watching) return 100;
    DosFiles files(root, root);
    std::string host;
    std::uint16_t error = 0;
    if (!files.Resolve("MENU.ANS", false, host, error)) return 101;
    if (calls < 2) return 102;
    for (int pass = 0; pass < 2; ++pass) {
      if (!files.Resolve("MENU.ANS", false, host, error)) return 103;
      if (host != newer) return 104;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// A spelling found by a reading is asked for first from then on: a large folder is read again
// only when another spelling of the name has come into it, whatever else changes there.
TEST_F(DriveWithFaults, AFolderIsReadAgainOnlyWhenAnotherSpellingOfTheNameCame) {
  const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool watched = folder >= 0 && EveryChangeSeen(folder);
  if (folder >= 0) close(folder);
  if (!watched) GTEST_SKIP() << "the tests' folder is on a file system whose changes go unseen";
  WriteFile(dir / "Menu.Ans", "menu");
  // Each change is made just before its step's lookup.
  const auto comesAndGoes = [this](const char* name) {
    return [this, name] {
      WriteFile(dir / name, "");
      fs::remove(dir / name);
    };
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool read;  // the lookup reads the folder
  };
  const Step steps[] = {
      {"the first lookup", [] {}, true},
      {"nothing changed", [] {}, false},
      {"another name", comesAndGoes("OTHER.TXT"), false},
      {"a longer name", comesAndGoes("MENU.ANS.BAK"), false},
      {"the name in capitals", comesAndGoes("MENU.ANS"), false},
      {"the name in small letters", comesAndGoes("menu.ans"), false},
      {"the spelling found, saved anew by a rename over it",
       [this] {
         WriteFile(dir / "Menu.Ans.new", "menu");
         fs::rename(dir / "Menu.Ans.new", dir / "Menu.Ans");
       },
       false},
      {"another spelling", comesAndGoes("menU.ans"), true},
      {"after it", [] {}, false},
  };
  const int result = InChild([&] {
    std::atomic<int> readings = 0;
    if (!WatchSyscall(SYS_getdents64, [&](const seccomp_data&) {
          ++readings;
          return 0;
        })) {
      return 100;
    }
    DosFiles files(root, root);
    int step = 0;
    for (const Step& s : steps) {
      ++step;
      s.change();
      const int before = readings;
      std::uint16_t handle = 0;
      if (files.Open("MENU.ANS", DosAccess::Read, FileUse::Read, handle).Failed()) return step;
      if (files.Close(handle).Failed()) return 50 + step;
      if ((readings > before) != s.read) return 20 + step;
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "a step failed: 1-9 the open, 21-29 the reading";
}

// Where the kernel can't tell what comes into a folder (no watch to be had), nothing is
// remembered: every lookup that needs it reads the folder, and finds what is there now.
TEST_F(DriveWithFaults, WithoutTheKernelsNewsOfAFolderEveryLookupReadsIt) {
  WriteFile(dir / "Menu.Ans", "menu");
  const SyscallFault fault[] = {{SYS_inotify_init1, EMFILE}};
  const SyscallFaults faults(fault);
  const int result = InChild([&] {
    std::atomic<int> readings = 0;
    if (!faults.Plant() || !WatchSyscall(SYS_getdents64, [&](const seccomp_data&) {
          ++readings;
          return 0;
        })) {
      return 100;
    }
    DosFiles files(root, root);
    std::string host;
    std::uint16_t error = 0;
    int before = 0;
    for (int pass = 0; pass < 2; ++pass) {
      before = readings;
      if (!files.Resolve("MENU.ANS", false, host, error) || host != Host("Menu.Ans")) return 101;
      if (readings == before) return 102;
    }
    WriteFile(dir / "MEnu.ans", "newer");
    if (!files.Resolve("MENU.ANS", false, host, error) || host != Host("MEnu.ans")) return 103;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// The kernel gives up on a folder link's walk when anything is mounted or renamed on the
// system meanwhile, and asks to be asked again: the layer asks again, a bounded number of
// times.
TEST_F(DriveWithFaults, AFolderLinkIsFollowedWhileTheSystemMounts) {
  struct Case {
    const char* what;
    int refusals;  // how many walks in a row the kernel gives up on
    bool found;
  };
  const Case cases[] = {
      {"once", 1, true},
      {"a few times", 5, true},
      {"always", 1 << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int result = InChild([&] {
      std::atomic<int> walks = 0;
      const bool watching = WatchSyscall(
          SYS_openat2, [&](const seccomp_data&) { return ++walks <= c.refusals ? EAGAIN : 0; });
      if (!watching) return 100;
      DosFiles files(root, root);
      std::string host;
      std::uint16_t error = 0;
      const bool found = files.Resolve("linked\\app2an.ans", false, host, error);
      if (found != c.found) return 101;
      if (found && host != root + "/LINKED/app2an.ans") return 102;
      if (walks > 100) return 103;  // it gave up in the end, not only by luck
      return 0;
    });
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace grivelholm::platform::host
