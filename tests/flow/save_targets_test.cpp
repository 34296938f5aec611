// What a save does to the file it is aimed at: the error code or the result,
// and the old file's bytes and mode afterwards.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>

#include "hosts/script/scripted_host.h"
#include "runtime/runtime.h"
#include "support/temporary_folder.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

// Runs a bitmap save, a JPEG save or a load for each row of a table, then checks the error code it
// raised and what is on the disk. A row's prepare function builds the target in a temporary folder
// and returns its path, CodeOf carries out the operation on that path through a Runtime, and the
// row's check function looks at the result. That order is fixed, since a check may lean on what
// its prepare left, as the pipe row does with an open descriptor. The mode and type helpers look
// at a link itself, so a replaced link can be told from a kept one.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// lstat gives a symbolic link's own mode, not that of the file it names. A path that cannot be
// looked up gives 0.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The mode is set by chmod after the write because the umask cuts the mode a file is created with.
// The stream is a temporary, closed at the end of its statement, so the bytes are written before
// the file turns read-only.
fs::path Existing(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
  return path;
}

enum class Operation { kSaveBitmap, kSaveJpeg, kLoad };

struct SaveTarget {
  const char* name;
  Operation operation;
  std::function<fs::path(const fs::path& folder)> prepare;  // gives the target
  int code;                                                 // 0: no error
  std::function<void(const fs::path& target, const fs::path& folder)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SaveTarget's namespace;
// without it a failing case prints the struct's raw bytes.
void PrintTo(const SaveTarget& target, std::ostream* out) {
  *out << target.name;
}

// symlink_status does not follow links, so a link to a good bitmap gives false. The Symlink row
// needs that to see that the link itself was replaced.
bool IsBitmapFile(const fs::path& path) {
  return fs::is_regular_file(fs::symlink_status(path)) && ReadAll(path).starts_with("BM");
}

const SaveTarget kTargets[] = {
    {"ReadOnlyFile", Operation::kSaveBitmap,
     [](const fs::path& f) { return Existing(f / "page.BMP", "last week's page", 0444); }, 57,
     [](const fs::path& target, const fs::path&) {
       EXPECT_EQ(ReadAll(target), "last week's page");
       EXPECT_EQ(ModeOf(target), 0444u);
     }},
    {"ReadOnlyFileAsJpeg", Operation::kSaveJpeg,
     [](const fs::path& f) { return Existing(f / "page.JPG", "last week's page", 0444); }, 57,
     [](const fs::path& target, const fs::path&) {
       EXPECT_EQ(ReadAll(target), "last week's page");
       EXPECT_EQ(ModeOf(target), 0444u);
     }},
    {"SetUserIdFile", Operation::kSaveBitmap,
     [](const fs::path& f) { return Existing(f / "page.BMP", "old", 04755); }, 0,
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(IsBitmapFile(target));
       EXPECT_EQ(ModeOf(target), 0755u) << "the bits without set-user-ID";
     }},
    {"Folder", Operation::kSaveBitmap,
     [](const fs::path& f) {
       fs::create_directory(f / "page.BMP");
       // The file inside shows whether the folder was emptied or made anew, which a look at the
       // folder alone would not.
       std::ofstream(f / "page.BMP" / "inside") << "kept";
       return f / "page.BMP";
     },
     57,
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(fs::is_directory(target));
       EXPECT_EQ(ReadAll(target / "inside"), "kept");
     }},
    {"Symlink", Operation::kSaveBitmap,
     [](const fs::path& f) {
       Existing(f / "pointed.BMP", "the file the link names", 0640);
       fs::create_symlink(f / "pointed.BMP", f / "page.BMP");
       return f / "page.BMP";
     },
     0,
     [](const fs::path& target, const fs::path& f) {
       EXPECT_TRUE(IsBitmapFile(target)) << "the link is replaced by the file";
       // The umask can be read only by setting it, so it is set to 0 and put straight back. With a
       // umask of 022 the expected mode is 0666 & ~022 = 0644, not the 0640 of the file behind the
       // link.
       const mode_t mask = ::umask(0);
       ::umask(mask);
       EXPECT_EQ(ModeOf(target), 0666u & ~mask)
           << "with the umask's bits, not those of a file someone else may own";
       EXPECT_EQ(ReadAll(f / "pointed.BMP"), "the file the link names");
       EXPECT_EQ(ModeOf(f / "pointed.BMP"), 0640u);
     }},
    // Targets that are no files: a pipe and a device take the page as it
    // comes, through a link too; a socket and a folder behind a link are
    // refused and stay.
    {"Fifo", Operation::kSaveBitmap,
     [](const fs::path& f) {
       ::mkfifo((f / "page.BMP").c_str(), 0600);
       // A reader, so that the writer does not wait; the pipe holds a page.
       ::open((f / "page.BMP").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       return f / "page.BMP";
     },
     0,
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target))) << "the pipe is not replaced";
       // The reader opened in prepare still holds its descriptor, and open takes the lowest free
       // number. If the first got 5 and 6 is free again here, reader is 6 and reader - 1 is the
       // first one; this relies on nothing else keeping a descriptor in between.
       const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       char start[2] = {};
       EXPECT_EQ(::read(reader - 1, start, 2), 2) << "the reader opened first has the page";
       EXPECT_EQ(std::string(start, 2), "BM");
       ::close(reader);
       ::close(reader - 1);
     }},
    {"FifoWithoutReader", Operation::kSaveBitmap,
     [](const fs::path& f) {
       ::mkfifo((f / "page.BMP").c_str(), 0600);
       // No reader is opened here, so a save that blocked on opening the pipe would hang the test.
       return f / "page.BMP";
     },
     57,
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target))) << "not waited for, not replaced";
     }},
    {"LinkToDevNull", Operation::kSaveJpeg,
     [](const fs::path& f) {
       fs::create_symlink("/dev/null", f / "page.JPG");
       return f / "page.JPG";
     },
     0,
     [](const fs::path& target, const fs::path&) {
       EXPECT_EQ(fs::read_symlink(target), "/dev/null") << "the link stays";
       EXPECT_TRUE(fs::is_character_file("/dev/null"));
     }},
    {"Socket", Operation::kSaveBitmap,
     [](const fs::path& f) {
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string name = (f / "page.BMP").string();
       name.copy(address.sun_path, sizeof address.sun_path - 1);
       // Closing a bound socket does not remove its file, which stays in the folder as the target.
       const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
       ::close(socket);
       return f / "page.BMP";
     },
     57,
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(fs::is_socket(fs::symlink_status(target)));
     }},
    {"LinkToFolder", Operation::kSaveJpeg,
     [](const fs::path& f) {
       fs::create_directory(f / "pages");
       fs::create_symlink(f / "pages", f / "page.JPG");
       return f / "page.JPG";
     },
     57,
     [](const fs::path& target, const fs::path& f) {
       EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target)));
       EXPECT_TRUE(fs::is_empty(f / "pages"));
     }},
    {"NameOf255Bytes", Operation::kSaveBitmap,
     [](const fs::path& f) { return Existing(f / (std::string(251, 'n') + ".BMP"), "old", 0644); },
     0,
     [](const fs::path& target, const fs::path&) {
       // The name is 251 + 4 = 255 bytes, the usual limit for one name on Linux, so a temporary
       // name made by lengthening it would be refused.
       EXPECT_TRUE(IsBitmapFile(target));
       EXPECT_EQ(ModeOf(target), 0644u);
     }},
    {"PathOverPathMax", Operation::kSaveBitmap,
     [](const fs::path& f) {
       // Each step adds a slash and 200 bytes, and the loop ends at the first path longer than
       // PATH_MAX. None of these folders is created; the length alone is under test.
       fs::path deep = f;
       while (deep.native().size() <= PATH_MAX) deep /= std::string(200, 'd');
       return deep / "page.BMP";
     },
     5, [](const fs::path&, const fs::path&) {}},
    {"LoadOverPathMax", Operation::kLoad,
     [](const fs::path& f) {
       fs::path deep = f;
       while (deep.native().size() <= PATH_MAX) deep /= std::string(200, 'd');
       return deep / "page.BMP";
     },
     5, [](const fs::path&, const fs::path&) {}},
};

