// The runtime's operations on the scripted host: drawing on the window,
// texts and numbers, pictures, errors with the handler and retry.
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hosts/script/scripted_host.h"
#include "image/bmp_file.h"
#include "image/jpeg_decoder.h"
#include "support/same_pixels.h"
#include "support/temporary_folder.h"
#include "text/font.h"
#include "text/sjis.h"
#include "text/text_grid.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

class RuntimeTest : public ::testing::Test {
 protected:
  // Runs `body` as the program would; returns the error code the handler saw
  // (0 when none) and ends the program in the handler.
  int RunWithHandler(const std::function<void()>& body) {
    int seen = 0;
    try {
      rt_.SetErrorHandler([&] {
        seen = rt_.ErrorCode();
        rt_.EndProgram(0);
      });
      body();
    } catch (const ProgramEnd&) {
    }
    return seen;
  }

  // The window as the user sees it once the program looks at the pointer
  // again: drawing alone does not reach the host.
  const Bitmap& Shown() {
    rt_.MousePosition(0);
    return host_.window();
  }

  ScriptedHost host_;
  Runtime rt_{host_};
  Picture picture_;
};

TEST_F(RuntimeTest, ExclusiveOrWithColourFiveTurnsWhiteRedAndBack) {
  rt_.SetPaletteColour(5, 255, 0, 255);  // green, red, blue: (0, 255, 255)
  rt_.SetPaletteColour(7, 255, 255, 255);
  rt_.DrawLine(kMainWindow, 10, 10, 20, 20, 7, LineShape::kFilledBox, kCombineCopy);
  rt_.DrawLine(kMainWindow, 10, 10, 20, 20, 5, LineShape::kFilledBox, kCombineExclusiveOr);
  EXPECT_EQ(Shown().pixel(10, 10), (Rgb{255, 0, 0}));
  EXPECT_EQ(Shown().pixel(20, 20), (Rgb{255, 0, 0})) << "both corners belong to the box";
  EXPECT_EQ(Shown().pixel(21, 20), kWhite) << "ClearScreen's white around it";
  rt_.DrawLine(kMainWindow, 10, 10, 20, 20, 5, LineShape::kFilledBox, kCombineExclusiveOr);
  EXPECT_EQ(Shown().pixel(15, 15), kWhite);
}

TEST_F(RuntimeTest, BoxOutlineAndLineCoverTheirEndPoints) {
  rt_.CreateBitmapObject(picture_);
  rt_.AllocateBitmap(picture_, 10, 10);
  rt_.DrawLine(picture_, 1, 1, 5, 4, 0, LineShape::kBox, kCombineCopy);
  const Bitmap& b = *picture_.image;
  EXPECT_EQ(b.pixel(1, 1), kBlack);
  EXPECT_EQ(b.pixel(5, 4), kBlack);
  EXPECT_EQ(b.pixel(3, 2), kWhite) << "an outline is not filled";
  rt_.DrawLine(picture_, 0, 9, 9, 0, 3, LineShape::kLine, kCombineCopy);
  EXPECT_EQ(b.pixel(0, 9), (Rgb{0, 0, 255})) << "picture colour 3 is blue";
  EXPECT_EQ(b.pixel(9, 0), (Rgb{0, 0, 255}));
}

// The number operations are steps over FormatNumber and ParseNumberText
// (number_text_test.cpp); here, that the steps hand them through.
TEST_F(RuntimeTest, NumberStepsUseTheProgramsNumberForm) {
  EXPECT_EQ(rt_.NumberToText(2004.5f), " 2004.5");
  EXPECT_EQ(rt_.ParseNumber(" 12"), 12);
}

