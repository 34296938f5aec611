#include "system/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The last word before the rename: refused, the old file stays and no
// temporary file is left; agreed, it sees the new content complete under its
// temporary name, with the old file still in place.
TEST(AtomicFile, TheLastWordBeforeTheRenameDecides) {
  const struct {
    const char* why;
    bool agree;
    const char* expected;
  } cases[] = {
      {"agreed", true, "new content"},
      {"refused", false, "old content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::TemporaryFolder folder;
    const fs::path target = folder.path() / "page.JPG";
    std::ofstream(target) << "old content";
    std::string seen;
    const Status status = WriteFileAtomically(
        target,
        [](FileSink& sink) {
          const std::string text = "new content";
          return sink.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        },
        Durability::kDurable,
        [&]() -> Status {
          seen = Contents(target);
          for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path() != target) seen += " + " + Contents(entry.path());
          }
          if (c.agree) return Status::Ok();
          return Failure{FailureKind::kWriteFailed, "the work file failed"};
        });
    EXPECT_EQ(status.ok(), c.agree);
    EXPECT_EQ(seen, "old content + new content");
    EXPECT_EQ(Contents(target), c.expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

// The named temporary files of saves cut short, where the file system has no
// nameless ones, go at the next save into the folder; a save under way (its
// file locked or just made), a file of another name and the target's own
// stay.
TEST(AtomicFile, TheNextSaveRemovesTheLeftoversOfSavesCutShort) {
  testing::TemporaryFolder folder;
  auto make = [&](const std::string& name, bool old) {
    std::ofstream(folder / name) << "half a page";
    if (old) {
      fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    return folder / name;
  };
  make(".pomAb3xY9", true);
  make(".pomQQQQQQ", true);
  make(".pomfresh1", false);
  make(".pomLong1234", true);  // not a name the saves make
  make("notes.pomAb3xY9", true);
  const int locked = ::open(make(".pomLocked", true).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);

  ASSERT_TRUE(WriteFileAtomically(folder / "page.JPG", [](FileSink& sink) {
                const std::uint8_t byte = 1;
                return sink.Write({&byte, 1});
              }).ok());
  ::close(locked);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    left.insert(entry.path().filename());
  }
  EXPECT_EQ(left, (std::set<std::string>{".pomfresh1", ".pomLong1234", "notes.pomAb3xY9",
                                         ".pomLocked", "page.JPG"}));
}

// A save cut short by a signal in the middle of its content leaves nothing in
// the folder: the content has no name until it is complete.
TEST(AtomicFile, ASaveKilledInTheMiddleLeavesNothing) {
  testing::TemporaryFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    (void)WriteFileAtomically(folder / "page.JPG", [](FileSink& sink) -> Status {
      const std::uint8_t byte = 1;
      (void)sink.Write({&byte, 1});
      ::raise(SIGKILL);
      return Status::Ok();
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::is_empty(folder.path())) << "on a file system with nameless files";
}

}  // namespace
}  // namespace pomurino
