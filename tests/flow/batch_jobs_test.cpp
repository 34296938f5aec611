// Pages made a few photos at a time are the pages made one at a time: the
// same files, the same messages, the same exit status, also when a photo in
// the middle of the run cannot be read.
#include <zlib.h>

#include <cctype>
#include <string_view>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"

namespace pomurino::testing {
namespace {

// The length of a field that may differ between two runs making the same
// PDF, starting at `at`, or 0: a date, the /ID, a stream's /Length, a
// cross-reference entry or its offset, an XMP time stamp. Written without
// std::regex, which GCC 12 warns about under the sanitizers.
std::size_t ChangingFieldAt(const std::string& text, std::size_t at) {
  const auto digits = [&text](std::size_t from, std::size_t most = std::string::npos) {
    std::size_t end = from;
    while (end < text.size() && end - from < most &&
           std::isdigit(static_cast<unsigned char>(text[end])))
      ++end;
    return end - from;
  };
  const auto spaces = [&text](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    return end - from;
  };
  const auto closed_by = [&text, at](std::size_t from, char close) -> std::size_t {
    const std::size_t end = text.find(close, from);
    return end == std::string::npos ? 0 : end + 1 - at;
  };
  const std::string_view rest = std::string_view(text).substr(at);
  if (rest.starts_with("(D:")) return closed_by(at + 3, ')');
  if (rest.starts_with("/ID")) {
    const std::size_t open = at + 3 + spaces(at + 3);
    if (open < text.size() && text[open] == '[') return closed_by(open + 1, ']');
  }
  if (rest.starts_with("/Length ")) {
    if (const std::size_t n = digits(at + 8)) return 8 + n;
  }
  if (digits(at, 10) == 10 && rest.size() >= 18 && rest[10] == ' ' && digits(at + 11, 5) == 5 &&
      rest[16] == ' ' && (rest[17] == 'n' || rest[17] == 'f'))
    return 18;
  if (rest.starts_with("startxref")) {
    const std::size_t gap = spaces(at + 9);
    if (const std::size_t n = gap ? digits(at + 9 + gap) : 0) return 9 + gap + n;
  }
  if (rest.size() > 11 && digits(at, 4) == 4 && rest[4] == '-' && digits(at + 5, 2) == 2 &&
      rest[7] == '-' && digits(at + 8, 2) == 2 && rest[10] == 'T') {
    std::size_t end = at + 11;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) ||
            std::string_view(":+Z-").find(text[end]) != std::string_view::npos))
      ++end;
    if (end > at + 11) return end - at;
  }
  return 0;
}

// A PDF with its compressed streams inflated, and its dates (the colour
// profile's too), the document's identity and the lengths and offsets that
// follow from them masked: they tell when it
// was written.
std::string WithoutDates(const std::string& pdf) {
  std::string plain;
  std::size_t at = 0;
  for (std::size_t start; (start = pdf.find("stream\n", at)) != std::string::npos;) {
    start += 7;
    const std::size_t end = pdf.find("endstream", start);
    if (end == std::string::npos) break;
    plain.append(pdf, at, start - at);
    std::string inflated(std::size_t{64} << 20, '\0');
    uLongf size = inflated.size();
    const auto* in = reinterpret_cast<const Bytef*>(pdf.data() + start);
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, in, end - start) == Z_OK) {
      plain.append(inflated, 0, size);
    } else {
      plain.append(pdf, start, end - start);
    }
    at = end;
  }
  plain.append(pdf, at);
  // The output intent's colour profile carries when it was made: the twelve
  // bytes before its signature.
  for (std::size_t icc = plain.find("acsp"); icc != std::string::npos && icc >= 12;
       icc = plain.find("acsp", icc + 4)) {
    plain.replace(icc - 12, 12, 12, '#');
  }
  std::string masked;
  masked.reserve(plain.size());
  for (std::size_t at = 0; at < plain.size();) {
    if (const std::size_t length = ChangingFieldAt(plain, at)) {
      masked += "(masked)";
      at += length;
    } else {
      masked += plain[at++];
    }
  }
  return masked;
}