TEST_F(RuntimeTest, TextPartsCountBytes) {
  struct Case {
    const char* what;
    std::string result, expected;
  };
  const Case cases[] = {
      {"right part", rt_.RightPart("c:\\photo.JPG", 3), "JPG"},
      {"right part longer than the text", rt_.RightPart("ab", 3), "ab"},
      {"middle part from the first byte", rt_.MidPart("C:\\*.BMP", 1, 3), "C:\\"},
      {"full-width form", rt_.ToFullWidth(" 5"), u8"　５"_sj},
      {"spaces", rt_.Spaces(3), "   "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(rt_.TextLength(u8"ポムリノ"_sj), 8) << "lengths count bytes";
}

TEST_F(RuntimeTest, RoundingIsHalvesAwayFromZeroAndFloorGoesDown) {
  for (const auto& [value, rounded] : {std::pair{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.4, 0}}) {
    EXPECT_EQ(rt_.NearestInteger(value), rounded) << value;
  }
  EXPECT_EQ(rt_.Floor(-0.25f), -1);
}

TEST_F(RuntimeTest, DateAndTimeComeFromTheHostsClock) {
  host_.SetNow({2004, 1, 5, 9, 0, 7});
  EXPECT_EQ(rt_.CurrentTime(), "09:00:07");
  EXPECT_EQ(rt_.CurrentDate(), "2004/01/05");
}

TEST_F(RuntimeTest, FailuresRaiseTheirErrorCodes) {
  struct Case {
    const char* what;
    std::function<void(Runtime&, Picture&)> operation;
    int code;
  };
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "pomurino-no-such-file";
  const Case cases[] = {
      {"rounding beyond 32 bits", [](Runtime& rt, Picture&) { rt.NearestInteger(3e9); }, 6},
      {"an index past the bound",
       [](Runtime& rt, Picture&) {
         RuntimeArray<float> a;
         a.Create(rt, 12);
         a(12.6f) = 1;
       },
       9},
      {"a picture that holds one already",
       [](Runtime& rt, Picture& p) {
         rt.CreateBitmapObject(p);
         rt.AllocateBitmap(p, 4, 4);
         rt.AllocateBitmap(p, 4, 4);
       },
       5},
      {"a colour beyond 15",
       [](Runtime& rt, Picture&) {
         rt.DrawLine(kMainWindow, 0, 0, 1, 1, 16, LineShape::kLine, kCombineCopy);
       },
       5},
      {"deleting a missing file", [&](Runtime& rt, Picture&) { rt.DeleteFile(missing.string()); },
       63},
      {"reading a missing bitmap",
       [&](Runtime& rt, Picture& p) {
         rt.CreateBitmapObject(p);
         rt.LoadBitmapFile(p, missing.string());
       },
       63},
      {"a huge picture",
       [](Runtime& rt, Picture& p) {
         rt.CreateBitmapObject(p);
         rt.AllocateBitmap(p, 65535, 65535);
       },
       7},
      {"a printer that is not there",
       [](Runtime& rt, Picture&) {
         PrinterObject printer;
         rt.CreatePrinterObject(printer);
         static_cast<ScriptedHost&>(rt.host()).recording_printer().SetAvailable(false);
         rt.OpenPrinter(printer, "");
       },
       27},
  };
  for (const Case& c : cases) {
    ScriptedHost host;
    Runtime rt(host);
    Picture picture;
    int seen = 0;
    try {
      rt.SetErrorHandler([&] {
        seen = rt.ErrorCode();
        rt.EndProgram(0);
      });
      c.operation(rt, picture);
    } catch (const ProgramEnd&) {
    }
    EXPECT_EQ(seen, c.code) << c.what;
  }
}

TEST_F(RuntimeTest, RetryRunsTheFailedStepAgain) {
  PrinterObject printer;
  rt_.CreatePrinterObject(printer);
  host_.recording_printer().FailNext("open", 2);
  int handled = 0;
  rt_.SetErrorHandler([&] {
    ++handled;
    rt_.RetryFailedStatement();
  });
  rt_.OpenPrinter(printer, "");
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(printer.connected);
}

TEST_F(RuntimeTest, ErrorsWithoutAHandlerAreReportedAndEndTheProgram) {
  EXPECT_THROW(rt_.NearestInteger(1e12), ProgramEnd);
  ASSERT_EQ(host_.fatal_reports().size(), 1u);
  EXPECT_NE(host_.fatal_reports()[0].find("6"), std::string::npos);
}

TEST_F(RuntimeTest, APressIsDeliveredBetweenStepsAndNeverReentered) {
  int calls = 0, depth = 0, deepest = 0;
  rt_.SetEventHandler(2, [&] {
    ++calls;
    deepest = std::max(deepest, ++depth);
    if (calls == 1) {
      // Two presses while the handler runs: one is remembered.
      host_.InjectNow({HostEvent::Kind::kLeftPressed, 4, 4});
      host_.InjectNow({HostEvent::Kind::kLeftPressed, 5, 6});
    }
    rt_.Spaces(1);  // a step inside the handler: the press waits
    rt_.Spaces(1);
    --depth;
  });
  rt_.SetEventMode(1);
  host_.InjectNow({HostEvent::Kind::kLeftPressed, 1, 2});
  rt_.Spaces(1);
  EXPECT_EQ(calls, 1);
  rt_.Spaces(1);  // the press remembered during the handler
  EXPECT_EQ(calls, 2);
  rt_.Spaces(1);
  EXPECT_EQ(calls, 2) << "only one press was remembered";
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(rt_.MouseButtonInfo(0, 4), 5);
  EXPECT_EQ(rt_.MouseButtonInfo(0, 5), 6);
  rt_.SetEventMode(0);
  host_.InjectNow({HostEvent::Kind::kLeftPressed, 1, 2});
  rt_.Spaces(1);
  rt_.Spaces(1);
  EXPECT_EQ(calls, 2) << "presses are not delivered while the event is off";
}

TEST_F(RuntimeTest, CloseRequestEndsAtTheNextStep) {
  host_.InjectNow({HostEvent::Kind::kCloseRequested, 0, 0});
  try {
    rt_.Spaces(1);
    FAIL() << "the step ran";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
}

TEST_F(RuntimeTest, TextGridCellsAreReplacedAndShownWithoutBackground) {
  rt_.SetPaletteColour(0, 0, 0, 0);
  rt_.DrawLine(kMainWindow, 0, 0, 639, 431, 0, LineShape::kFilledBox, kCombineCopy);
  rt_.SetPaletteColour(6, 255, 255, 0);
  rt_.SetTextColour(6);
  rt_.MoveTextCursor(2, 3);
  rt_.PrintText(u8"あいう"_sj);
  bool yellow = false;
  const Bitmap& window = Shown();
  for (int y = 54; y < 72; ++y) {
    for (int x = 16; x < 64; ++x) {
      const Rgb p = window.pixel(x, y);
      ASSERT_TRUE(p == kBlack || p == (Rgb{255, 255, 0})) << "no background, no grey";
      yellow |= p == (Rgb{255, 255, 0});
    }
  }
  EXPECT_TRUE(yellow);
  rt_.MoveTextCursor(2, 3);
  rt_.PrintText(rt_.Spaces(6));
  Shown();
  for (int y = 54; y < 72; ++y) {
    for (int x = 16; x < 64; ++x) ASSERT_EQ(window.pixel(x, y), kBlack);
  }
}

// Drawing reaches the host in one presentation of everything it changed,
// when the program next asks the user something or ends; never half of it.
TEST_F(RuntimeTest, DrawingIsShownInOnePresentationWhenTheUserIsAsked) {
  // The window's colours 2 and 4 before the program sets its palette.
  constexpr Rgb kColour2{0, 0, 128}, kColour4{128, 0, 0};
  struct Case {
    const char* asks;
    std::function<void(Runtime&)> ask;
  };
  const Case cases[] = {
      {"reading the pointer", [](Runtime& rt) { rt.MousePosition(1); }},
      {"reading the last press", [](Runtime& rt) { rt.MouseButtonInfo(0, 4); }},
      {"waiting", [](Runtime& rt) { rt.WaitForEvents(); }},
      {"a message box", [](Runtime& rt) { rt.MessageBox("a", "b", 0, 0); }},
      {"an input box", [](Runtime& rt) { rt.InputBox("a", "b", ""); }},
      {"the end",
       [](Runtime& rt) {
         try {
           rt.EndProgram(0);
         } catch (const ProgramEnd&) {
         }
       }},
  };
  for (const Case& c : cases) {
    ScriptedHost host;
    Runtime rt(host);
    host.InjectNow({HostEvent::Kind::kPointerMoved, 1, 1});  // a wait returns at once
    const int before = host.presents();
    rt.DrawLine(kMainWindow, 10, 10, 20, 20, 2, LineShape::kFilledBox, kCombineCopy);
    rt.SetTextColour(4);
    rt.MoveTextCursor(30, 10);
    rt.PrintText("AB");
    EXPECT_EQ(host.presents(), before) << c.asks << ": nothing shown while drawing";
    c.ask(rt);
    EXPECT_EQ(host.presents(), before + 1) << c.asks;
    EXPECT_EQ(host.window().pixel(15, 15), kColour2) << c.asks;
    bool ink = false;
    for (int y = 180; y < 198; ++y) {
      for (int x = 240; x < 256; ++x) ink |= host.window().pixel(x, y) == kColour4;
    }
    EXPECT_TRUE(ink) << c.asks << ": the text too";
    rt.MousePosition(0);
    EXPECT_EQ(host.presents(), before + 1) << c.asks << ": nothing new, nothing presented";
  }
}

// Writing marks only the cells whose look changes, so that the menu, which
// writes all its texts again on every highlight change, redraws little.
TEST(TextGridWrite, MarksOnlyTheCellsThatChange) {
  constexpr Rgb kYellow{255, 255, 0}, kRed{255, 0, 0};
  struct Case {
    const char* why;
    int column;
    std::string text;
    Rgb colour;
    Rect marked;
  };
  // Each row writes over "あいうAB" in yellow from column 10 of row 2.
  const Case cases[] = {
      {"the same text again", 10, u8"あいうAB"_sj, kYellow, {}},
      {"blanks over blanks", 20, "    ", kRed, {}},
      {"the same text in another colour", 10, u8"あいうAB"_sj, kRed, TextGrid::CellBlock(9, 2, 10)},
      {"one character of it", 14, u8"え"_sj, kYellow, TextGrid::CellBlock(13, 2, 4)},
      {"half of a full-width character", 11, "x", kYellow, TextGrid::CellBlock(10, 2, 3)},
  };
  for (const Case& c : cases) {
    TextGrid grid;
    grid.Write(10, 2, u8"あいうAB"_sj, kYellow);
    EXPECT_EQ(grid.Write(c.column, 2, c.text, c.colour), c.marked) << c.why;
  }
}

// A full-width character whose right half was written over shows its left
// half only; its ink never reaches the cell that took the other half.
TEST(TextGridRender, AHalfStandingAloneStaysInItsCell) {
  auto font = Font::Load();
  ASSERT_TRUE(font.ok());
  TextGrid grid;
  grid.Write(4, 1, u8"国"_sj, kBlack);
  grid.Write(5, 1, " ", kBlack);
  Bitmap shown = Bitmap::Filled(kTextColumns * kCellWidth, kTextRows * kCellHeight, kWhite).value();
  grid.Render(shown, shown.bounds(), *font.value());
  bool left_ink = false;
  for (int y = kCellHeight; y < 2 * kCellHeight; ++y) {
    for (int x = 4 * kCellWidth; x < 5 * kCellWidth; ++x) left_ink |= shown.pixel(x, y) == kBlack;
    for (int x = 5 * kCellWidth; x < 6 * kCellWidth; ++x)
      ASSERT_EQ(shown.pixel(x, y), kWhite) << x << "," << y;
  }
  EXPECT_TRUE(left_ink);
}

TEST_F(RuntimeTest, ProgramPathsMapTheDriveToTheHomeFolder) {
  host_.SetHomeFolder("/home/user");
  EXPECT_EQ(rt_.FileSystemPath("C:\\photos\\a.JPG"), "/home/user/photos/a.JPG");
  EXPECT_EQ(rt_.FileSystemPath("/tmp/x.bmp"), "/tmp/x.bmp");
  // 0x5C as the second byte of a two-byte character is no separator.
  EXPECT_EQ(rt_.FileSystemPath(u8"/tmp/ソフト.bmp"_sj), std::filesystem::path("/tmp/ソフト.bmp"));
}

}  // namespace
}  // namespace pomurino

namespace pomurino {
namespace {

// The picture a conversion wrote is handed to the read of that file, and only
// while the file is still the one the conversion wrote.
TEST(RuntimeConversion, ReadingTheConvertedFileGivesItsPictureAndNothingStale) {
  ScriptedHost host;
  Runtime rt(host);
  const testing::TemporaryFolder temporary;
  const std::filesystem::path& folder = temporary.path();
  const std::string jpeg = std::string(POMURINO_TESTDATA) + "/jpeg/made/photo.jpg";
  const std::string work = (folder / "work07").string();
  rt.SetErrorHandler([&] { rt.EndProgram(rt.ErrorCode()); });

  ASSERT_EQ(rt.JPEG2BMP(jpeg, work), 0);
  Picture converted;
  rt.CreateBitmapObject(converted);
  rt.LoadBitmapFile(converted, work);
  auto from_file = ReadBmpFile(work);
  ASSERT_TRUE(from_file.ok());
  ASSERT_EQ(converted.image->width(), from_file.value().width());
  for (int y = 0; y < from_file.value().height(); y += 7) {
    for (int x = 0; x < from_file.value().width(); x += 7) {
      ASSERT_EQ(converted.image->pixel(x, y), from_file.value().pixel(x, y));
    }
  }

  // Another picture written to the work file after the conversion wins.
  ASSERT_EQ(rt.JPEG2BMP(jpeg, work), 0);
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(3, 2, kBlack).value(), work, Durability::kScratch).ok());
  Picture rewritten;
  rt.CreateBitmapObject(rewritten);
  rt.LoadBitmapFile(rewritten, work);
  EXPECT_EQ(rewritten.image->width(), 3);
  EXPECT_EQ(rewritten.image->pixel(0, 0), kBlack);
}

// The batch's runtime keeps its work files in memory and saves into a group:
// the photo read and the page saved are the same as the window's runtime
// makes through its work files, no work file is written, and the page takes
// its name when the group is settled.
TEST(RuntimeConversion, WorkFilesInMemoryWriteNothingAndSaveTheSamePage) {
  const std::string jpeg = std::string(POMURINO_TESTDATA) + "/jpeg/made/photo.jpg";
  std::string saved[2];
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "written");
    const testing::TemporaryFolder temporary;
    ScriptedHost host;
    host.SetPrivateFolder(temporary / "private");
    SaveGroup saves;
    Runtime rt(host, RuntimeOptions{.work_files_in_memory = in_memory,
                                    .saves = in_memory ? &saves : nullptr});
    rt.SetErrorHandler([&] { rt.EndProgram(rt.ErrorCode()); });
    const std::string work = rt.PrivateFolder() + "/work07";
    const std::string page = (temporary / "page.JPG").string();

    ASSERT_EQ(rt.TryJPEG2BMP(jpeg, work), PictureProblem::kNone);
    EXPECT_EQ(std::filesystem::exists(work), !in_memory);
    Picture photo;
    rt.CreateBitmapObject(photo);
    ASSERT_EQ(rt.TryLoadBitmapFile(photo, work), PictureProblem::kNone);
    ASSERT_EQ(photo.image->width(), ReadJpegFile(jpeg).value().width());
    ASSERT_FALSE(rt.TrySaveBitmapFile(photo, work));
    ASSERT_FALSE(rt.TryBMP2JPEG(work, page, 75, 4));
    EXPECT_EQ(std::filesystem::exists(work), !in_memory);
    EXPECT_EQ(std::filesystem::exists(page), !in_memory);
    if (in_memory) {
      EXPECT_EQ(saves.held(), 1u);
      ASSERT_TRUE(saves.Settle().status.ok());
    }
    std::ifstream in(page, std::ios::binary);
    saved[in_memory] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  EXPECT_FALSE(saved[0].empty());
  EXPECT_TRUE(saved[0] == saved[1]) << "the same page either way";
}

