// Photos of the hostile class, made here: files claiming the largest picture
// whose padding (comment segments, a spare chunk, metadata, a free box, bytes
// after a bitmap's end) would buy pixels if the whole file counted; PNG files
// whose text and profile chunks inflate to gigabytes; files cut short; and an
// honest 50-megapixel photo. Each is refused with its reason, or makes its
// page, within what any one photo may cost a desktop user: the batch's CPU
// time and peak memory as the kernel counts them for the child (wait4; the
// peak holds what the test itself had resident when it forked, some 70 MB). The
// bounds are a fault's, not a speed goal's: the class cost several seconds
// and gigabytes; bench/hostile prints the figures.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "flow/batch_fixture.h"
#include "image/bitmap.h"
#include "image/jpeg_encoder.h"
#include "support/hostile_files.h"
#include "support/photo_files.h"

namespace pomurino::testing {
namespace {

constexpr double kMostCpuSeconds = 2.0;
constexpr long kMostPeakKilobytes = 300 * 1024;

// Each reason in the batch's English and as the window says it.
struct Reason {
  const char* batch;
  const char* window;
};
constexpr Reason kTooLarge{"too large to read", "大きすぎて読めません（最大 16384 × 16384）"};
constexpr Reason kDamaged{"damaged or cut short", "壊れているか途中で切れていて読めません"};

struct Measured {
  int status = -1;
  std::string err;  // the batch's standard error, or the window's last message
  double cpu_seconds = 0;
  long peak_kilobytes = 0;
};

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The memory this process holds now. A child forked from it starts with about
// the same, and its peak counts it: for a child that goes on in this process's
// image that is the tests' memory, not the program's, and under the
// sanitizers it is hundreds of megabytes. (A child that execs keeps the larger
// of that and its new program's own peak, an upper bound left as it is.)
long ResidentKilobytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The child's end, what it cost beyond the `inherited` memory it was forked
// with, and what it left in `output`.
Measured Waited(pid_t child, long inherited, const fs::path& output) {
  Measured measured;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return measured;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.err = ReadAll(output);
  measured.cpu_seconds = CpuSeconds(usage);
  measured.peak_kilobytes = usage.ru_maxrss - inherited;
  return measured;
}

std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string LittleEndian32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
  std::string chunk = BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data;
  const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data() + 4);
  return chunk + BigEndian32(static_cast<std::uint32_t>(
                     crc32(0, bytes, static_cast<uInt>(data.size() + 4))));
}

std::string Deflated(std::size_t zeros) {
  const std::string plain(zeros, '\0');
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 9);
  out.resize(size);
  return out;
}

// An 8-bit RGB PNG of width x height black pixels, its rows deflated as
// tightly as zlib can (about a thousand to one), and `padding` bytes of a
// spare chunk: a picture of real data that the padding would make pass.
std::string FlatPng(std::uint32_t width, std::uint32_t height, std::size_t padding) {
  std::string header = BigEndian32(width) + BigEndian32(height);
  header += std::string{8, 2, 0, 0, 0};
  z_stream stream{};
  deflateInit(&stream, 9);
  const std::string row(1 + std::size_t{width} * 3, '\0');
  std::string idat;
  char out[1 << 16];
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) +
         PngChunk("prVt", std::string(padding, 'p')) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

// `chunks` put after a PNG's header chunk, where libpng reads them before the
// picture.
std::string PngWith(const std::string& png, const std::string& chunks) {
  constexpr std::size_t kAfterHeader = 8 + 25;
  return png.substr(0, kAfterHeader) + chunks + png.substr(kAfterHeader);
}

// A RIFF chunk appended to a WebP file, its RIFF size mended.
std::string WebpWith(std::string webp, const std::string& type, const std::string& data) {
  webp += type + LittleEndian32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2 != 0) webp += '\0';
  webp.replace(4, 4, LittleEndian32(static_cast<std::uint32_t>(webp.size() - 8)));
  return webp;
}

