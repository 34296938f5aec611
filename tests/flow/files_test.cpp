// Loading photos, saving and loading calendar pages through the menu, with
// files in a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "flow/program_fixture.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "support/other_user.h"
#include "support/photo_files.h"
#include "support/same_pixels.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = POMURINO_TESTDATA;
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 160, 0};

// A picture whose left half is `left` and right half `right`.
Bitmap TwoColourPicture(int width, int height, Rgb left, Rgb right) {
  // The right half takes the odd column: a picture 3 wide gets 1 column of `left` and width -
  // width / 2 = 2 of `right`, so the two boxes cover the whole width.
  Bitmap picture = Bitmap::Filled(width, height, left).value();
  picture.fill_box({width / 2, 0, width - width / 2, height}, right, DrawMode::kCopy);
  return picture;
}

// A file that is missing or cannot be opened gives an empty string, not a failure, so a caller
// that needs the file has to check its size or contents.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes, lowest first. The step through unsigned char matters: where char is signed, a
// byte such as 0xFF would widen to 0xFFFFFFFF and swamp the higher bytes. `at + 3` must lie inside
// the string, as nothing here checks it.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// LoadPhoto, LoadPage, Save and MakeCalendar queue a menu press and then the answers in the order
// the program asks for them; nothing happens until Run() plays the script. An assertion about a
// moment in the middle therefore goes into host_.Then, and one about the end comes after Run().
class FilesTest : public ProgramFlow {
 protected:
  // Unlike the helpers below, this acts at once, so the file is on the disk before the script
  // starts. It uses EXPECT because the fatal ASSERT macros cannot stand in a function that returns
  // a value.
  fs::path WriteBmp(const std::string& name, const Bitmap& picture) {
    const fs::path path = home_ / name;
    EXPECT_TRUE(WriteBmpFile(picture, path).ok());
    return path;
  }
  void LoadPhoto(const fs::path& path) {
    PressEntry(MenuEntry::kLoadPhoto);
    host_.Answer(DialogReply::Text(path.string()));
  }
  void LoadPage(const fs::path& path) {
    PressEntry(MenuEntry::kLoadCalendar);
    host_.Answer(DialogReply::Text(path.string()));
  }
  // Queues two answers, the format and then the name. When the name gains an extension and that
  // file exists, the program asks one question more, and the test has to queue that answer right
  // after this call.
  void Save(const std::string& format, const fs::path& path) {
    PressEntry(MenuEntry::kSaveCalendar);
    host_.Answer(DialogReply::Text(format));
    host_.Answer(DialogReply::Text(path.string()));
  }
  void MakeCalendar(const std::string& year, const std::string& month) {
    PressEntry(MenuEntry::kMakeCalendar);
    host_.Answer(DialogReply::Text(year));
    host_.Answer(DialogReply::Text(month));
  }
  // Refers to the live page, which later steps draw over. A test that wants to compare with an
  // earlier moment has to copy the pixels, inside host_.Then.
  const Bitmap& Page() { return *state().pageImage.image; }
  fs::path WorkPath() { return fs::path(WorkFile()); }
  // The last match wins, because the loop runs on to the end; null means that no dialog had the
  // title. The pointer leads to the host's own record, so take it after Run(), when no more
  // dialogs are added.
  const DialogRecord* LastDialog(const std::string& title) {
    const DialogRecord* found = nullptr;
    for (const DialogRecord& d : host_.dialogs()) {
      if (d.title == title) found = &d;
    }
    return found;
  }
};

// --- Photo loading -----------------------------------------------------------------

