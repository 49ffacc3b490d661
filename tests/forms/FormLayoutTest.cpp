#include "FormLayout.h"

#include <gtest/gtest.h>

TEST(FormLayout, Placeholder) { EXPECT_EQ(kel::limitTo(50, 200, 500), 200); }
