// What the printer library offers, each in its own header: the papers, the
// port the runtime prints through, the PDF page, a CUPS job, a printer into a
// PDF file. It stands on the image library.
#pragma once

#include "printer/paper.h"             // the papers a page is printed on
#include "printer/pdf_file_printer.h"  // a printer that writes one PDF file
#include "printer/pdf_page.h"          // pages drawn into a PDF document
#include "printer/print_job.h"         // the default CUPS printer
#include "printer/print_shop.h"        // a PDF made for a print shop
#include "printer/printer_port.h"      // the printer as the runtime drives it
