// A JPEG photo decoded ahead: given once, and only for the very file decoded,
// unchanged; anything else is left for the photo step to read itself.
#include "image/photo_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "image/jpeg_decoder.h"
#include "support/same_pixels.h"
#include "support/temporary_folder.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

const fs::path kPhoto = fs::path(POMURINO_TESTDATA) / "jpeg/made/photo.jpg";
const fs::path kSmallPhoto = fs::path(POMURINO_TESTDATA) / "jpeg/made/small.jpg";

TEST(PhotoDecodedAhead, GivesThePictureOnceForTheSameUnchangedFile) {
  const testing::TemporaryFolder temporary;
  const fs::path photo = temporary / "photo.jpg";
  fs::copy_file(kPhoto, photo);
  PhotoDecodedAhead ahead(photo);

  std::optional<Bitmap> taken = ahead.Take(photo);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(testing::SamePixels(*taken, ReadJpegFile(kPhoto).value()));
  EXPECT_FALSE(ahead.Take(photo)) << "given once";
}

TEST(PhotoDecodedAhead, LeavesEveryOtherFileToTheReader) {
  struct Case {
    const char* what;
    // Makes the photo decoded ahead (photo.jpg), and returns the file the
    // reader then asks for, after whatever happens in between.
    std::function<fs::path(const fs::path& folder, std::optional<PhotoDecodedAhead>& ahead)> setup;
  };
  const Case cases[] = {
      {"another file",
       [](const fs::path& folder, std::optional<PhotoDecodedAhead>& ahead) {
         fs::copy_file(kPhoto, folder / "photo.jpg");
         fs::copy_file(kPhoto, folder / "other.jpg");
         ahead.emplace(folder / "photo.jpg");
         return folder / "other.jpg";
       }},
      {"the file replaced after the decoding",
       [](const fs::path& folder, std::optional<PhotoDecodedAhead>& ahead) {
         fs::copy_file(kPhoto, folder / "photo.jpg");
         ahead.emplace(folder / "photo.jpg");
         (void)ahead->Take(folder / "elsewhere.jpg");  // waits for the decoding
         fs::copy_file(kSmallPhoto, folder / "photo.jpg", fs::copy_options::overwrite_existing);
         return folder / "photo.jpg";
       }},
      {"a file that is no JPEG",
       [](const fs::path& folder, std::optional<PhotoDecodedAhead>& ahead) {
         std::ofstream(folder / "photo.jpg") << "not a photo at all";
         ahead.emplace(folder / "photo.jpg");
         return folder / "photo.jpg";
       }},
      {"no file",
       [](const fs::path& folder, std::optional<PhotoDecodedAhead>& ahead) {
         ahead.emplace(folder / "photo.jpg");
         return folder / "photo.jpg";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::TemporaryFolder temporary;
    std::optional<PhotoDecodedAhead> ahead;
    const fs::path asked = c.setup(temporary.path(), ahead);
    EXPECT_FALSE(ahead->Take(asked));
  }
}

}  // namespace
}  // namespace pomurino
