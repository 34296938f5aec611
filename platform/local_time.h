// The local date and time of the machine, for the hosts' clocks.
#pragma once

#include "platform/host.h"

namespace pomurino {

Host::LocalTime LocalTimeNow();

}  // namespace pomurino
