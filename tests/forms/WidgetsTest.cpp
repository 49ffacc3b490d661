#include "Widgets.h"

#include <gtest/gtest.h>

using kel::formatFloat;

TEST(FormatFloat, Placeholder) { EXPECT_EQ(formatFloat("0;-0", 2.6), "3"); }