TEST_F(FilesTest, PhotoFillsItsFrameExactlyAndLeavesTheCalendarAlone) {
  MakeCalendar("2004", "1");
  std::optional<Bitmap> calendar_half;
  // Runs between the calendar and the photo, and keeps rows 480 to 959 of the page as rows 0 to
  // 479 of the copy. It is the proof that loading the photo touches nothing below the middle.
  host_.Then([&] {
    calendar_half = Bitmap::Filled(640, 480, kWhite).value();
    calendar_half->copy_block(Page(), {0, 480, 640, 480}, {0, 0});
  });
  LoadPhoto(WriteBmp("photo.bmp", TwoColourPicture(400, 300, kRed, kGreen)));
  ASSERT_EQ(Run(), 0);

  const Bitmap& page = Page();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // The frame is 580 x 420 at (30, 30), and the photo is stretched to it without keeping its
      // shape: 400 x 300 grows by 1.45 across and 1.4 down. The colour change at source column 200
      // lands at 200 * 1.45 = 290 inside the frame, which is page column 320.
      const bool inside = x >= 30 && x < 610 && y >= 30 && y < 450;
      const Rgb expected = !inside ? kWhite : x < 30 + 290 ? kRed : kGreen;
      ASSERT_EQ(page.pixel(x, y), expected) << x << "," << y;
    }
  }
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(page.pixel(x, 480 + y), calendar_half->pixel(x, y));
  }
  // The preview shows the frame at 0.4: red on the left, white margin around.
  EXPECT_EQ(WindowPixel(290, 30), kWhite);
  // The preview starts at window (290, 30). This point is 20 / 0.4 = 50 page pixels in from both
  // edges, inside the red half; the next is page (575, 425), still inside the frame and in the
  // green half.
  EXPECT_EQ(WindowPixel(290 + 20, 30 + 20), kRed);
  EXPECT_EQ(WindowPixel(290 + 230, 30 + 170), kGreen);

  // Dialogs 0 and 1 are the year and month questions of MakeCalendar, so the photo's file dialog
  // is the third.
  const DialogRecord& dialog = host_.dialogs().at(2);
  EXPECT_EQ(dialog.title, "写真を呼び出す");
  EXPECT_EQ(dialog.kind, DialogRecord::Kind::kOpenFile);
  EXPECT_EQ(dialog.file.start_folder, home_) << "C:\\ is the home folder";
  EXPECT_EQ(dialog.file.file_name, "*.JPG");
  EXPECT_TRUE(dialog.file.allow_missing_file);
  ASSERT_EQ(dialog.file.file_types.size(), 3u);
  EXPECT_EQ(dialog.file.file_types[0].label, "ｼﾞｪｲﾍﾟｸﾞ(*.JPG)");
  EXPECT_EQ(dialog.file.file_types[0].patterns, std::vector<std::string>{"*.JPG"});
  EXPECT_EQ(dialog.file.file_types[1].label, "ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)");
  EXPECT_EQ(dialog.file.file_types[1].patterns, std::vector<std::string>{"*.BMP"});
  EXPECT_EQ(dialog.file.file_types[2].patterns,
            (std::vector<std::string>{"*.JPG", "*.JPEG", "*.JPE", "*.BMP", "*.PNG", "*.WEBP",
                                      "*.HEIC", "*.HEIF"}))
      << "every kind the program reads";
  // Both pictures are working copies for the load and must have been given up by the time it is
  // over.
  for (Picture* p : {&state().photoFrame, &state().photoImage}) EXPECT_FALSE(p->image);
}

TEST_F(FilesTest, SecondSmallerPhotoLeavesNoTraceOfTheFirst) {
  LoadPhoto(WriteBmp("big.bmp", TwoColourPicture(800, 600, kRed, kRed)));
  LoadPhoto(WriteBmp("small.bmp", TwoColourPicture(3, 2, kGreen, kGreen)));
  PressEntry(MenuEntry::kLoadPhoto);
  host_.Answer(DialogReply::Cancel());  // and a cancel changes nothing
  ASSERT_EQ(Run(), 0);
  // The first photo is shrunk into the frame and the 3 x 2 one is enlarged to it, so anything kept
  // at the size of the first would show as red here. The cancelled third load must leave the green
  // as it is.
  for (int y = 30; y < 450; ++y) {
    for (int x = 30; x < 610; ++x) ASSERT_EQ(Page().pixel(x, y), kGreen) << x << "," << y;
  }
}

TEST_F(FilesTest, JpegPhotoGoesThroughTheWorkFileWhichTheExitDeletes) {
  const fs::path photo = home_ / "flower.JPG";
  fs::copy_file(kTestData / "jpeg/made/photo.jpg", photo);
  LoadPhoto(photo);
  // Looked at in the middle of the script, because the exit entry pressed next deletes the work
  // file.
  host_.Then([&] {
    auto work = ReadBmpFile(WorkPath());
    ASSERT_TRUE(work.ok()) << "the work file holds the photo as a bitmap";
    EXPECT_EQ(work.value().width(), 480);
    EXPECT_EQ(work.value().height(), 360);
  });
  PressEntry(MenuEntry::kExit);
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(WorkPath()));
  EXPECT_EQ(host_.dialogs().size(), 1u) << "no message at the exit";
  // Samples 42 rows of 58 points, 2436 in all. The photo's exact colours are not the matter here,
  // just that a good part of the frame is no longer white.
  int coloured = 0;
  for (int y = 30; y < 450; y += 10) {
    for (int x = 30; x < 610; x += 10) coloured += !(Page().pixel(x, y) == kWhite);
  }
  EXPECT_GT(coloured, 100);
}

// --- Files that cannot be read -------------------------------------------------------