// JPEG comment segments, as many as fill `bytes`, after the start of image.
std::string JpegPadded(const std::string& jpeg, std::size_t bytes) {
  std::string padding;
  while (padding.size() < bytes) {
    padding += "\xFF\xFE\xFF\xFF";
    padding += std::string(0xFFFD, 'c');
  }
  return jpeg.substr(0, 2) + padding + jpeg.substr(2);
}

constexpr std::size_t kPadding = std::size_t{1200} << 10;

class HostileBudgetTest : public BatchTest {
 public:
  const fs::path& folder() const { return folder_; }
  std::unique_ptr<ScriptedSession> Session() const { return FreshSession(); }

 protected:
  fs::path At(const std::string& name) { return home_ / name; }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(At(name), std::ios::binary) << bytes;
  }

  // `head`, then `hole` bytes of zeros the file system stores as a hole,
  // then `tail`: a file of hundreds of megabytes that costs the test nothing.
  void WriteWithHole(const std::string& name, const std::string& head, std::size_t hole,
                     const std::string& tail) {
    Write(name, head);
    const int file = ::open(At(name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
              static_cast<ssize_t>(tail.size()));
    ::close(file);
  }

  // The batch making the page of `photo`, measured.
  Measured PageOf(const std::string& photo, const std::string& fit) {
    const fs::path err = folder_ / "stderr";
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(home_.c_str()) != 0) std::_Exit(126);
      ::unsetenv("LANGUAGE");
      ::unsetenv("LANG");
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(to, STDERR_FILENO);
      ::execl(POMURINO_BATCH, POMURINO_BATCH, "--photo", photo.c_str(), "--fit", fit.c_str(),
              "--year", "2027", "--month", "1", "--save", "page.JPG", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    return Waited(child, 0, err);
  }
};

// The window's photo command reading `photo`, in a child of its own, measured
// as the batch is: the message it shows, or nothing when the photo made the
// page.
Measured MeasuredWindow(const HostileBudgetTest& test, const fs::path& photo);

