// What the printer library offers, each in its own header: the page drawn at
// any resolution, pictures as cairo surfaces, the PDF page, a CUPS job, a
// printer into a PDF file, a PDF made for a print shop. The programs reach
// it through the printing plug-in (printing_plugin/loader/printing_plug_in.h); tests may
// link it directly. It stands on the image, text and printers libraries.
#pragma once

#include "printing_plugin/cairo_picture.h"     // pictures to and from cairo surfaces
#include "printing_plugin/page_drawing.h"      // the page drawn at any resolution
#include "printing_plugin/pdf_file_printer.h"  // a printer that writes one PDF file
#include "printing_plugin/pdf_page.h"          // pages drawn into a PDF document
#include "printing_plugin/print_job.h"         // the default CUPS printer
#include "printing_plugin/print_shop.h"        // a PDF made for a print shop
