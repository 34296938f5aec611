// What the printers library offers, each in its own header: the papers, the
// port the runtime prints through, the print shop's marks, the printing
// plug-in's entry point and the printers opened from it. It stands on the
// image, page and system libraries, and links no printing library.
#pragma once

#include "printers/paper.h"             // the papers a page is printed on
#include "printers/plugged_printers.h"  // the program's printers, from the plug-in
#include "printers/print_shop_marks.h"  // a print shop's bleed and trim marks
#include "printers/printer_port.h"      // the printer as the runtime drives it
#include "printers/printer_reasons.h"   // the printer's reasons in the program's words
#include "printers/printing_plug_in.h"  // the plug-in's entry point