TEST_F(HostileBudgetTest, EachFileOfTheClassStaysWithinTheBudgetWithItsReason) {
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 64), At("small.png")));
  ASSERT_TRUE(testutil::WritePng(Bitmap::Filled(64, 64, kWhite).value(), At("flat.png")));
  ASSERT_TRUE(testutil::EncodeLosslessWebp(At("flat.png"), At("flat.webp")));
  ASSERT_TRUE(testutil::EncodeWebp(At("small.png"), At("small.webp")));
  ASSERT_TRUE(testutil::EncodeHeic(At("small.png"), At("small.heic")));
  const std::string png = ReadAll(At("small.png"));
  const std::string heic = ReadAll(At("small.heic"));

  // 50 megapixels of noise, as large as such a photo honestly is; made by a
  // child, since the kernel counts the memory a process had before it made
  // the batch as the batch's own.
  if (const pid_t maker = ::fork(); maker == 0) {
    Bitmap noise = Bitmap::Uninitialized(8192, 6144).value();
    std::uint32_t state = 1;
    for (int y = 0; y < noise.height(); ++y) {
      std::uint8_t* row = noise.row(y);
      for (std::size_t x = 0; x < noise.row_bytes(); ++x) {
        state = state * 1664525 + 1013904223;
        row[x] = static_cast<std::uint8_t>(state >> 24);
      }
    }
    std::_Exit(WriteJpegFile(noise, At("honest-50mp.jpg"), 85, 1).ok() ? 0 : 1);
  } else {
    int status = 0;
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto honest_size = static_cast<std::size_t>(fs::file_size(At("honest-50mp.jpg")));
  const auto honest_start = [&](std::size_t bytes) {
    std::string start(bytes, '\0');
    std::ifstream(At("honest-50mp.jpg"), std::ios::binary)
        .read(start.data(), static_cast<std::streamsize>(bytes));
    return start;
  };

  std::string bmp_padded;
  {
    const std::vector<std::uint8_t> rle = hostile_detail::Rle8EndingAtOnce(16384, 16384);
    bmp_padded.assign(rle.begin(), rle.end());
    bmp_padded.replace(34, 4, LittleEndian32(0));  // biSizeImage: the rest of the file
    bmp_padded += std::string(kPadding, '\0');
    bmp_padded.replace(2, 4, LittleEndian32(static_cast<std::uint32_t>(bmp_padded.size())));
  }
  const std::vector<std::uint8_t> arithmetic = hostile_detail::SequentialArithmetic(16384, 16384);

  std::string text_chunks;
  const std::string inflating = Deflated(std::size_t{1} << 20);
  for (int i = 0; i < 3000; ++i) {
    text_chunks += PngChunk("zTXt", "Comment" + std::string(1, '\0') + '\0' + inflating);
  }
  const std::string profile =
      PngChunk("iCCP", "ICC" + std::string(1, '\0') + '\0' + Deflated(std::size_t{256} << 20));

  struct Case {
    const char* name;
    std::string bytes;
    const Reason* reason;  // nullptr: the page is made
  };
  std::vector<Case> cases = {
      {"padded-16384.jpg", JpegPadded(std::string(arithmetic.begin(), arithmetic.end()), kPadding),
       &kTooLarge},
      {"padded-16384.png",
       PngWith(testutil::PngClaiming(png, 16384, 16384),
               PngChunk("prVt", std::string(kPadding, 'p'))),
       &kTooLarge},
      {"text-padded-16384.png",
       PngWith(testutil::PngClaiming(png, 16384, 16384),
               PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(kPadding, 't'))),
       &kTooLarge},
      {"padded-16384.webp",
       WebpWith(testutil::WebpLosslessClaiming(ReadAll(At("flat.webp")), 16384, 16384), "XMP ",
                std::string(kPadding, 'x')),
       &kTooLarge},
      {"padded-16384.heic",
       testutil::HeifClaiming(heic, 16384, 16384) +
           BigEndian32(static_cast<std::uint32_t>(kPadding + 8)) + "free" +
           std::string(kPadding, '\0'),
       &kTooLarge},
      {"padded-12000.png",
       PngWith(testutil::PngClaiming(png, 12000, 12000),
               PngChunk("prVt", std::string(kPadding, 'p'))),
       &kTooLarge},
      {"padded-12000.heic",
       testutil::HeifClaiming(heic, 12000, 12000) +
           BigEndian32(static_cast<std::uint32_t>(kPadding + 8)) + "free" +
           std::string(kPadding, '\0'),
       &kTooLarge},
      {"flat-padded-16384.png", FlatPng(16384, 16384, kPadding), &kTooLarge},
      {"padded-16384.bmp", bmp_padded, &kTooLarge},
      {"text-bomb.png", PngWith(png, text_chunks), nullptr},
      {"profile-bomb.png", PngWith(png, profile), nullptr},
      {"metadata.webp", WebpWith(ReadAll(At("small.webp")), "XMP ", std::string(kPadding, 'x')),
       nullptr},
      {"honest-50mp.jpg", {}, nullptr},
      {"honest-50mp-cut.jpg", honest_start(25000), &kDamaged},
      {"honest-50mp-half.jpg", honest_start(honest_size / 2), &kDamaged},
      {"padded-16384-cut.heic",
       testutil::HeifClaiming(heic, 16384, 16384).substr(0, heic.size() - 40), &kDamaged},
  };
  // Padding of 400 MB, which a reader that takes the whole file into memory
  // pays for in full: a spare PNG chunk before the picture, a WebP chunk and
  // a HEIC free box after it. Each makes its page.
  constexpr std::size_t kHole = std::size_t{400} << 20;
  {
    constexpr std::size_t kAfterHeader = 8 + 25;
    WriteWithHole("padded-400mb.png", png.substr(0, kAfterHeader) + BigEndian32(kHole) + "prVt",
                  kHole, "CRC!" + png.substr(kAfterHeader));
    std::string webp = ReadAll(At("small.webp"));
    webp.replace(4, 4, LittleEndian32(static_cast<std::uint32_t>(webp.size() + 8 + kHole - 8)));
    WriteWithHole("padded-400mb.webp", webp + "junk" + LittleEndian32(kHole), kHole - 1,
                  std::string(1, '\0'));
    WriteWithHole("padded-400mb.heic", heic + BigEndian32(kHole + 8) + "free", kHole - 1,
                  std::string(1, '\0'));
    // The media data box, the file's last, grown by bytes no item names.
    const std::size_t media = heic.rfind("mdat") - 4;
    ASSERT_EQ(media + (std::uint32_t{static_cast<std::uint8_t>(heic[media])} << 24 |
                       std::uint32_t{static_cast<std::uint8_t>(heic[media + 1])} << 16 |
                       std::uint32_t{static_cast<std::uint8_t>(heic[media + 2])} << 8 |
                       std::uint32_t{static_cast<std::uint8_t>(heic[media + 3])}),
              heic.size());
    std::string grown = heic;
    grown.replace(media, 4, BigEndian32(static_cast<std::uint32_t>(heic.size() - media + kHole)));
    WriteWithHole("padded-mdat-400mb.heic", grown, kHole - 1, std::string(1, '\0'));
  }
  for (const char* name :
       {"padded-400mb.png", "padded-400mb.webp", "padded-400mb.heic", "padded-mdat-400mb.heic"}) {
    cases.push_back({name, {}, nullptr});
  }
  for (const Case& c : cases) {
    if (!c.bytes.empty()) Write(c.name, c.bytes);
    const auto within_budget = [&](const Measured& run, const char* where) {
      EXPECT_LE(run.cpu_seconds, kMostCpuSeconds);
      EXPECT_LE(run.peak_kilobytes, kMostPeakKilobytes);
      std::printf("%-24s %-14s %5.2f s %5ld MB\n", c.name, where, run.cpu_seconds,
                  run.peak_kilobytes >> 10);
    };
    for (const char* fit : {"stretch", "crop"}) {
      SCOPED_TRACE(std::string(c.name) + " --fit " + fit);
      const Measured run = PageOf(c.name, fit);
      if (c.reason) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(std::string(c.name) + ": " + c.reason->batch), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(At("page.JPG")));
      } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(At("page.JPG")));
      }
      within_budget(run, (std::string("batch ") + fit).c_str());
      fs::remove(At("page.JPG"));
    }
    {
      SCOPED_TRACE(std::string(c.name) + " in the window");
      const Measured run = MeasuredWindow(*this, At(c.name));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, c.reason ? At(c.name).string() + "\n" + c.reason->window : "");
      within_budget(run, "window");
    }
    fs::remove(At(c.name));
  }
}

Measured MeasuredWindow(const HostileBudgetTest& test, const fs::path& photo) {
  const fs::path message = test.folder() / "message";
  fs::remove(message);
  const long inherited = ResidentKilobytes();
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<ScriptedSession> session = test.Session();
    ScriptedHost& host = session->host();
    session->Press(MenuEntry::kLoadPhoto);
    host.Answer(DialogReply::Text(photo.string()));
    host.Answer(DialogReply::Button(MessageAnswer::kOk));
    host.Then([&] {
      for (const DialogRecord& d : host.dialogs()) {
        if (d.kind == DialogRecord::Kind::kMessageBox) std::ofstream(message) << d.text;
      }
    });
    session->Run();
    std::_Exit(0);
  }
  return Waited(child, inherited, message);
}

}  // namespace
}  // namespace pomurino::testing
