/*
 * Checks the parts of the DevTools protocol layer that need no connection: encoding a command,
 * reading a frame, and turning a page box into a screen rectangle. Encoded commands are parsed
 * again and compared as values, so spacing does not matter. The geometry tests make a calibration
 * from a window and the page's own sizes, then resolve boxes through it or without one.
 */
#include "Foundation/JSONReader.hpp"
#include "Driving/CDPCalibration.hpp"
#include "Driving/CDPCommand.hpp"
#include "Driving/CDPGeometry.hpp"
#include "Driving/CDPMessage.hpp"
#include "Driving/DemoDriverError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(CDPCommand, EncodesParamsOnlyWhenThereAreAny) {
    JSONValue bare = JSONReader::parse(CDPCommand{1, "Page.enable", {}}.encoded());
    EXPECT_EQ(bare, JSONValue::object({{"id", 1}, {"method", "Page.enable"}}));
    JSONValue full = JSONReader::parse(CDPCommand{7, "Runtime.evaluate", {{"expression", "1+1"}}}.encoded());
    EXPECT_EQ(full, JSONValue::object({{"id", 7},
                                       {"method", "Runtime.evaluate"},
                                       {"params", JSONValue::object({{"expression", "1+1"}})}}));
    // Building the command works; NaN has no JSON form, so encoding is where it fails.
    CDPCommand bad{2, "X", {{"n", std::numeric_limits<double>::quiet_NaN()}}};
    EXPECT_ANY_THROW(bad.encoded());
}

