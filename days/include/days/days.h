// What the days library offers: the choices a page makes beyond the plain
// month, the family's dates read from CSV and iCalendar files, the era
// years, and the lunisolar calendar with its 六曜 from the Sun and the Moon.
// It stands on the text library.
#pragma once

#include "days/astronomy.h"      // new moons and the Sun's longitude
#include "days/dates_file.h"     // the family's dates from a CSV or iCalendar file
#include "days/day_choices.h"    // what a page shows beyond the plain month
#include "days/era.h"            // the era years of a month
#include "days/lunisolar.h"      // the lunar date and 六曜 of a day
#include "days/settings_file.h"  // the window's choices from the user's settings
