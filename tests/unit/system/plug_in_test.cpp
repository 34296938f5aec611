// Plug-ins are found from the build tree through the program's own run path;
// each offers its interface through the one entry point, for the interface
// version the program asks; a missing plug-in or an interface of another
// version is a failure that names the plug-in, never a crash.
#include "system/plug_in.h"

#include <gtest/gtest.h>

#include "support/test_plug_in.h"

namespace pomurino {
namespace {

using testing::kTestInterfaceVersion;
using testing::TestInterface;

constexpr char kTestPlugIn[] = "libpomurino_test_plug_in.so";

TEST(PlugIn, OpensTheBuildsOwnPlugInAndTakesItsInterface) {
  Result<PlugIn> plug_in = PlugIn::Open(kTestPlugIn);
  ASSERT_TRUE(plug_in.ok());
  Result<const TestInterface*> offered =
      plug_in.value().Offered<TestInterface>(kTestInterfaceVersion);
  ASSERT_TRUE(offered.ok());
  EXPECT_EQ(offered.value()->answer(), 42);
}

TEST(PlugIn, MissingPlugInsAndInterfacesOfOtherVersionsAreFailuresNamingThePlugIn) {
  Result<PlugIn> missing = PlugIn::Open("libpomurino_no_such_plug_in.so");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, FailureKind::kPartMissing);
  EXPECT_STREQ(missing.failure().message, "libpomurino_no_such_plug_in.so");

  Result<PlugIn> plug_in = PlugIn::Open(kTestPlugIn);
  ASSERT_TRUE(plug_in.ok());
  for (const int version : {kTestInterfaceVersion - 1, kTestInterfaceVersion + 1}) {
    Result<const TestInterface*> offered = plug_in.value().Offered<TestInterface>(version);
    ASSERT_FALSE(offered.ok()) << version;
    EXPECT_EQ(offered.failure().kind, FailureKind::kPartMissing);
    EXPECT_STREQ(offered.failure().message, kTestPlugIn);
  }
}

}  // namespace
}  // namespace pomurino
