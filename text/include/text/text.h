// What the text library offers, each in its own header: the program's cp932
// texts, numbers written and read, file names and dialog paths between cp932
// and the file system, the font and the text grid drawn on bitmaps. It
// stands on the image library.
#pragma once

#include "text/dialog_paths.h"  // program paths and filters for the file dialogs
#include "text/file_names.h"    // cp932 file names and the file system's bytes
#include "text/file_type.h"     // a file type of a dialog's filter
#include "text/font.h"          // the font that draws the program's characters
#include "text/number_text.h"   // numbers as the program writes and reads them
#include "text/sjis.h"          // cp932 texts to and from UTF-8
#include "text/text_grid.h"     // the window's grid of character cells