// Every file a run left in `folder` and what it holds, a PDF's dates masked.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string bytes = ReadAll(entry.path());
    if (entry.path().extension() == ".pdf") bytes = WithoutDates(bytes);
    contents[entry.path().filename()] = std::move(bytes);
  }
  return contents;
}

// A photo of its own for each number: a gradient between two colours of
// its own, so that any mix-up of photos or of their blocks shows.
Bitmap PhotoNumber(int n, int width, int height) {
  Bitmap photo = Bitmap::Uninitialized(width, height).value();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      photo.set_pixel(x, y,
                      Rgb{static_cast<std::uint8_t>(n * 37 + x * 200 / width),
                          static_cast<std::uint8_t>(250 - n * 23 - y * 100 / height),
                          static_cast<std::uint8_t>((x + y + n * 11) % 256)});
    }
  }
  return photo;
}

class BatchJobsTest : public BatchTest {
 protected:
  // A folder of `count` JPEG photos of mixed proportions, one of them BMP.
  fs::path PhotoFolder(int count) {
    const fs::path folder = home_ / "photos";
    fs::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
      const Bitmap photo = PhotoNumber(n, n % 2 ? 360 : 240, n % 2 ? 240 : 330);
      const std::string name = "img" + std::to_string(n);
      if (n == 3) {
        EXPECT_TRUE(WriteBmpFile(photo, folder / (name + ".bmp")).ok());
      } else {
        EXPECT_TRUE(WriteJpegFile(photo, folder / (name + ".jpg"), 90, 1).ok());
      }
    }
    return folder;
  }

  struct Made {
    Outcome outcome;
    std::map<std::string, std::string> files;
  };
  // The run with `jobs` ("" for the default), into a fresh out/ holding
  // `protected_file` (when given) write-protected.
  Made Run(const std::string& arguments, const std::string& jobs,
           const std::string& protected_file = "") {
    fs::remove_all(home_ / "out");
    fs::create_directories(home_ / "out");
    if (!protected_file.empty()) {
      std::ofstream(home_ / "out" / protected_file) << "the user's own";
      fs::permissions(home_ / "out" / protected_file, fs::perms::owner_read);
    }
    Made made{Batch(arguments + (jobs.empty() ? "" : " --jobs " + jobs)), {}};
    made.files = Contents(home_ / "out");
    return made;
  }
  // The same status, messages and files (none more, none fewer).
  static void ExpectTheSame(const Made& many, const Made& one) {
    EXPECT_EQ(many.outcome.status, one.outcome.status);
    EXPECT_EQ(many.outcome.out, one.outcome.out);
    EXPECT_EQ(many.outcome.err, one.outcome.err);
    for (const auto& [name, bytes] : one.files) {
      const auto made = many.files.find(name);
      EXPECT_NE(made, many.files.end()) << name << " missing";
      if (made != many.files.end()) {
        EXPECT_TRUE(made->second == bytes) << name << " differs";
      }
    }
    EXPECT_EQ(many.files.size(), one.files.size());
  }
};

