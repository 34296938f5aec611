// Pages saved into a folder another user may write to (not sticky), where
// that user has planted a file of mode 0666, or a symbolic link to one, under
// the name the page is saved as: the page comes out with the mode the user's
// umask gives, and the other user cannot read it. And saves cut short by a
// signal leave no hidden file behind.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "flow/batch_fixture.h"
#include "image/bitmap.h"
#include "image/bmp_file.h"
#include "image/jpeg_encoder.h"
#include "support/other_user.h"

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
// each time: every page it leaves is whole, a hidden temporary file is left
// only where the save had all but finished, and the next save into the folder
// removes it.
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
      if (name.starts_with(".")) continue;
      auto page = ReadBmpFile(out / name);
      ASSERT_TRUE(page.ok()) << "run " << run << " left a broken page: " << name;
      EXPECT_EQ(page.value().width(), 512) << name;
    }
  }
  // Older than a save that has just made its file and not yet locked it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const Outcome next = Batch("--year 2027 --month 1 --save out/next.BMP");
  ASSERT_EQ(next.status, 0) << next.err;
  for (const std::string& name : FilesIn(out)) {
    EXPECT_FALSE(name.starts_with(".")) << "left and not removed: " << name;
  }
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
