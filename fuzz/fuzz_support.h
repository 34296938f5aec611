// What the libFuzzer targets share: a check that aborts with its promise, and
// a private folder for the targets that go through files.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// What one input may cost: the program's goal for any photo is 2 s of CPU;
// the sanitizers make the same work about three times slower. Memory is
// libFuzzer's to bound (-malloc_limit_mb and -rss_limit_mb in scripts/fuzz).
inline constexpr double kCpuSecondsPerInput = 2.0 * 3;

// Checks, as it goes out of scope, that the input it was made for cost no
// more CPU time than the budget: a run over it is a finding too.
class CpuBudget {
 public:
  CpuBudget() : start_(Now()) {}
  ~CpuBudget() { Check(Now() - start_ <= kCpuSecondsPerInput, "an input within the CPU budget"); }
  CpuBudget(const CpuBudget&) = delete;
  CpuBudget& operator=(const CpuBudget&) = delete;

 private:
  static double Now() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
  double start_;
};

// Made once per process under TMPDIR, mode 0700, and removed at exit: the
// replaying main returns from main, libFuzzer ends with exit().
class OwnFolder {
 public:
  OwnFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pomurino-fuzz-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "a private folder can be made");
    path_ = pattern;
  }
  ~OwnFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& PrivateFolder() {
  static const OwnFolder folder;
  return folder.path();
}

// The input as a file of the private folder.
inline std::filesystem::path WriteInput(const char* name, const std::uint8_t* data,
                                        std::size_t size) {
  const std::filesystem::path path = PrivateFolder() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace fuzz
