// Pages saved into a folder another user may write to, where that user has
// planted a file of mode 0666, a pipe, or a symbolic link to either, under the
// name the page is saved as: the page comes out with the mode the user's
// umask gives, and the other user cannot read it. And saves cut short by a
// signal leave no hidden file behind.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "commands/photo_save_load/files.h"
#include "flow/batch_fixture.h"
#include "image/bitmap.h"
#include "image/bmp_file.h"
#include "image/jpeg_encoder.h"
#include "support/other_user.h"
#include "system/atomic_file.h"
#include "system/write_problem.h"

namespace pomurino::testing {
namespace {

// Runs `body` in a child process as the other user; true when it returns true.
bool AsOtherUser(const OtherUser& user, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped =
        ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
    ::umask(0);
    std::_Exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SharedFolderTest : public BatchTest {};

TEST_F(SharedFolderTest, APlantedFileOrLinkGivesThePageNoneOfItsBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root to be made";
  const std::optional<OtherUser> attacker = TheOtherUser();
  ASSERT_TRUE(attacker);
  // The other user reaches the shared folder, and only that.
  ::chmod(folder_.c_str(), 0711);
  ::chmod(home_.c_str(), 0711);
  const fs::path shared = home_ / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  const fs::path planted = shared / "page.JPG", linked = shared / "linked.JPG";
  ASSERT_TRUE(AsOtherUser(*attacker, [&] {
    const int file = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const int target = ::open((shared / "mine").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    return file >= 0 && target >= 0 && ::symlink((shared / "mine").c_str(), linked.c_str()) == 0;
  }));

  for (const fs::path& page : {planted, linked}) {
    SCOPED_TRACE(page);
    const std::string umask_077 = std::string("umask 077 && ") + kEnglish;
    const Outcome run =
        Batch("--year 2027 --month 1 --save '" + page.string() + "'", umask_077.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat saved {};
    ASSERT_EQ(::lstat(page.c_str(), &saved), 0);
    EXPECT_TRUE(S_ISREG(saved.st_mode));
    EXPECT_EQ(saved.st_uid, ::geteuid());
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_TRUE(AsOtherUser(*attacker, [&] {
      return ::open(page.c_str(), O_RDONLY) < 0 && errno == EACCES;
    })) << "the other user cannot read the page";
  }
}

// The batch saving a year of pages, ended by a signal at a different moment
// each time: every page it leaves is whole, and a signal it can catch leaves
// no hidden temporary file (a SIGKILL between a replacement's temporary name
// and its rename may; nothing removes such a name later, since a name like it
// may be the user's own file).
TEST_F(SharedFolderTest, SavesEndedBySignalsLeaveNoHiddenFile) {
  Bitmap photo = Bitmap::Uninitialized(3000, 2000).value();
  for (int y = 0; y < photo.height(); ++y) {
    for (std::size_t x = 0; x < photo.row_bytes(); ++x) {
      photo.row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
  }
  ASSERT_TRUE(WriteJpegFile(photo, home_ / "photo.jpg", 90, 1).ok());
  const fs::path out = home_ / "out";
  fs::create_directory(out);
  for (int run = 0; run < 12; ++run) {
    const int signal = run % 3 == 2 ? SIGKILL : SIGTERM;
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(home_.c_str()) != 0) ::_exit(2);
      ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execl(POMURINO_BATCH, POMURINO_BATCH, "--photo", "photo.jpg", "--months", "1-12", "--save",
              "out/{month}.BMP", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 25 * run));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const std::string& name : FilesIn(out)) {
      if (name.starts_with(".")) {
        EXPECT_EQ(signal, SIGKILL) << "run " << run << " left " << name;
        fs::remove(out / name);
        continue;
      }
      auto page = ReadBmpFile(out / name);
      ASSERT_TRUE(page.ok()) << "run " << run << " left a broken page: " << name;
      EXPECT_EQ(page.value().width(), 512) << name;
    }
  }
}

// Another user plants a pipe, or a link to one of theirs, under the name the
// page is saved as, in a folder both may write (sticky and open to all, or
// the group's with set-group-ID), and reads it: the save is refused with its
// reason and the reader gets nothing. The user's own pipe in such a folder is
// refused as well: the folder's names may be anyone's.
TEST_F(SharedFolderTest, APlantedPipeGetsNoPage) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root to be made";
  const std::optional<OtherUser> attacker = TheOtherUser();
  ASSERT_TRUE(attacker);
  ::chmod(folder_.c_str(), 0711);
  ::chmod(home_.c_str(), 0711);
  struct Folder {
    const char* name;
    mode_t mode;
  };
  for (const Folder shared_folder : {Folder{"sticky", 01777}, Folder{"group", 02775}}) {
    const fs::path shared = home_ / shared_folder.name;
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, attacker->gid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), shared_folder.mode), 0);
    const fs::path pipe = shared / "page.JPG", linked = shared / "linked.JPG";
    ASSERT_TRUE(AsOtherUser(*attacker, [&] {
      return ::mkfifo(pipe.c_str(), 0666) == 0 && ::symlink(pipe.c_str(), linked.c_str()) == 0;
    }));
    const fs::path own = shared / "own.JPG";
    ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0);
    for (const fs::path& page : {pipe, linked, own}) {
      SCOPED_TRACE(page);
      // The reader: gone with status 1 as soon as a byte reaches it.
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t reader = ::fork();
      if (reader == 0) {
        const bool dropped =
            page == own || (::setgroups(0, nullptr) == 0 && ::setgid(attacker->gid) == 0 &&
                            ::setuid(attacker->uid) == 0);
        const int fd = dropped ? ::open(page.c_str(), O_RDWR) : -1;
        const bool told = ::write(ready[1], "r", 1) == 1;
        char byte = 0;
        std::_Exit(told && fd >= 0 && ::read(fd, &byte, 1) == 1 ? 1 : 2);
      }
      ::close(ready[1]);
      char signal = 0;
      ASSERT_EQ(::read(ready[0], &signal, 1), 1);
      ::close(ready[0]);
      const Outcome run = Batch("--year 2027 --month 1 --save '" + page.string() + "'");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(reader, SIGKILL);
      int status = 0;
      ::waitpid(reader, &status, 0);
      EXPECT_FALSE(WIFEXITED(status)) << "the pipe's reader got the page";
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.err.find(page.filename().string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("a pipe or device that may be another user's"), std::string::npos)
          << run.err;
      EXPECT_TRUE(fs::is_fifo(fs::status(page))) << "the pipe stays";
    }
  }
  // The user's own pipe, reached through /dev/stdout, still takes the page.
  const Outcome piped = Batch("--year 2027 --month 1 --export /dev/stdout | cat");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(0, 2), "BM");
}

