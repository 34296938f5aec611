#include "system/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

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

// Files of the user's own whose names look like a save's temporary names,
// old or new, locked or not, stay through saves into their folder, new and
// replacing: a save removes only the file it made.
TEST(AtomicFile, SavesLeaveTheUsersOwnLookAlikeFilesAlone) {
  testing::TemporaryFolder folder;
  const std::vector<std::string> own = {".pomAb3xY9", ".pomQQQQQQ",   ".pomodoro1",
                                        ".pomfresh1", ".pomLong1234", "notes.pomAb3xY9"};
  for (const std::string& name : own) {
    std::ofstream(folder / name) << "the user's own " << name;
    fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  for (int save = 0; save < 2; ++save) {  // a new file, then a replacement
    ASSERT_TRUE(WriteFileAtomically(folder / "page.JPG", [](FileSink& sink) {
                  const std::uint8_t byte = 1;
                  return sink.Write({&byte, 1});
                }).ok());
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    left.insert(entry.path().filename());
  }
  std::set<std::string> expected(own.begin(), own.end());
  expected.insert("page.JPG");
  EXPECT_EQ(left, expected);
  for (const std::string& name : own) EXPECT_EQ(Contents(folder / name), "the user's own " + name);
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

namespace pomurino {
namespace {

namespace fs = std::filesystem;

Status WriteText(SaveGroup& group, const fs::path& target, const std::string& text) {
  return group.Write(target, [&](FileSink& sink) {
    return sink.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  });
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// Files of a group have no name until it is settled: a new target is
// absent, an old one keeps its content; then each has its content under its
// name, the same target written twice holding the later content.
TEST(SaveGroup, FilesTakeTheirNamesOnlyWhenSettledInTheOrderWritten) {
  testing::TemporaryFolder folder;
  { std::ofstream(folder / "old.JPG") << "old content"; }
  SaveGroup group;
  ASSERT_TRUE(WriteText(group, folder / "new.JPG", "first").ok());
  ASSERT_TRUE(WriteText(group, folder / "old.JPG", "replaced").ok());
  ASSERT_TRUE(WriteText(group, folder / "new.JPG", "second").ok());
  EXPECT_EQ(group.held(), 3u);
  EXPECT_EQ(Names(folder.path()), std::set<std::string>{"old.JPG"});
  EXPECT_EQ(Contents(folder / "old.JPG"), "old content");

  const SaveGroup::Settled settled = group.Settle();
  ASSERT_TRUE(settled.status.ok());
  EXPECT_EQ(settled.named, 3u);
  EXPECT_EQ(group.held(), 0u);
  EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"new.JPG", "old.JPG"}));
  EXPECT_EQ(Contents(folder / "new.JPG"), "second");
  EXPECT_EQ(Contents(folder / "old.JPG"), "replaced");
}

// What the target forbids is refused when the file is written, as a single
// save refuses it; a name that cannot be given when the group is settled
// stops there: the files before it are in place, it and those after it are
// given up and leave nothing.
TEST(SaveGroup, FailuresComeWhereTheyHappenAndLeaveNothingHalfDone) {
  testing::TemporaryFolder folder;
  SaveGroup group;
  EXPECT_EQ(WriteText(group, folder / "missing" / "a.JPG", "x").failure().kind,
            FailureKind::kCannotCreate);
  fs::create_directory(folder / "a folder.JPG");
  EXPECT_EQ(WriteText(group, folder / "a folder.JPG", "x").failure().kind,
            FailureKind::kCannotCreate);
  EXPECT_EQ(group.held(), 0u);

  fs::create_directory(folder / "gone");
  ASSERT_TRUE(WriteText(group, folder / "first.JPG", "1").ok());
  ASSERT_TRUE(WriteText(group, folder / "gone" / "second.JPG", "2").ok());
  ASSERT_TRUE(WriteText(group, folder / "third.JPG", "3").ok());
  fs::remove(folder / "gone");  // empty: its file has no name yet
  const SaveGroup::Settled settled = group.Settle();
  EXPECT_FALSE(settled.status.ok());
  EXPECT_EQ(settled.named, 1u);
  EXPECT_EQ(Names(folder.path()), std::set<std::string>{"first.JPG"});
  EXPECT_EQ(Contents(folder / "first.JPG"), "1");
  fs::remove(folder / "a folder.JPG");
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// A run killed with files written and not yet settled leaves every target as
// it was: nothing new, nothing hidden, the old file whole.
TEST(SaveGroup, ARunKilledBeforeSettlingLeavesTheTargetsAsTheyWere) {
  testing::TemporaryFolder folder;
  { std::ofstream(folder / "old.JPG") << "old content"; }
  const pid_t child = ::fork();
  if (child == 0) {
    SaveGroup group;
    for (const char* name : {"a.JPG", "old.JPG", "b.JPG"}) {
      if (!WriteText(group, folder / name, std::string(100000, 'n')).ok()) ::_exit(1);
    }
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    left.insert(entry.path().filename());
  }
  EXPECT_EQ(left, std::set<std::string>{"old.JPG"});
  EXPECT_EQ(Contents(folder / "old.JPG"), "old content");
}

}  // namespace
}  // namespace pomurino