// The preview area of the window (the menu beside it shows the pointer).
bool SamePreview(const Bitmap& a, const Bitmap& b) {
  // The preview is the 640 x 960 page at 0.4, so 256 x 384 pixels: columns 290 to 545 and rows 30
  // to 413 of the window.
  for (int y = 30; y < 414; ++y) {
    for (int x = 290; x < 546; ++x) {
      if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    }
  }
  return true;
}

// Every kind of file a person may choose that is no readable picture, for the
// photo and for the page: the message names the file and the reason, and the
// page, the preview and the work file stay as the photo and calendar made
// before left them; the menu goes on.
TEST_F(FilesTest, UnreadableFilesAreNamedAndChangeNothing) {
  const std::string kMissing = "見つかりません";
  const std::string kNotAPicture = "読める種類（JPEG、BMP、PNG、WebP、HEIC）の写真ではありません";
  const std::string kTooLarge = "大きすぎて読めません（最大 16384 × 16384）";
  const std::string kDamaged = "壊れているか途中で切れていて読めません";
  const std::string kUnsupported = "このプログラムでは読めない種類の写真です";
  const fs::path fixtures = POMURINO_TEST_FIXTURES;
  const std::string flower = ReadAll(kTestData / "jpeg/made/photo.jpg");
  // whole.BMP is more than the source of the truncated bitmaps: it stays in the home folder and is
  // the good page loaded at the end.
  const std::string bitmap = ReadAll(WriteBmp("whole.BMP", TwoColourPicture(40, 30, kRed, kGreen)));
  ASSERT_TRUE(testutil::WritePng(TwoColourPicture(40, 30, kRed, kGreen), home_ / "whole.png"));
  ASSERT_TRUE(testutil::EncodeWebp(home_ / "whole.png", home_ / "whole.webp"));
  ASSERT_TRUE(testutil::EncodeHeic(home_ / "whole.png", home_ / "whole.heic"));
  const std::string png = ReadAll(home_ / "whole.png"), webp = ReadAll(home_ / "whole.webp"),
                    heic = ReadAll(home_ / "whole.heic");
  // The stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the path is returned.
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / name, std::ios::binary) << bytes;
    return home_ / name;
  };
  struct Case {
    const char* why;
    fs::path path;
    std::string reason;
  };
  // The folder and the pipe carry names that look like pictures. Opening a pipe for reading
  // normally waits for a writer, and none comes here, so a program that simply opened it would
  // hang instead of giving a message.
  fs::create_directory(home_ / "album.BMP");
  ::mkfifo((home_ / "pipe.JPG").c_str(), 0644);
  // The files are written while this array is built, before the script runs. What the content
  // starts with decides the reason, not the name: an empty file is no picture, but "BM" alone is a
  // damaged bitmap, and half a PNG is a damaged PNG even when it is called .JPG.
  const Case cases[] = {
      {"a mistyped JPEG name", home_ / "missing.JPG", kMissing},
      {"a mistyped bitmap name", home_ / "missing.BMP", kMissing},
      {"a text file", file("notes.txt", "shopping: milk, eggs\n"), kNotAPicture},
      {"a text file named as a JPEG", file("notes.JPG", "shopping: milk, eggs\n"), kNotAPicture},
      {"a GIF file", file("photo.gif", "GIF89a\x01\x00\x01\x00\x80\x00\x00"), kNotAPicture},
      {"a truncated PNG", file("cut.png", png.substr(0, png.size() / 2)), kDamaged},
      {"a truncated PNG named as a JPEG", file("cut-png.JPG", png.substr(0, png.size() / 2)),
       kDamaged},
      {"a truncated WebP", file("cut.webp", webp.substr(0, webp.size() / 2)), kDamaged},
      {"a truncated HEIC", file("cut.HEIC", heic.substr(0, heic.size() / 2)), kDamaged},
      {"a HEIC claiming 16384 x 16384",
       file("huge.heic", testutil::HeifClaiming(heic, 16384, 16384)), kTooLarge},
      {"a 12-bit JPEG", file("deep.JPG", ReadAll(kTestData / "jpeg/libjpeg-turbo/monkey12.jpg")),
       kUnsupported},
      {"a 12-bit JPEG named .jpeg",
       file("deep.jpeg", ReadAll(kTestData / "jpeg/libjpeg-turbo/monkey12.jpg")), kUnsupported},
      {"an empty JPEG name", file("empty.JPG", ""), kNotAPicture},
      {"a folder", home_ / "album.BMP", kNotAPicture},
      {"a pipe", home_ / "pipe.JPG", kNotAPicture},
      {"a truncated JPEG", file("cut.JPG", flower.substr(0, flower.size() / 2)), kDamaged},
      {"a JPEG that is only its start marker", file("start.jpg", "\xFF\xD8\xFF\xDB no JPEG"),
       kDamaged},
      {"a truncated bitmap", file("cut.BMP", bitmap.substr(0, bitmap.size() / 2)), kDamaged},
      {"a bitmap with only its signature", file("sig.BMP", "BM"), kDamaged},
      {"a bitmap over the pixel limit", fixtures / "malformed/too-large-65535x65535.bmp",
       kTooLarge},
  };

  // A page with a photo and a calendar, and the work file of that photo.
  fs::copy_file(kTestData / "jpeg/made/small.jpg", home_ / "good.JPG");
  LoadPhoto(home_ / "good.JPG");
  MakeCalendar("2004", "1");
  std::optional<Bitmap> page, window;
  std::string work_file;
  // Taken once the photo and the calendar are done; the checks of all later attempts compare with
  // these three copies.
  host_.Then([&] {
    page = Page().Clone().value();
    window = host_.window().Clone().value();
    work_file = ReadAll(WorkPath());
  });
  std::size_t dialogs_before = 0;
  // Has to be counted inside the script, since no dialog has been shown while the test is still
  // queueing. At this point it is 3: the photo's file dialog and the two calendar questions.
  host_.Then([&] { dialogs_before = host_.dialogs().size(); });
  for (const Case& c : cases) {
    // Both commands get the same 20 files, which makes 40 failed attempts in one run of the
    // program. Anything that one of them spoils shows up in the checks that follow it.
    for (const MenuEntry command : {MenuEntry::kLoadPhoto, MenuEntry::kLoadCalendar}) {
      PressEntry(command);
      host_.Answer(DialogReply::Text(c.path.string()));
      host_.Answer(DialogReply::Button(MessageAnswer::kOk));
      // `command` is captured by value because the loop variable is gone when Run() calls this.
      // `c` may stay a reference: it names an element of `cases`, which lives until the test ends.
      host_.Then([&, command] {
        SCOPED_TRACE(std::string(c.why) +
                     (command == MenuEntry::kLoadPhoto ? " as a photo" : " as a page"));
        // An attempt adds exactly two records, so the count goes from 3 to 5, then to 7 and so on.
        // A missing message or an extra one stops the checks of this attempt here.
        ASSERT_EQ(host_.dialogs().size(), dialogs_before + 2) << "the file dialog and the message";
        const DialogRecord& message = host_.dialogs().back();
        dialogs_before = host_.dialogs().size();
        EXPECT_EQ(message.kind, DialogRecord::Kind::kMessageBox);
        EXPECT_EQ(message.title, "ポムリノ");
        EXPECT_EQ(message.text, c.path.string() + "\n" + c.reason);
        EXPECT_EQ(message.icon, MessageIcon::kStop);
        EXPECT_EQ(message.buttons, MessageButtons::kOk);
        EXPECT_TRUE(SamePixels(Page(), *page)) << "the page is as it was";
        EXPECT_TRUE(SamePreview(host_.window(), *window)) << "the preview is as it was";
        // A JPEG that loads well replaces the work file with its own bitmap, so a load that fails
        // must have stopped before it wrote there.
        EXPECT_EQ(ReadAll(WorkPath()), work_file) << "the work file is as it was";
        // The first two belong to loading a photo and the last two to loading a page; a load that
        // gives up halfway has to release them as well.
        for (Picture* p : {&state().photoFrame, &state().photoImage, &state().loadedPage,
                           &state().loadedImage}) {
          EXPECT_FALSE(p->image) << "no picture is left held";
        }
      });
    }
  }
  // The menu goes on: a good page still loads.
  LoadPage(home_ / "whole.BMP");
  PressEntry(MenuEntry::kExit);
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(host_.fatal_reports().empty());
  // The 40 x 30 picture is stretched over the whole page, 16 times across and 32 times down, so
  // (600, 900) comes from source pixel (37, 28) in the green half. The point lies below the photo
  // area, where a photo load alone would not have changed it.
  EXPECT_EQ(Page().pixel(600, 900), kGreen) << "the last page loaded";
  EXPECT_FALSE(fs::exists(WorkPath())) << "the exit through the menu";
}