// In a sticky folder only a file's owner may rename over it, whatever the
// file's bits say: a save over another user's file there is a permission
// refusal of that file (not a full disk), and the file stays. Run in the
// process: the other user may not reach the build's programs.
TEST_F(SharedFolderTest, AnotherUsersFileInAStickyFolderIsAPermissionRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root to be made";
  const std::optional<OtherUser> user = TheOtherUser();
  ASSERT_TRUE(user);
  ::chmod(folder_.c_str(), 0711);
  ::chmod(home_.c_str(), 0711);
  const fs::path shared = home_ / "sticky";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::ofstream(shared / "page.JPG") << "root's own";
  ASSERT_EQ(::chmod((shared / "page.JPG").c_str(), 0666), 0);
  EXPECT_TRUE(AsOtherUser(*user, [&] {
    const Status saved = WriteFileAtomically(shared / "page.JPG", [](FileSink& sink) {
      const std::uint8_t byte = 1;
      return sink.Write({&byte, 1});
    });
    return !saved.ok() &&
           WriteProblemAt(shared / "page.JPG", saved.failure()) == WriteProblem::kOthersFile;
  })) << "refused as another user's file";
  std::ifstream kept(shared / "page.JPG");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "root's own");
  EXPECT_EQ(ReasonText(WriteProblem::kOthersFile),
            std::u8string_view(u8"ほかのユーザーのファイルがあるので保存できません"));
}

// The folders the program makes for its work files are the user's alone
// whatever the umask: neither wider than 0700, nor so narrow that the run
// fails.
TEST_F(SharedFolderTest, TheCacheFoldersAreMadeExactlyPrivateWhateverTheUmask) {
  for (const char* mask : {"000", "022", "077", "277"}) {
    SCOPED_TRACE(std::string("umask ") + mask);
    fs::remove_all(folder_ / "cache");
    const std::string masked = std::string("umask ") + mask + " && " + kEnglish;
    // The cache folder (XDG_CACHE_HOME) is missing too.
    const Outcome run = Batch("--year 2027 --month 1 --export page.bmp", masked.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat made {};
    ASSERT_EQ(::stat((folder_ / "cache" / "pomurino").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder_ / "cache").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 077, 0u) << "the cache folder is open to no one else";
  }
}

}  // namespace
}  // namespace pomurino::testing
