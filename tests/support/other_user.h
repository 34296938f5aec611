// A second, unprivileged user for the permission and ownership cases. Tests
// run as root in CI, where permission bits stop nobody: the cases that need
// them run in a child process dropped to this user, and files "of another
// user" are made by it. The user is made on first use (root only).
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace pomurino::testing {

// This build tree's own (tests/CMakeLists.txt says why).
inline constexpr const char* kOtherUserName = POMURINO_OTHER_USER_NAME;

struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// The other user; nullopt (with a test failure) when it cannot be had. A
// process that is not root cannot make one: its own user then is "other"
// enough for the permission cases, and ownership cases need root anyway.
inline std::optional<OtherUser> TheOtherUser() {
  if (const passwd* entry = ::getpwnam(kOtherUserName))
    return OtherUser{entry->pw_uid, entry->pw_gid};
  if (::geteuid() != 0) return std::nullopt;
  const std::string command = "'" POMURINO_OTHER_USER_SCRIPT "' " + std::string(kOtherUserName);
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "cannot make the user " << kOtherUserName;
    return std::nullopt;
  }
  if (const passwd* entry = ::getpwnam(kOtherUserName))
    return OtherUser{entry->pw_uid, entry->pw_gid};
  ADD_FAILURE() << "the user " << kOtherUserName << " is still missing";
  return std::nullopt;
}

// Hands a folder and everything in it to the other user.
inline void GiveToOtherUser(const std::filesystem::path& folder, const OtherUser& user) {
  std::error_code ignored;
  EXPECT_EQ(::lchown(folder.c_str(), user.uid, user.gid), 0) << folder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
  }
}

// Runs `body` in a child dropped to the other user (root only). The checks
// inside count as the test's own: a failure in the child fails the test.
inline void RunAsOtherUser(const OtherUser& user, const std::function<void()>& body) {
  std::cout.flush();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 &&
                         ::setuid(user.uid) == 0 && ::geteuid() != 0;
    if (!dropped) {
      ADD_FAILURE() << "cannot drop to " << kOtherUserName;
      std::_Exit(2);
    }
    // Whatever happens, the child ends here: it must never go on to run the
    // other tests.
    try {
      body();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "as " << kOtherUserName << ": " << error.what();
    } catch (...) {
      ADD_FAILURE() << "as " << kOtherUserName << ": an exception";
    }
    std::cout.flush();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as " << kOtherUserName << " failed (status " << status << ")";
}

// Runs `body` as an unprivileged user: as root, in a child dropped to the
// other user, who is given `folder` (the test's own) first; otherwise right
// here.
inline void RunUnprivileged(const std::filesystem::path& folder,
                            const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const std::optional<OtherUser> user = TheOtherUser();
  if (!user) return;
  GiveToOtherUser(folder, *user);
  RunAsOtherUser(*user, body);
}

}  // namespace pomurino::testing