TEST(CDPMessage, ParsesFrames) {
    // One frame and the fields expected from it. hasResult and isError are independent: a frame
    // with both a result and an error sets both.
    struct Row {
        std::string frame;
        std::optional<std::int64_t> id;
        std::optional<std::string> method;
        bool hasResult;
        bool isError;
        std::optional<std::string> errorMessage;
    };
    // A field of the wrong type is treated as absent and the frame still parses: 7.5 and "7" give
    // no id, though 7.0 gives 7. The large id is 2^53 + 1, which a double would round to
    // 9007199254740992, so it must be read as an integer. An error or a result counts only when it
    // is an object, so "boom", 5 and [1] are ignored.
    const std::vector<Row> rows = {
        {R"({"id":7,"result":{"a":1}})", 7, {}, true, false, {}},
        {R"({"id":7.0,"result":{}})", 7, {}, true, false, {}},
        {R"({"id":7.5,"result":{}})", {}, {}, true, false, {}},
        {R"({"id":"7","result":{}})", {}, {}, true, false, {}},
        {R"({"id":9007199254740993})", 9007199254740993, {}, false, false, {}},
        {R"({"method":"Page.loadEventFired","params":{}})", {}, "Page.loadEventFired", false, false, {}},
        {R"({"id":3,"result":{},"error":{"message":"boom"}})", 3, {}, true, true, "boom"},
        {R"({"id":3,"error":{"code":-32000}})", 3, {}, false, true, "CDP error"},
        {R"({"id":3,"error":"boom"})", 3, {}, false, false, {}},
        {R"({"id":3,"error":5,"result":[1]})", 3, {}, false, false, {}},
        {R"({"method":5})", {}, {}, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        CDPMessage message = CDPMessage::parse(row.frame);
        EXPECT_EQ(message.id, row.id);
        EXPECT_EQ(message.method, row.method);
        EXPECT_EQ(message.result.has_value(), row.hasResult);
        EXPECT_EQ(message.isError, row.isError);
        EXPECT_EQ(message.errorMessage, row.errorMessage);
    }
}

TEST(CDPMessage, RefusesWhatIsNotAnObject) {
    for (const char* frame : {"[1,2]", "3", "\"text\""}) {
        SCOPED_TRACE(frame);
        try {
            CDPMessage::parse(frame);
            // Without this, a parse that succeeds would go unnoticed, since the check sits in the
            // catch.
            ADD_FAILURE() << "parsed";
        } catch (const DemoDriverError& error) {
            EXPECT_EQ(error, DemoDriverError::actionFailed("Malformed CDP message"));
        }
    }
    // Text that is not JSON fails with the reader's JSONReadError, not converted to a driver
    // error, so a caller of parse() has two error types to expect.
    for (const char* frame : {"", "{", "not json"}) {
        SCOPED_TRACE(frame);
        EXPECT_THROW(CDPMessage::parse(frame), JSONReadError);
    }
}

TEST(CDPGeometry, CalibratesAndMapsBoxes) {
    const Rect window{100, 50, 1200, 800};
    const JSONValue::Object box{{"x", 10}, {"y", 20}, {"w", 100}, {"h", 30}};
    struct Row {
        double ow, oh, ih;
        double scale, inset;
        Rect screen;
    };
    // The scale works out as window width over ow, and the inset as (oh - ih) times the scale:
    // 1200/1200 = 1 with 80*1 = 80, then 1200/600 = 2 with 40*2 = 80. At scale 2 the box starts at
    // x = 100 + 10*2 = 120 and y = 50 + 80 + 20*2 = 170.
    for (const Row& row : {Row{1200, 800, 720, 1, 80, {110, 150, 100, 30}}, Row{600, 400, 360, 2, 80, {120, 170, 200, 60}}}) {
        SCOPED_TRACE(row.ow);
        auto calibration = CDPCalibration::make(window, row.ow, row.oh, row.ih);
        ASSERT_TRUE(calibration);
        EXPECT_EQ(calibration->scale, row.scale);
        EXPECT_EQ(calibration->contentTopInset, row.inset);
        CDPGeometry::Resolved resolved = CDPGeometry::resolve(box, calibration);
        EXPECT_EQ(resolved.screenRect, row.screen);
        // The centre stays in page units, so it is the same at both scales.
        EXPECT_EQ(resolved.pageCenter, (Point{60, 35}));
    }
    EXPECT_EQ(CDPCalibration::make(window, 1200, 800, 720)->contentRect(), (Rect{100, 130, 1200, 720}));

    // Without a calibration the page box is passed on unchanged as the screen rectangle.
    CDPGeometry::Resolved plain = CDPGeometry::resolve(box, std::nullopt);
    EXPECT_EQ(plain.screenRect, (Rect{10, 20, 100, 30}));
    EXPECT_EQ(plain.pageCenter, (Point{60, 35}));
    // A box of zero size is accepted, unlike one with a missing or non-numeric side.
    EXPECT_EQ(CDPGeometry::resolve({{"x", 1}, {"y", 2}, {"w", 0}, {"h", 0}}, std::nullopt).screenRect, (Rect{1, 2, 0, 0}));
}

TEST(CDPGeometry, RefusesUnusableInput) {
    // Each row spoils one of ow, oh and the window width w with zero or NaN. No usable scale comes
    // from these, so make() returns an empty optional.
    for (auto [ow, oh, w] : {std::tuple{0.0, 800.0, 1200.0}, {1200.0, 0.0, 1200.0}, {1200.0, 800.0, 0.0},
                             {std::nan(""), 800.0, 1200.0}}) {
        SCOPED_TRACE(ow);
        EXPECT_FALSE(CDPCalibration::make({0, 0, w, 800}, ow, oh, 700));
    }
    // The first box has no h and the second has it as text; a string of digits is not converted.
    for (const JSONValue::Object& box : {JSONValue::Object{{"x", 1}, {"y", 2}, {"w", 3}},
                                         JSONValue::Object{{"x", 1}, {"y", 2}, {"w", 3}, {"h", "4"}}}) {
        try {
            CDPGeometry::resolve(box, std::nullopt);
            ADD_FAILURE() << "resolved";
        } catch (const DemoDriverError& error) {
            EXPECT_EQ(error, DemoDriverError::notFound("element not found or not visible"));
        }
    }
}

} // namespace
} // namespace movlark
