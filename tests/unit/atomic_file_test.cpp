#include "system/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace
}  // namespace pomurino