// --- Saving --------------------------------------------------------------------------

TEST_F(FilesTest, SavedBitmapHasTheFileLayoutAndThePageScaled) {
  LoadPhoto(WriteBmp("photo.bmp", TwoColourPicture(400, 300, kRed, kGreen)));
  MakeCalendar("2004", "1");
  Save("1", home_ / "calendar");
  ASSERT_EQ(Run(), 0);
  const std::string bytes = ReadAll(home_ / "calendar.BMP");
  // 54 bytes of headers and 768 rows of 512 * 3 = 1536 bytes. A row is already a multiple of four
  // bytes, so it needs no padding.
  ASSERT_EQ(bytes.size(), 1'179'702u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  struct Field {
    std::size_t offset;
    std::uint32_t value;
  };
  // The height is stored as a positive number, which in a bitmap means that the bottom row comes
  // first. The last field starts at offset 50 and ends with byte 53, just before the pixels.
  for (const Field f : {Field{2, 1'179'702}, Field{10, 54}, Field{14, 40}, Field{18, 512},
                        Field{22, 768}, Field{30, 0}, Field{34, 1536 * 768}, Field{38, 0},
                        Field{42, 0}, Field{46, 0}, Field{50, 0}}) {
    EXPECT_EQ(Le32(bytes, f.offset), f.value) << "offset " << f.offset;
  }
  // Two 16-bit fields share this word: one plane in the low half and 24 bits per pixel in the high
  // half.
  EXPECT_EQ(Le32(bytes, 26) & 0xFFFF, 1u);
  EXPECT_EQ(Le32(bytes, 26) >> 16, 24u);
  const Bitmap saved = ReadBmpFile(home_ / "calendar.BMP").value();
  // The photo area is rows 0..383: its red at 0.8 scale.
  EXPECT_EQ(saved.pixel(100, 100), kRed);
  EXPECT_EQ(saved.pixel(400, 300), kGreen);
  EXPECT_EQ(saved.pixel(10, 10), kWhite);
  // Rows 384 to 767 are the lower half of the saved page, 480 * 0.8 = 384, where the calendar is
  // drawn. Some black there is proof enough that it was saved too.
  bool calendar_ink = false;
  for (int y = 384; y < 768; ++y) {
    for (int x = 0; x < 512; ++x) calendar_ink |= saved.pixel(x, y) == kBlack;
  }
  EXPECT_TRUE(calendar_ink);
  // The page shrinks from 640 x 960 to 512 x 768 by picking pixels, not by mixing them. The centre
  // of saved column x is at (x + 0.5) * 640 / 512, written in whole numbers as (2x + 1) * 640 /
  // 1024: column 5 gives 11 * 640 / 1024 = 6.875, so page column 6.
  for (int y = 0; y < 768; y += 5) {
    for (int x = 0; x < 512; x += 5) {
      // The source pixel under the centre of each saved pixel.
      ASSERT_EQ(saved.pixel(x, y), Page().pixel((2 * x + 1) * 640 / 1024, (2 * y + 1) * 960 / 1536))
          << "nearest pixel of the page at " << x << "," << y;
    }
  }
}

TEST_F(FilesTest, NamesGetTheExtensionUnlessTheyEndInItExactly) {
  struct Case {
    const char* format;
    const char* typed;
    const char* written;
  };
  // The comparison minds the case, so "calendar.bmp" still gets ".BMP". The order of the first two
  // matters: "calendar" must come while calendar.BMP does not exist yet, or the program would ask
  // about replacing it and the script has no answer for that. The second save writes over the file
  // as typed, without such a question.
  const Case cases[] = {
      {"1", "calendar", "calendar.BMP"},
      {"1", "calendar.BMP", "calendar.BMP"},
      {"1", "calendar.bmp", "calendar.bmp.BMP"},
      {"1", "x.JPG", "x.JPG.BMP"},
      {"2", "y.BMP", "y.BMP.JPG"},
      {"2", "jpeg", "jpeg.JPG"},
      {"2", "z.jpg", "z.jpg.JPG"},
      {"2", "w.JPG", "w.JPG"},
  };
  for (const Case& c : cases) Save(c.format, home_ / c.typed);
  ASSERT_EQ(Run(), 0);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(home_)) files.insert(entry.path().filename());
  for (const Case& c : cases) {
    EXPECT_TRUE(files.count(c.written)) << c.typed;
    const bool jpeg = std::string(c.format) == "2";
    auto picture = jpeg ? DecodeJpeg([&] {
      const std::string b = ReadAll(home_ / c.written);
      return std::vector<std::uint8_t>(b.begin(), b.end());
    }())
                        : ReadBmpFile(home_ / c.written);
    ASSERT_TRUE(picture.ok()) << c.written;
    EXPECT_EQ(picture.value().width(), 512);
    EXPECT_EQ(picture.value().height(), 768);
  }
  // Eight saves make seven names, as the first two cases write the same file. Comparing the whole
  // folder with this set also shows up anything a save left lying there.
  std::set<std::string> written;
  for (const Case& c : cases) written.insert(c.written);
  EXPECT_EQ(files, written) << "no temporary files are left behind";
}

