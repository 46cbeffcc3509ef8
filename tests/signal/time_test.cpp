#include <gtest/gtest.h>

#include "signal/time.h"

using vorlo::signal::time::num;
using vorlo::signal::time::parse_rfc3339_ms;

namespace {
constexpr int64_t kBase = 1704164645000;  // 2024-01-02T03:04:05Z
}

TEST(ServiceTime, AcceptedForms) {
    const std::pair<const char*, int64_t> cases[] = {
        {"2024-01-02T03:04:05Z", kBase},
        {"2024-01-02T03:04:05.678Z", kBase + 678},
        {"2024-01-02t03:04:05z", kBase},
        {"2024-01-02 03:04:05Z", kBase},
        {"2024-01-02 05:04:05+02:00", kBase},
        {"2024-01-01T22:04:05-05:00", kBase},
        {"2024-01-02T03:04:05.5Z", kBase + 500},
        {"2024-01-02T03:04:05.1234Z", kBase + 123},
        {"2024-01-02T03:04:05.Z", kBase},
        {" \n2024-01-02T03:04:05Z\r\n ", kBase},
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const auto& [text, ms] : cases) {
        auto got = parse_rfc3339_ms(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, ms) << text;
    }
    EXPECT_EQ(parse_rfc3339_ms("2024-02-31T00:00:00Z"), parse_rfc3339_ms("2024-03-02T00:00:00Z"));
    EXPECT_EQ(parse_rfc3339_ms("2023-12-31T23:59:60Z"), parse_rfc3339_ms("2024-01-01T00:00:00Z"));
}

TEST(ServiceTime, RefusedForms) {
    for (const char* text :
         {"2024-01-02T03:04:05", "2024-01-02T03:04:05+0200", "2024-01-02T03:04:05+24:00",
          "2024-1-02T03:04:05Z", "2024-01-2T03:04:05Z", "20240-01-02T03:04:05Z",
          "2024-01-02T03:04Z", "2024-01-02T03:04:05:06Z", "2024-01-02T03:04:05.12aZ",
          "2024-13-02T03:04:05Z", "2024-01-32T03:04:05Z", "1970-01-01T00:00:00+01:00",
          "1969-12-31T23:59:59Z", "2024-01 -02T03:04:05Z", "", "T", "2024-01-02T"})
        EXPECT_FALSE(parse_rfc3339_ms(text).has_value()) << text;
}

TEST(ServiceTime, FixedWidthDigits) {
    EXPECT_EQ(num("07", 2), 7);
    EXPECT_FALSE(num("7", 2));
    EXPECT_FALSE(num("+7", 2));
    EXPECT_FALSE(num("\xef\xbc\x97", 3));  // a full-width digit
}