class SaveTargetCase : public ::testing::TestWithParam<SaveTarget> {
 protected:
  // The error code the operation raises, 0 when it succeeds.
  int CodeOf(Operation operation, const fs::path& target) {
    host_.SetHomeFolder(folder_.path());
    host_.SetPrivateFolder(folder_ / "private");
    Runtime rt(host_);
    int code = 0;
    // The handler just records the code. A ProgramEnd that follows is swallowed below, so the
    // caller gets the recorded code, or 0 if the handler never ran.
    rt.SetErrorHandler([&] { code = rt.ErrorCode(); });
    try {
      Picture picture;
      rt.CreateBitmapObject(picture);
      if (operation == Operation::kLoad) {
        rt.LoadBitmapFile(picture, target.string());
        return code;
      }
      rt.AllocateBitmap(picture, 16, 8);
      if (operation == Operation::kSaveBitmap) {
        rt.SaveBitmapFile(picture, target.string());
      } else {
        // A JPEG is made in two steps, a bitmap in the private folder and its conversion to the
        // target. An error in either step shows up as the same recorded code.
        const std::string work = rt.PrivateFolder() + "/work07";
        rt.SaveBitmapFile(picture, work);
        rt.BMP2JPEG(work, target.string(), 75, 4);
      }
    } catch (const ProgramEnd&) {
    }
    return code;
  }

  TemporaryFolder folder_;
  ScriptedHost host_;
};

TEST_P(SaveTargetCase, GivesItsCodeAndLeavesTheOldFileAsItShould) {
  const SaveTarget& target = GetParam();
  const fs::path path = target.prepare(folder_.path());
  EXPECT_EQ(CodeOf(target.operation, path), target.code);
  target.check(path, folder_.path());
  // The iterator does not descend into subfolders; the targets lie directly in this folder, so a
  // temporary file made beside one is seen.
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pom"))
        << "no temporary file is left: " << entry.path();
  }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, SaveTargetCase, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pomurino::testing
