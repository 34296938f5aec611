// The single-instance lock: one place whatever the environment says, and a
// planted link never followed.
#include "system/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Both tests pass the word "locktest" to TryAcquire and look for the result under this file name,
// so the two must change together.
constexpr const char* kLockName = "pomurino-instance-locktest.lock";

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  // The old value is copied before setenv or unsetenv runs, since either may invalidate the
  // pointer getenv returned. No value means the variable is unset for the scope. Only the name's
  // pointer is kept, so the name must outlive this object; a string literal does.
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, possibly after a later change.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RuntimeFolderState {
  const char* name;
  // Also makes the folder it names, if any; nullopt leaves the variable unset.
  std::function<std::optional<std::string>(const fs::path& folder)> make;  // the variable
};

class LockFolder : public ::testing::TestWithParam<RuntimeFolderState> {};

// Wherever $XDG_RUNTIME_DIR and $XDG_CACHE_HOME point, or if they are unset,
// the lock is the one in the home folder's cache: a start with them and one
// without meet at the same lock.
TEST_P(LockFolder, OneLockForEveryEnvironmentOfTheUser) {
  const RuntimeFolderState& state = GetParam();
  TemporaryFolder folder;
  const ScopedEnvironment home("HOME", (folder / "home").string());
  // Declared outside the block so that it still holds the lock when the second attempt comes under
  // the other environment.
  InstanceLock first;
  {
    const ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", state.make(folder.path()));
    const std::optional<CheckedFolder> lock_folder = OpenLockFolder();
    ASSERT_TRUE(lock_folder);
    EXPECT_EQ(lock_folder->path(), folder / "home" / ".cache" / "pomurino");
    EXPECT_TRUE(first.TryAcquire(*lock_folder, "locktest"));
  }
  // The block's end put the process's own values back, so both variables must be unset explicitly
  // here.
  const ScopedEnvironment no_cache("XDG_CACHE_HOME", std::nullopt);
  const ScopedEnvironment no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  const std::optional<CheckedFolder> lock_folder = OpenLockFolder();
  ASSERT_TRUE(lock_folder);
  InstanceLock second;
  // Both locks live in one process, so this needs a lock that conflicts between two opens there;
  // fcntl's per-process record locks would not.
  EXPECT_FALSE(second.TryAcquire(*lock_folder, "locktest")) << "one holder at a time";

  const fs::path expected = folder / "home" / ".cache" / "pomurino";
  struct stat status {};
  // lstat looks at the entry itself, so a link to a regular file would fail the check below.
  ASSERT_EQ(::lstat((expected / kLockName).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(folder / "runtime" / kLockName));
}

// OpenToAll calls chmod after mkdir because the umask cuts mkdir's mode: with 022, 01777 would
// become 01755.
const RuntimeFolderState kStates[] = {
    {"Private",
     [](const fs::path& f) {
       ::mkdir((f / "runtime").c_str(), 0700);
       return std::optional<std::string>((f / "runtime").string());
     }},
    {"OpenToAll",
     [](const fs::path& f) {
       ::mkdir((f / "runtime").c_str(), 0700);
       ::chmod((f / "runtime").c_str(), 01777);
       return std::optional<std::string>((f / "runtime").string());
     }},
    {"Unset", [](const fs::path&) { return std::optional<std::string>(); }},
};

// The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(States, LockFolder, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceLock, APlantedLinkIsNotFollowed) {
  TemporaryFolder folder;
  ::mkdir((folder / "runtime").c_str(), 0700);
  // Never created, so the link dangles and a file made through it would show up here.
  const fs::path target = folder / "chosen-by-someone-else";
  fs::create_symlink(target, folder / "runtime" / kLockName);
  FolderOrProblem checked = OpenCheckedFolder(folder / "runtime", false);
  ASSERT_TRUE(checked.folder);
  InstanceLock lock;
  // True here means the start may go on, not that a lock is held; held() tells the two apart.
  EXPECT_TRUE(lock.TryAcquire(*checked.folder, "locktest")) << "no lock counts as free";
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "nothing made where the link points";
}

}  // namespace
}  // namespace pomurino
