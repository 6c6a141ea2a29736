#include "Platform/X11PointClicker.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The clicker reports nothing to its caller: a click it cannot deliver is dropped and logged.
TEST(X11PointClickerTest, DropsUndeliverableClicksWithALogLine) {
    test::ScopedEnvironment nowhere;
    nowhere.set("DISPLAY", ":9999");
    test::LogCapture log;
    X11PointClicker clicker;
    clicker.click({10, 10});
    clicker.click({std::nan(""), 10});
    clicker.click({1e9, 10});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("MovlarkCore: click dropped: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "MovlarkCore: click dropped: the point is outside the X coordinate range");
    EXPECT_EQ(lines[2], "MovlarkCore: click dropped: the point is outside the X coordinate range");
}

} // namespace
} // namespace movlark
