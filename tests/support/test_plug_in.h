// What the tests' own plug-in offers.
#pragma once

namespace pomurino::testing {

inline constexpr int kTestInterfaceVersion = 1;

struct TestInterface {
  int (*answer)();
};

}  // namespace pomurino::testing
