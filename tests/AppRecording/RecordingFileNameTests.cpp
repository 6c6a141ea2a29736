/*
 * Checks that a recording's file name is the local time down to the millisecond plus the extension
 * of its format, also in another time zone and for a time before 1970.
 */
#include "Recording/RecordingFileName.hpp"

#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono;

TEST(RecordingFileName, FollowsTheLocalClockAndTheFormat) {
    ScopedEnvironment environment;
    environment.set("TZ", "UTC");
    ::tzset();
    // 2024-03-05 14:22:33 UTC
    const system_clock::time_point base{seconds{1709648553}};
    // Each row adds its milliseconds to the same base second, so the rows differ in the last three
    // digits and the extension. An apng recording gets the extension png.
    struct Case {
        OutputFormat format;
        milliseconds millis;
        std::string expected;
    } cases[] = {
        {OutputFormat::gif, 17ms, "2024-03-05_142233_017.gif"},
        {OutputFormat::webp, 0ms, "2024-03-05_142233_000.webp"},
        {OutputFormat::apng, 999ms, "2024-03-05_142233_999.png"},
        {OutputFormat::mp4, 500ms, "2024-03-05_142233_500.mp4"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected);
        const std::string name = RecordingFileName::make(row.format, base + row.millis);
        EXPECT_EQ(name, row.expected);
        // The date takes 10 characters, the time 6, the milliseconds 3 and the two underscores 2,
        // so the first dot is at index 21.
        EXPECT_EQ(name.find('.'), 21u);
    }
    // Before 1970 the milliseconds still count forward within the second.
    EXPECT_EQ(RecordingFileName::make(OutputFormat::gif, system_clock::time_point{-250ms}),
              "1969-12-31_235959_750.gif");
    // Five and a half hours ahead of UTC: 14:22:33 becomes 19:52:33.
    environment.set("TZ", "Asia/Kolkata");
    ::tzset();
    EXPECT_EQ(RecordingFileName::make(OutputFormat::gif, base), "2024-03-05_195233_000.gif");
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
