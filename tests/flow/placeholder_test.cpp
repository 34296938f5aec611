/*
 * One empty test, which passes because no assertion in it can fail.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Flow) {}
