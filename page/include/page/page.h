// What the page library offers, each in its own header: the page's recipe,
// its drawing at any resolution, pictures as cairo surfaces. It stands on
// the image and text libraries.
#pragma once

#include "page/cairo_picture.h"  // pictures to and from cairo surfaces
#include "page/page_drawing.h"   // the page drawn at any resolution
#include "page/page_recipe.h"    // what each half of the page was made from