TEST(RuntimeConversion, ThePhotoDecodedAheadIsTakenByThePhotoStep) {
  const std::string jpeg = std::string(POMURINO_TESTDATA) + "/jpeg/made/photo.jpg";
  const testing::TemporaryFolder temporary;
  ScriptedHost host;
  host.SetPrivateFolder(temporary / "private");
  PhotoDecodedAhead ahead(jpeg);
  Runtime rt(host, RuntimeOptions{.work_files_in_memory = true, .photo_ahead = &ahead});
  rt.SetErrorHandler([&] { rt.EndProgram(rt.ErrorCode()); });
  const std::string work = rt.PrivateFolder() + "/work07";

  ASSERT_EQ(rt.TryJPEG2BMP(jpeg, work), PictureProblem::kNone);
  Picture photo;
  rt.CreateBitmapObject(photo);
  ASSERT_EQ(rt.TryLoadBitmapFile(photo, work), PictureProblem::kNone);
  EXPECT_TRUE(testing::SamePixels(*photo.image, ReadJpegFile(jpeg).value()));
  EXPECT_FALSE(ahead.Take(jpeg)) << "the photo step took it";
}

// In memory, a picture saved into a work file is lent to it, not copied: the
// work file still gives the picture as it was saved, whatever the program
// does to the picture afterwards.
TEST(RuntimeConversion, APictureLentToAWorkFileInMemoryStaysAsSaved) {
  const std::string work_name = "/work07";
  // Each case does something to the picture after the save, and reads the
  // work file at the end, or, for the last, before it draws.
  struct Case {
    const char* what;
    std::function<Bitmap(Runtime&, Picture&)> after_saving;
  };
  auto read_work_file = [&](Runtime& rt) {
    Picture read;
    rt.CreateBitmapObject(read);
    rt.LoadBitmapFile(read, rt.PrivateFolder() + work_name);
    return std::move(*read.image);
  };
  const Case cases[] = {
      {"drawn on",
       [&](Runtime& rt, Picture& p) {
         rt.DrawLine(p, 0, 0, 3, 3, 0, LineShape::kFilledBox, kCombineCopy);
         return read_work_file(rt);
       }},
      {"copied onto",
       [&](Runtime& rt, Picture& p) {
         rt.StretchCopy(p, 0, 0, 8, 6, p, 0, 0, 2, 2);
         return read_work_file(rt);
       }},
      {"freed",
       [&](Runtime& rt, Picture& p) {
         rt.FreeBitmap(p);
         return read_work_file(rt);
       }},
      {"taken and changed",
       [&](Runtime& rt, Picture& p) {
         rt.TakeBitmap(p).fill_box({0, 0, 8, 6}, kBlack, DrawMode::kCopy);
         return read_work_file(rt);
       }},
      {"read back, then drawn on",
       [&](Runtime& rt, Picture& p) {
         Bitmap read = read_work_file(rt);
         rt.DrawLine(p, 0, 0, 7, 5, 0, LineShape::kFilledBox, kCombineCopy);
         return read;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::TemporaryFolder temporary;
    ScriptedHost host;
    host.SetPrivateFolder(temporary / "private");
    Runtime rt(host, RuntimeOptions{.work_files_in_memory = true});
    rt.SetErrorHandler([&] { rt.EndProgram(rt.ErrorCode()); });
    Picture picture;
    rt.CreateBitmapObject(picture);
    rt.AllocateBitmap(picture, 8, 6);
    rt.DrawLine(picture, 4, 2, 5, 3, 3, LineShape::kFilledBox, kCombineCopy);
    const Bitmap saved = picture.image->Clone().value();
    ASSERT_FALSE(rt.TrySaveBitmapFile(picture, rt.PrivateFolder() + work_name));

    const Bitmap read = c.after_saving(rt, picture);

    EXPECT_TRUE(testing::SamePixels(read, saved));
  }
}

}  // namespace
}  // namespace pomurino
