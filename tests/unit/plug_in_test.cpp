// Plug-ins are found from the build tree through the program's own run path,
// and a missing plug-in or entry point is a failure, never a crash.
#include "system/plug_in.h"

#include <gtest/gtest.h>

namespace pomurino {
namespace {

TEST(PlugIn, OpensTheBuildsOwnPlugInAndFindsItsEntryPoint) {
  Result<PlugIn> plug_in = PlugIn::Open("libpomurino_test_plug_in.so");
  ASSERT_TRUE(plug_in.ok());
  Result<void*> address = plug_in.value().Address("pomurino_test_plug_in_answer");
  ASSERT_TRUE(address.ok());
  EXPECT_EQ(reinterpret_cast<int (*)()>(address.value())(), 42);
}

TEST(PlugIn, MissingPlugInsAndEntryPointsAreFailures) {
  Result<PlugIn> missing = PlugIn::Open("libpomurino_no_such_plug_in.so");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, FailureKind::kPartMissing);
  EXPECT_STREQ(missing.failure().message, "libpomurino_no_such_plug_in.so");

  Result<PlugIn> plug_in = PlugIn::Open("libpomurino_test_plug_in.so");
  ASSERT_TRUE(plug_in.ok());
  Result<void*> address = plug_in.value().Address("no_such_entry_point");
  ASSERT_FALSE(address.ok());
  EXPECT_EQ(address.failure().kind, FailureKind::kPartMissing);
  EXPECT_STREQ(address.failure().message, "libpomurino_test_plug_in.so");
}

}  // namespace
}  // namespace pomurino
