// The process environment through GetEnvironmentVariableW and SetEnvironmentVariableW.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using tq::test::U8;

const OLECHAR* const kName = OLESTR("TQ_PLATFORM_ENVIRONMENT_TEST");

class EnvironmentTest : public ::testing::Test {
  protected:
    void TearDown() override { SetEnvironmentVariableW(kName, nullptr); }
};

TEST_F(EnvironmentTest, ValuesRoundTrip) {
    const OLECHAR* const values[] = {OLESTR("plain"), OLESTR("with spaces and = signs"),
                                     OLESTR("Gr\u00FC\u00DFe \u65E5\u672C \U0001F600")};
    for (const OLECHAR* value : values) {
        SCOPED_TRACE(U8(value));
        ASSERT_TRUE(SetEnvironmentVariableW(kName, value));
        OLECHAR text[64] = {};
        DWORD length = GetEnvironmentVariableW(kName, text, 64);
        EXPECT_EQ(length, tq::OleLength(value));
        EXPECT_EQ(U8(text), U8(value));
    }
}

// A buffer too small gets nothing and the answer is the size needed, terminator included;
// the length returned on success leaves it out.
TEST_F(EnvironmentTest, BufferSizes) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, OLESTR("12345")));
    OLECHAR text[8] = {};
    EXPECT_EQ(GetEnvironmentVariableW(kName, text, 5), 6U);
    EXPECT_EQ(GetEnvironmentVariableW(kName, nullptr, 0), 6U);
    EXPECT_EQ(GetEnvironmentVariableW(kName, text, 6), 5U);
    EXPECT_EQ(U8(text), "12345");
}

TEST_F(EnvironmentTest, RemovedAndMissingVariables) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, OLESTR("x")));
    ASSERT_TRUE(SetEnvironmentVariableW(kName, nullptr));
    OLECHAR text[8] = {};
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(kName, text, 8), 0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

}  // namespace