TEST_F(FilesTest, WrongFormatAnswersAreRefusedWithTheInputMethodOffEachTime) {
  PressEntry(MenuEntry::kSaveCalendar);
  // A full-width three, a leading space and a leading zero: the answer must be a single 1 or 2, in
  // either width, and is neither trimmed nor read as a number.
  const char* const wrong[] = {"３", " 1", "01"};
  for (const char* answer : wrong) {
    host_.Answer(DialogReply::Text(answer));
    host_.Answer(DialogReply::Button(MessageAnswer::kCancel));  // either button asks again
  }
  host_.Answer(DialogReply::Text("１"));  // full-width, as an input method types it
  host_.Answer(DialogReply::Cancel());
  ASSERT_EQ(Run(), 0);
  // Three refused answers with a message after each make six, then come the accepted question and
  // the file dialog. So question i is record 2i, its message is record 2i + 1, and the file dialog
  // is record 7.
  ASSERT_EQ(host_.dialogs().size(), 8u);
  for (int i = 0; i < 3; ++i) {
    const DialogRecord& question = host_.dialogs()[2 * i];
    EXPECT_EQ(question.title, "保存の形式を番号で選択");
    EXPECT_EQ(question.text, "ビットマップは１　ジェイペグは２を入力する！");
    EXPECT_EQ(question.default_text, i == 0 ? "1" : wrong[i - 1]) << "the refused text again";
    EXPECT_FALSE(question.input_method_enabled);
    const DialogRecord& message = host_.dialogs()[2 * i + 1];
    EXPECT_EQ(message.title, "入力エラー");
    EXPECT_EQ(message.text, "１または２の数字を入力しなきゃダメよ！");
    EXPECT_EQ(message.buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(message.icon, MessageIcon::kInformation);
  }
  // Off before each of the four questions, and on once, for the file dialog after the accepted
  // answer. The refusals in between do not switch it on.
  EXPECT_EQ(host_.input_method_changes(), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_TRUE(host_.dialogs()[7].input_method_enabled) << "a Japanese name can be typed";
  EXPECT_EQ(host_.dialogs()[7].file.file_name, "*.BMP") << "１ chose the bitmap";
}

TEST_F(FilesTest, FullWidthTwoSavesAJpeg) {
  Save("２", home_ / "page");
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(ReadJpegFile(home_ / "page.JPG").ok());
}

TEST_F(FilesTest, SaveDialogPatternIsAddedAndTakenOffEveryTime) {
  PressEntry(MenuEntry::kSaveCalendar);
  host_.Answer(DialogReply::Text("2"));
  host_.Answer(DialogReply::Cancel());
  Save("1", home_ / "a");
  PressEntry(MenuEntry::kSaveCalendar);
  host_.Answer(DialogReply::Cancel());  // cancelled question: nothing added
  ASSERT_EQ(Run(), 0);
  // The records are question, file dialog, question, file dialog, question. Records 1 and 3 are
  // the file dialogs, one cancelled and one answered.
  const DialogRecord* first = &host_.dialogs()[1];
  const DialogRecord* second = &host_.dialogs()[3];
  EXPECT_EQ(first->file.file_name, "*.JPG");
  EXPECT_EQ(first->file.file_types.at(0).label, "ｼﾞｪｲﾍﾟｸﾞ(*.jpg)");
  EXPECT_EQ(second->file.file_name, "*.BMP");
  EXPECT_EQ(second->file.file_types.at(0).label, "ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)");
  EXPECT_TRUE(second->file.confirm_overwrite);
  EXPECT_EQ(second->file.start_folder, home_);
  // The path is back to its bare form after a cancelled dialog, a finished save and a cancelled
  // question. A pattern left in it would still be there when the next save adds its own.
  EXPECT_EQ(state().saveDialogPath, "C:\\");
}

TEST_F(FilesTest, JpegSaveLeavesThePageAsABitmapInTheWorkFile) {
  MakeCalendar("2027", "8");
  Save("2", home_ / "page");
  ASSERT_EQ(Run(), 0);
  // The file is still there because the script ends without the exit entry, which would have
  // deleted it. It has the size of the saved picture, 512 x 768, not that of the 640 x 960 page.
  const Bitmap work = ReadBmpFile(WorkPath()).value();
  EXPECT_EQ(work.width(), 512);
  EXPECT_EQ(work.height(), 768);
  const std::string jpeg = ReadAll(home_ / "page.JPG");
  const Bitmap decoded =
      DecodeJpeg({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}).value();
  EXPECT_EQ(decoded.width(), 512);
  EXPECT_EQ(decoded.height(), 768);
}

TEST_F(FilesTest, SaveThenLoadGivesThePageEnlargedBack) {
  LoadPhoto(WriteBmp("photo.bmp", TwoColourPicture(64, 48, kRed, kGreen)));
  MakeCalendar("2004", "5");
  Save("1", home_ / "page");
  LoadPage(home_ / "page.BMP");
  ASSERT_EQ(Run(), 0);
  const Bitmap saved = ReadBmpFile(home_ / "page.BMP").value();
  // The expected page is made from the saved file and not from the page before the save: going
  // down to 512 x 768 drops pixels that enlarging cannot bring back.
  Bitmap expected = Bitmap::Filled(640, 960, kWhite).value();
  expected.stretch_copy(saved, saved.bounds(), expected.bounds());
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(Page().pixel(x, y), expected.pixel(x, y));
  }
  const DialogRecord* load = LastDialog("カレンダーの読込");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->file.file_name, "");
  EXPECT_EQ(load->file.file_types.at(0).label, "ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)");
  // The whole preview area shows the page at 256 x 384.
  EXPECT_EQ(WindowPixel(290 + 20, 30 + 20), kRed);
  bool calendar_ink = false;
  // The lower half of the preview: 30 + 384 / 2 = 222 is its first row.
  for (int y = 222; y < 414; ++y) {
    for (int x = 290; x < 546; ++x) calendar_ink |= WindowPixel(x, y) == kBlack;
  }
  EXPECT_TRUE(calendar_ink);
}

