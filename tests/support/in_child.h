// Runs a piece of a test in a child process of its own and hands back what it
// reports, for measurements and limits (peak memory, a file-size limit) that
// must not leak into, or be hidden by, the rest of the test process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace pomurino::testing {

// Runs `body` in a forked child; its returned bytes come back to the parent.
// nullopt (and a test failure) when the child did not end normally.
inline std::optional<std::string> RunInChild(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const std::string report = body();
    const bool sent =
        ::write(ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child died, status " << status;
    return std::nullopt;
  }
  return report;
}

}  // namespace pomurino::testing
