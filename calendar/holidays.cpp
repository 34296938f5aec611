#include "calendar/holidays.h"

namespace pomurino::holidays {

HolidayKind Classify(std::chrono::year_month_day) { return HolidayKind::kNone; }
int VernalEquinoxDay(int) { return 0; }
int AutumnalEquinoxDay(int) { return 0; }

}  // namespace pomurino::holidays