TEST_F(FilesTest, AddedExtensionDoesNotReplaceAFileWithoutAsking) {
  const fs::path existing = home_ / "mine.BMP";
  std::ofstream(existing) << "precious";
  // Answering Cancel ends this save without writing, and the program goes back to the menu, so the
  // next Save starts with a new press and a new format question.
  Save("1", home_ / "mine");  // would write mine.BMP
  host_.Answer(DialogReply::Button(MessageAnswer::kCancel));
  Save("1", home_ / "mine.BMP");  // as typed: the dialog itself asked
  ASSERT_EQ(Run(), 0);
  const DialogRecord* question = nullptr;
  for (const DialogRecord& d : host_.dialogs()) {
    if (d.kind == DialogRecord::Kind::kMessageBox) question = &d;
  }
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->title, "カレンダーの保存");
  EXPECT_EQ(question->buttons, MessageButtons::kOkCancel);
  // One message box for two saves: it came for the name the program had lengthened, and none came
  // for the name used just as typed.
  EXPECT_EQ(std::count_if(
                host_.dialogs().begin(), host_.dialogs().end(),
                [](const DialogRecord& d) { return d.kind == DialogRecord::Kind::kMessageBox; }),
            1);
  EXPECT_EQ(ReadAll(existing).size(), 1'179'702u) << "the name as typed was written";
  EXPECT_EQ(state().saveDialogPath, "C:\\");
}

