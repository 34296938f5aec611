// The local date and time of the machine, for the hosts' clocks.
#pragma once

namespace pomurino {

// The local date and time, for the program's clock texts.
struct LocalTime {
  int year = 2004, month = 1, day = 5, hour = 10, minute = 15, second = 7;
};

LocalTime LocalTimeNow();

}  // namespace pomurino
