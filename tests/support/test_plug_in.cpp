// A plug-in of the one shape, for the plug-in loader's tests: it offers a
// TestInterface of version 1 only.
#include "support/test_plug_in.h"

namespace {

int Answer() {
  return 42;
}

constexpr pomurino::testing::TestInterface kInterface{Answer};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* pomurino_plug_in(
    int interface_version) {
  return interface_version == pomurino::testing::kTestInterfaceVersion ? &kInterface : nullptr;
}