// Fourteen months from five photos, so that photos come round again (and
// are printed from the photos kept), each fit with pages saved and exported,
// by programs a few pages each, and printed into one PDF, by one program
// with the photos decoded ahead.
TEST_F(BatchJobsTest, AFolderRunIsTheSameForAnyNumberOfJobs) {
  PhotoFolder(5);
  // Fourteen months by one program; three years by programs a few pages
  // each.
  const std::pair<const char*, std::size_t> made_as[] = {
      {"--year 2027 --months 1-14 --save 'out/{month}.JPG' --export 'out/{month}.bmp'", 2 * 14},
      {"--year 2027 --months 1-14 --save 'out/{month}.JPG' --export 'out/{month}.bmp' "
       "--pdf out/year.pdf --paper A --dpi 100",
       2 * 14 + 1},
      {"--from 2027-01 --to 2029-12 --save 'out/{year}-{month}.JPG' "
       "--export 'out/{year}-{month}.bmp'",
       2 * 36},
      {"--from 2027-01 --to 2029-12 --save 'out/{year}-{month}.BMP'", 36},
  };
  for (const auto& [written, files] : made_as)
    for (const char* fit : {"stretch", "crop", "fit"}) {
      SCOPED_TRACE(fit);
      SCOPED_TRACE(written);
      const std::string arguments = std::string("--photos photos --fit ") + fit + " " + written;
      const Made one = Run(arguments, "1");
      ASSERT_EQ(one.outcome.status, 0) << one.outcome.err;
      ASSERT_EQ(one.files.size(), files);
      for (const char* jobs : {"", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        ExpectTheSame(Run(arguments, jobs), one);
      }
    }
}

// A photo cut short for month 5 of 14 photos: the same message and status,
// and no page written, whatever the photos being read beside it.
TEST_F(BatchJobsTest, ADamagedPhotoInTheMiddleEndsTheRunAsOneAtATime) {
  const fs::path folder = PhotoFolder(14);
  const std::string whole = ReadAll(folder / "img5.jpg");
  std::ofstream(folder / "img5.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
  // A later photo damaged too: only the first in order is told.
  std::ofstream(folder / "img9.jpg", std::ios::binary) << "not a JPEG";
  for (const char* fit : {"stretch", "crop"}) {
    SCOPED_TRACE(fit);
    const std::string arguments = std::string("--photos photos --fit ") + fit +
                                  " --year 2027 --months 1-14 --save 'out/{month}.JPG' "
                                  "--pdf out/year.pdf --paper B";
    const Made one = Run(arguments, "1");
    EXPECT_EQ(one.outcome.status, 1);
    EXPECT_NE(one.outcome.err.find("photos/img5.jpg: damaged or cut short\n"), std::string::npos)
        << one.outcome.err;
    EXPECT_TRUE(one.files.empty());
    for (const char* jobs : {"", "4", "14"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      ExpectTheSame(Run(arguments, jobs), one);
    }
  }
}

// A page that cannot be saved, among the first few pages, a later few or
// the last: the pages before it are written and named, and nothing after
// it, as one at a time.
TEST_F(BatchJobsTest, APageThatCannotBeSavedEndsTheRunAsOneAtATime) {
  PhotoFolder(14);
  const std::string arguments =
      "--photos photos --fit crop --from 2027-01 --to 2029-12 --save 'out/{year}-{month}.JPG' "
      "--export 'out/{year}-{month}.bmp'";
  const std::pair<const char*, std::size_t> failing[] = {
      {"2027-05", 4}, {"2028-11", 22}, {"2029-12", 35}};
  for (const auto& [month, pages_before] : failing) {
    SCOPED_TRACE(month);
    const std::string protected_file = std::string(month) + ".JPG";
    const Made one = Run(arguments, "1", protected_file);
    EXPECT_EQ(one.outcome.status, 1);
    EXPECT_NE(one.outcome.err.find(protected_file), std::string::npos) << one.outcome.err;
    const std::size_t before = 2 * pages_before + 1;
    EXPECT_EQ(one.files.size(), before) << "the pages before it and the protected file";
    for (const char* jobs : {"", "2", "4"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      ExpectTheSame(Run(arguments, jobs, protected_file), one);
    }
  }
}

TEST_F(BatchJobsTest, JobsTakesAPositiveNumber) {
  for (const char* jobs : {"0", "-2", "many", "257"}) {
    SCOPED_TRACE(jobs);
    const Outcome run = Batch(std::string("--year 2027 --month 1 --save out.JPG --jobs ") + jobs);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--jobs takes a number from 1 to 256"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pomurino::testing
