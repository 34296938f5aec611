// The program's state: every variable that lives for the whole run, owned by
// the main routine and handed to every routine. Each subsystem keeps its own
// variables in a struct of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "days/day_choices.h"
#include "page_recipe/page_recipe.h"
#include "runtime/runtime.h"

namespace pomurino {

// The menu screen: item boxes, pointer readings and the highlighted entry.
struct MenuState {
  RuntimeArray<float> itemX, itemY;
  float itemLeft = 0, itemTop = 0, itemWidth = 0, itemHeight = 0;
  float mouseX = 0, mouseY = 0;
  float clickX = 0, clickY = 0;
  float hoverItem = 0;
  float lastHover = 0;
  float textColumn = 0, textRow = 0;
};

struct ErrorHandlerState {
  float errorAnswer = 0;
};

struct CalendarState {
  std::string yearText, monthText;
  float calYear = 0, calMonth = 0;
  float firstWeekday = 0;
  // The year whose holidays colour the days: the rounded year, one more for
  // months 13 and 14.
  int holidayYear = 0;
  // Bit d set: day d of the laid-out month is a national holiday.
  std::uint32_t holidayMask = 0;
  // What the page shows beyond the plain month; plain unless the batch's
  // options or the user's settings file ask for more.
  days::DayChoices choices;
  // Why the user's settings file was not taken, for the window to tell.
  std::string settingsNotice;
};

struct FileState {
  std::string fileFilter;
  std::string photoPath, loadPath, savePath;
  std::string fileExtension;
  float photoWidth = 0, photoHeight = 0;
  float loadedWidth = 0, loadedHeight = 0;
  float saveWidth = 0, saveHeight = 0;
  std::string formatTitle, formatPrompt, formatAnswer;
  float pathLength = 0;
};

struct PrintState {
  float printWidth = 0, printHeight = 0;
  std::string printTitle, printMessage;
  float messageAnswer = 0;
};

struct ProgramState {
  explicit ProgramState(Runtime& runtime) : rt(runtime) {}
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  Runtime& rt;

  // Window placement at start-up.
  float screenWidth = 0, screenHeight = 0;
  float windowWidth = 0, windowHeight = 0;
  float windowX = 0, windowY = 0;

  Picture photoFrame, calendarPreview, saveImage, pageImage, photoImage, calendarSheet, loadedImage,
      loadedPage;
  PrinterObject printerObject;
  // What each half of pageImage was made from, for drawing the page again at
  // a printer's resolution; kept beside pageImage by every command that
  // changes a half of it.
  PageRecipe pageRecipe;

  std::int16_t previewWidth = 0, previewHeight = 0, pageWidth = 0, halfPageHeight = 0;
  RuntimeArray<float> monthDays;
  RuntimeArray2D<float> dayGrid;

  std::string secondsText, workFilePath;
  std::string photoDialogPath, saveDialogPath, loadDialogPath;
  std::string paperKind;
  float exitRequested = 0;

  MenuState menu;
  ErrorHandlerState errors;
  CalendarState calendar;
  FileState files;
  PrintState print;
};

// Switch the input method of the window's dialogs off and on.
void ImeOff(ProgramState& state);
void ImeOn(ProgramState& state);

}  // namespace pomurino
