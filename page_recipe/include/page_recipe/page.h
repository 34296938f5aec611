// What the page library offers: the page's recipe, what each half of the
// page was made from, so that a printer can draw it again at its own
// resolution (the drawing itself is the printer library's). It stands on the
// image library.
#pragma once

#include "page_recipe/page_recipe.h"  // what each half of the page was made from
