// Code page 932 conversion.
#include <gtest/gtest.h>

#include "common/cp932.h"

TEST(Cp932, AsciiPassesUnchanged) { EXPECT_EQ(cp932::FromUtf8("News 24"), "News 24"); }
