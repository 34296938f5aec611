// What the printing library offers, each in its own header: the papers, the
// port the runtime prints through, the print shop's marks. The printers
// themselves come from the printing plug-in, opened by printing_plugin/loader/.
// It stands on the image, page recipe and system libraries, and links no
// printing library.
#pragma once

#include "printing/paper.h"             // the papers a page is printed on
#include "printing/print_shop_marks.h"  // a print shop's bleed and trim marks
#include "printing/printer_port.h"      // the printer as the runtime drives it
#include "printing/printer_reasons.h"   // the printer's reasons in the program's words