TEST_F(FilesTest, AnsweredReplaceWritesTheLongerName) {
  const fs::path existing = home_ / "mine.JPG";
  std::ofstream(existing) << "old";
  Save("2", home_ / "mine");
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  ASSERT_EQ(Run(), 0);
  // The old content was three bytes, so a size above 1000 can only mean that the file was
  // replaced.
  EXPECT_GT(ReadAll(existing).size(), 1000u);
}

TEST_F(FilesTest, FailedWritesNameTheReasonAndMakeNoFolder) {
  struct Case {
    const char* why;
    const char* format;
    fs::path path;
  };
  const Case cases[] = {
      {"a bitmap into a missing folder", "1", home_ / "no such folder" / "page"},
      {"a JPEG into a missing folder", "2", home_ / "no such folder" / "page"},
  };
  for (const Case& c : cases) {
    // A session of its own starts each case with an empty list of dialogs, so the message is
    // record 2, after the format question and the file dialog.
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    session->Press(MenuEntry::kSaveCalendar);
    fresh.Answer(DialogReply::Text(c.format));
    fresh.Answer(DialogReply::Text(c.path.string()));
    EXPECT_EQ(session->Run(), 0);
    ASSERT_EQ(fresh.dialogs().size(), 3u) << c.why;
    EXPECT_EQ(fresh.dialogs()[2].title, "ポムリノ") << c.why;
    EXPECT_TRUE(fresh.dialogs()[2].text.ends_with("\n保存先のフォルダーがありません")) << c.why;
    EXPECT_FALSE(fs::exists(c.path.parent_path())) << c.why;
  }
}

