// What the printer library offers, each in its own header: the page drawn at
// any resolution, pictures as cairo surfaces, the PDF page, a CUPS job, a
// printer into a PDF file, a PDF made for a print shop. The programs reach
// it through the printing plug-in (printers/printing_plug_in.h); tests may
// link it directly. It stands on the image, text and printers libraries.
#pragma once

#include "printer/cairo_picture.h"     // pictures to and from cairo surfaces
#include "printer/page_drawing.h"      // the page drawn at any resolution
#include "printer/pdf_file_printer.h"  // a printer that writes one PDF file
#include "printer/pdf_page.h"          // pages drawn into a PDF document
#include "printer/print_job.h"         // the default CUPS printer
#include "printer/print_shop.h"        // a PDF made for a print shop
