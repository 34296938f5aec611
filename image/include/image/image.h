// What the image library offers, each in its own header: the bitmap and its
// pixel order, BMP and JPEG files, EXIF orientation, resampling. It stands on
// the system only.
#pragma once

#include "image/bitmap.h"            // Bitmap, Point, Rect: the program's pictures
#include "image/bmp_file.h"          // BMP files read and written
#include "image/exif.h"              // the orientation a JPEG file asks for
#include "image/image_conversion.h"  // JPEG files to bitmap files and back
#include "image/jpeg_decoder.h"      // JPEG data and files decoded
#include "image/jpeg_encoder.h"      // pictures encoded as JPEG
#include "image/photo_ahead.h"       // a JPEG photo decoded ahead, on a thread
#include "image/photo_file.h"        // photos told by content; PNG, WebP and HEIF photos
#include "image/pixel_order.h"       // pixels between the file's and the bitmap's order
#include "image/resample.h"          // a picture scaled to another size
