#include "app/main_routine.h"

#include "calendar/calendar.h"
#include "shell.h"
#include "state/program_state.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

struct PaletteEntry {
  int red, green, blue;
};

// The window's palette, number 0 first. The half components are 127, not 128,
// and entry 15 is a light grey.
constexpr PaletteEntry kWindowPalette[16] = {
    {0, 0, 0},       {0, 0, 255},     {255, 0, 0},     {255, 0, 255},
    {0, 255, 0},     {0, 255, 255},   {255, 255, 0},   {255, 255, 255},
    {127, 127, 127}, {127, 127, 255}, {255, 127, 127}, {255, 127, 255},
    {127, 255, 127}, {127, 255, 255}, {255, 255, 127}, {191, 191, 191}};

constexpr float kMonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

void MainRoutine(ProgramState& state) {
  Runtime& rt = state.rt;

  // One instance per executable; a second one ends without a word.
  if (rt.IsAlreadyRunning()) rt.EndProgram(0);

  // Centre the window on the screen; a window larger than the screen gets a
  // negative position.
  state.screenWidth = rt.GetDeviceCapability(8);
  state.screenHeight = rt.GetDeviceCapability(10);
  state.windowWidth = rt.GetWindowWidth();
  state.windowHeight = rt.GetWindowHeight();
  state.windowX = (state.screenWidth - state.windowWidth) / 2;
  state.windowY = (state.screenHeight - state.windowHeight) / 2;
  rt.MoveWindow(state.windowX, state.windowY);

  // From here on every runtime error goes to the handler.
  rt.SetErrorHandler([&state] { RuntimeErrorHandler(state); });

  // Title and credit, at most 64 bytes.
  rt.SetWindowTitle(u8"ポムリノ ﾊﾞｰｼﾞｮﾝ2004.01.02 by ポムリノ開発チーム"_sj);

  // The palette; the runtime takes green, red, blue.
  for (int i = 0; i < 16; ++i) {
    rt.SetPaletteColour(i, kWindowPalette[i].green, kWindowPalette[i].red, kWindowPalette[i].blue);
  }

  // The pictures and the printer, created empty once for the whole run.
  for (Picture* picture :
       {&state.photoFrame, &state.calendarPreview, &state.saveImage, &state.pageImage,
        &state.photoImage, &state.calendarSheet, &state.loadedImage, &state.loadedPage}) {
    rt.CreateBitmapObject(*picture);
  }
  rt.CreatePrinterObject(state.printerObject);

  // The page sizes, and the page itself, white until a command fills it.
  state.previewWidth = 256;
  state.previewHeight = 192;
  state.pageWidth = 640;
  state.halfPageHeight = 480;
  rt.AllocateBitmap(state.pageImage, state.pageWidth, state.halfPageHeight * 2);

  // The month lengths (February is corrected for leap years when laid out)
  // and the empty day grid.
  state.monthDays.Create(rt, 12);
  state.dayGrid.Create(rt, 7, 7);
  for (int month = 1; month <= 12; ++month) state.monthDays(month) = kMonthLengths[month];

  // The work file: "work" and the seconds of the start time, in the private
  // folder.
  state.secondsText = rt.RightPart(rt.CurrentTime(), 2);
  state.workFilePath = rt.PrivateFolder() + "/work" + state.secondsText;

  // Where the dialogs start.
  state.photoDialogPath = "C:\\*.JPG";
  state.saveDialogPath = "C:\\";
  state.loadDialogPath = "C:\\";

  // The menu screen.
  DrawMenuScreen(state);
  SetUpMenuItems(state);
  TellSettingsNotice(state);

  // Presses of the left button run the menu.
  state.exitRequested = 0;
  rt.SetEventHandler(2, [&state] { MenuClick(state); });
  rt.SetEventMode(1);

  // Hover passes until the exit entry is chosen.
  while (state.exitRequested == 0) HoverPass(state);

  // The work file exists only after a JPEG was converted or saved.
  if (rt.FileExists(state.workFilePath)) rt.DeleteFile(state.workFilePath);
  rt.SetEventMode(0);
  rt.EndProgram(0);
}

int RunMainRoutine(ProgramState& state) {
  try {
    MainRoutine(state);
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return 0;
}

int RunProgram(Host& host) {
  try {
    Runtime runtime(host);
    ProgramState state(runtime);
    // The window's page beyond the plain one comes only from the user's
    // own settings file.
    TakeDaySettings(state);
    return RunMainRoutine(state);
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
}

}  // namespace pomurino