TEST_F(FilesTest, SaveIntoAReadOnlyFolderKeepsTheFileThatWasThere) {
  // Root may write whatever the permission bits say, so as root the read-only folder would stop
  // nothing and the save would succeed.
  RunUnprivileged(folder_, [&] {
    const fs::path folder = home_ / "locked";
    fs::create_directories(folder);
    std::ofstream(folder / "page.BMP") << "before";
    ::chmod(folder.c_str(), 0555);
    // The folder's mode forbids new entries, while page.BMP keeps its own mode. Writing straight
    // into that file could have gone through and destroyed its content; the save must fail and
    // leave the old bytes.
    Save("1", folder / "page.BMP");
    ASSERT_EQ(Run(), 0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(host_.dialogs().back().text,
              (folder / "page.BMP").string() + "\n書き込みが許可されていないので保存できません");
    EXPECT_EQ(ReadAll(folder / "page.BMP"), "before");
  });
}

// A file is read by its content where its name would have it read as a
// bitmap: JPEGs named as phones and cameras name them are photos, and a
// bitmap is read as a bitmap whatever its name, exactly as before.
TEST_F(FilesTest, PhotosAreReadByTheirContentWhereTheNameSaysOtherwise) {
  const Bitmap red_green = TwoColourPicture(64, 48, kRed, kGreen);
  const fs::path jpeg = home_ / "made.JPG";
  ASSERT_TRUE(WriteJpegFile(red_green, jpeg, 95, 1).ok());
  const std::string jpeg_bytes = ReadAll(jpeg);
  const std::string bitmap_bytes = ReadAll(WriteBmp("made.BMP", red_green));
  ASSERT_TRUE(testutil::WritePng(red_green, home_ / "made.png"));
  ASSERT_TRUE(testutil::EncodeWebp(home_ / "made.png", home_ / "made.webp"));
  ASSERT_TRUE(testutil::EncodeHeic(home_ / "made.png", home_ / "made.heic"));
  const std::string png_bytes = ReadAll(home_ / "made.png");
  const std::string webp_bytes = ReadAll(home_ / "made.webp");
  const std::string heic_bytes = ReadAll(home_ / "made.heic");
  struct Case {
    const char* name;
    const std::string& bytes;
  };
  // Names and contents are crossed on purpose: a JPEG called .BMP, a bitmap called .jpeg, a PNG
  // under both, a HEIC called .jpg. The byte strings are held by reference and outlive the array.
  const Case cases[] = {
      {"IMG_0001.Jpg", jpeg_bytes},
      {"IMG_0002.jpeg", jpeg_bytes},
      {"IMG_0003.JPEG", jpeg_bytes},
      {"IMG_0004.jpe", jpeg_bytes},
      {"photo.BMP", jpeg_bytes},
      {"photo.bmp", bitmap_bytes},
      {"bitmap.jpeg", bitmap_bytes},
      // Chosen by name or under the dialog's all files: read by content.
      {"Screenshot.png", png_bytes},
      {"screenshot.JPG", png_bytes},
      {"screenshot.BMP", png_bytes},
      {"photo.webp", webp_bytes},
      {"IMG_0005.HEIC", heic_bytes},
      {"IMG_0006.jpg", heic_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = FreshSession();
    std::ofstream(home_ / c.name, std::ios::binary) << c.bytes;
    session->Press(MenuEntry::kLoadPhoto);
    session->host().Answer(DialogReply::Text((home_ / c.name).string()));
    EXPECT_EQ(session->Run(), 0);
    EXPECT_EQ(session->host().dialogs().size(), 1u) << "no message";
    const Bitmap& page = *session->state().pageImage.image;
    // The frame's left and right quarters, clear of the JPEG's blur.
    const Rgb left = page.pixel(100, 240), right = page.pixel(540, 240);
    EXPECT_GT(left.r, 240);
    EXPECT_LT(left.g, 20);
    EXPECT_LT(right.r, 40);
    EXPECT_GT(right.g, 120);
  }
}

TEST_F(FilesTest, LongPathsAreNoProblem) {
  fs::path deep = home_;
  // Six folder names of 30 letters with their separators add 186 characters, so the path is longer
  // than 128 wherever the home folder lies.
  for (int i = 0; i < 6; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 128u);
  const fs::path photo = WriteBmp("p.bmp", TwoColourPicture(8, 8, kRed, kRed));
  fs::copy_file(photo, deep / "写真.bmp");
  LoadPhoto(deep / "写真.bmp");
  Save("1", deep / "ページ");
  ASSERT_EQ(Run(), 0);
  // The photo's file dialog, the format question and the save dialog; a fourth record would be a
  // message.
  EXPECT_EQ(host_.dialogs().size(), 3u) << "no error message";
  EXPECT_TRUE(fs::exists(deep / "ページ.BMP"));
  EXPECT_EQ(Page().pixel(100, 100), kRed);
}

}  // namespace
}  // namespace pomurino::testing
