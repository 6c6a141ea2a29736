/*
 * Checks how key presses in an event list become on-screen badges, and how frame timing is evened
 * out during typing. The badge tests go from naming a key, through choosing which presses count,
 * to font size and layout, and then read pixels from frames run through process. They compare the
 * fill colour at one chosen pixel, whose place comes from KeystrokeBadge::layout. The smoother
 * tests first find bursts of presses, then check the delays given to frames around one burst.
 */
#include "EffectsTestSupport.hpp"

#include "Processing/KeystrokeBadge.hpp"
#include "Processing/TypeSmoother.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace effects_test;

constexpr uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

TEST(KeystrokeBadge, DisplayTextOrdersModifiersThenTheKeyName) {
    struct Row {
        uint16_t code;
        uint64_t modifiers;
        const char* text;
    } rows[] = {
        {8, kCommand, "Super+C"},
        {8, kControl, "Ctrl+C"},
        {51, kControl | kOption, "Ctrl+Alt+Backspace"},
        {10, kCommand, "Super+?"},
        {0, kCommand | kShift | kOption | kControl, "Shift+Ctrl+Alt+Super+A"},
        {21, kCommand | kShift, "Shift+Super+4"},
        {36, 0, "Return"},
        {42, kControl, "Ctrl+\\"},
        {123, 0, "←"},
        {124, 0, "→"},
        {125, 0, "↓"},
        {126, 0, "↑"},
        {122, 0, "F1"},
        {111, kOption, "Alt+F12"},
        // Other flag bits (caps lock, the numeric-pad and function-key flags) are not shown.
        {8, kCommand | 0x10000 | 0x200000 | 0x800000 | 0x100, "Super+C"},
        {0xffff, 0, "?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(KeystrokeBadge::displayText(row.code, row.modifiers), row.text);
    }
}

// A code without a name makes keyName return an empty result, and displayText puts "?" in its
// place, as for code 10 above. The two counts fix the table sizes, so adding a key means changing
// them too.
TEST(KeystrokeBadge, KeyNameTableCoversTheAnsiKeysOnly) {
    EXPECT_EQ(KeystrokeBadge::keyCodeNames().size(), 67u);
    EXPECT_EQ(KeystrokeBadge::keyName(49), "Space");
    EXPECT_EQ(KeystrokeBadge::keyName(53), "Esc");
    EXPECT_EQ(KeystrokeBadge::keyName(22), "6");
    EXPECT_EQ(KeystrokeBadge::keyName(23), "5");
    for (uint16_t code : {10, 50, 52, 54, 76, 127, 0xffff}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(KeystrokeBadge::keyName(code));
    }
    EXPECT_EQ(KeystrokeBadge::specialKeys().size(), 19u);
}

// A press counts when its key is a special key or when Command, Control or Option is held. Shift
// alone is not enough, and space and delete are left out although both have names. The mouse press
// in the list must add nothing.
TEST(KeystrokeBadge, OnlyShortcutsAndSpecialKeysBecomeKeystrokes) {
    struct Row {
        const char* name;
        uint16_t code;
        uint64_t modifiers;
        bool badge;
    } rows[] = {
        {"plain a", 0, 0, false},
        {"shift a", 0, kShift, false},
        {"space", 49, 0, false},
        {"delete", 51, 0, false},
        {"return", 36, 0, true},
        {"tab", 48, 0, true},
        {"esc", 53, 0, true},
        {"left arrow", 123, 0, true},
        {"F5", 96, 0, true},
        {"shift return", 36, kShift, true},
        {"command a", 0, kCommand, true},
        {"control a", 0, kControl, true},
        {"option a", 0, kOption, true},
        {"caps lock a", 0, 0x10000, false},
        {"command unnamed", 10, kCommand, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto keystrokes =
            KeystrokeBadge::extractKeystrokes({keyDown(2.5, row.code, row.modifiers), mouseDown(3, 1, 1)});
        ASSERT_EQ(keystrokes.size(), row.badge ? 1u : 0u);
        if (row.badge) {
            EXPECT_EQ(keystrokes[0].timestamp, 2.5);
            EXPECT_EQ(keystrokes[0].displayText, KeystrokeBadge::displayText(row.code, row.modifiers));
        }
    }
}

TEST(KeystrokeBadge, FontSizeFollowsFrameWidthWithinLimits) {
    // The size is 3% of the width held between 14 and 32: 300 gives 9 and is raised to 14, 1066
    // gives 31.98 and stays, 2000 gives 60 and is cut to 32.
    struct Row {
        int width;
        double size;
    } rows[] = {{300, 14}, {466, 14}, {1000, 30}, {1066, 31.98}, {2000, 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_NEAR(KeystrokeBadge::badgeFont(row.width).size, row.size, 1e-9);
        EXPECT_EQ(KeystrokeBadge::badgeFont(row.width).name, "HelveticaNeue-Bold");
    }
}

TEST(KeystrokeBadge, BadgeIsCentredAboveTheBottomAroundTheText) {
    const TextMetrics text{100, 20, 16, 4};
    // The badge is the text plus 12 pixels at each side and 8 above and below: 100 + 24 = 124
    // wide, 20 + 16 = 36 high. Its left edge is (1000 - 124) / 2 = 438. The baseline is 20 + 8 + 4
    // = 32, counted upwards, the 4 being the descent.
    const auto layout = KeystrokeBadge::layout(1000, text);
    EXPECT_EQ(layout.badge, (Rect{438, 20, 124, 36}));
    // The text's bounds sit 12 pixels in from the left and 8 up from the bottom of the badge.
    EXPECT_EQ(layout.textBaseline, (Point{450, 32}));
    EXPECT_DOUBLE_EQ(layout.textBaseline.y - text.descent, layout.badge.y + 8);
    EXPECT_DOUBLE_EQ(layout.badge.x + layout.badge.width / 2, 500);
}

class KeystrokeBadgeFrames : public ::testing::Test {
protected:
    // White 600 × 400 frames: the badge darkens what it covers.
    const Image white = solidImage(600, 400, 255, 255, 255);
    const KeystrokeBadge badge{};

    // A point inside the badge for `text` but left of the text itself: pure badge fill.
    static std::pair<int, int> fillPixel(const std::string& text, int width, int height) {
        auto layout =
            KeystrokeBadge::layout(width, Canvas::measureText(text, KeystrokeBadge::badgeFont(width)));
        const int x = static_cast<int>(layout.badge.x) + 5;
        const int yUp = static_cast<int>(layout.badge.y + layout.badge.height / 2);
        // Layout counts y up from the bottom while pixelBGRA counts rows down from the top.
        // Without the flip the sample would fall near the top edge, where no badge is drawn.
        return {x, height - 1 - yUp};
    }
};

TEST_F(KeystrokeBadgeFrames, ShowsTheBadgeForSixTenthsOfASecondFadingAtTheEnd) {
    const std::vector<double> times{0.99, 1.0, 1.2, 1.4, 1.5, 1.6, 1.7};
    // The press at 1.0 shows from 1.0 up to but not including 1.6, fading over the last 0.2
    // seconds: the fill is still 0.75 at 1.4 and half of that, 0.375, at 1.5.
    const auto out = badge.process(framesAt(white, times), {keyDown(1.0, 8, kCommand)}, 10);
    ASSERT_EQ(out.size(), times.size());
    const auto [x, y] = fillPixel("Super+C", 600, 400);
    struct Row {
        std::size_t index;
        std::optional<double> fillAlpha;
    } rows[] = {{0, std::nullopt}, {1, 0.75},         {2, 0.75},        {3, 0.75},
                {4, 0.375},        {5, std::nullopt}, {6, std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(times[row.index]);
        const Image& image = out[row.index].image;
        if (!row.fillAlpha) {
            EXPECT_TRUE(image.sharesStorageWith(white));
            continue;
        }
        // Black at alpha a over white leaves 255 × (1 - a): 0.75 gives 63.75, rounded to 64, and
        // 0.375 gives 159.
        const auto expected = static_cast<uint8_t>(std::lround(255 * (1 - *row.fillAlpha)));
        EXPECT_TRUE(near(image.pixelBGRA(x, y), {expected, expected, expected, 255}, 2))
            << int(image.pixelBGRA(x, y)[0]);
    }
}

TEST_F(KeystrokeBadgeFrames, ANewerKeystrokeReplacesTheBadgeAtOnce) {
    const std::string wide = "Shift+Ctrl+Alt+Super+Return", narrow = "Super+C";
    // At 1.35 both presses are within their 0.6 seconds, so this single frame shows which of them
    // wins.
    const auto out = badge.process(
        framesAt(white, {1.35}),
        {keyDown(1.0, 36, kControl | kOption | kShift | kCommand), keyDown(1.3, 8, kCommand)}, 30);
    const auto [wideX, wideY] = fillPixel(wide, 600, 400);
    const auto [narrowX, narrowY] = fillPixel(narrow, 600, 400);
    // The narrow sample lies 5 pixels inside its badge, so a sample more than 10 further left is
    // outside that badge. Otherwise the white check below could hit the narrow badge itself.
    ASSERT_LT(wideX, narrowX - 10);
    EXPECT_TRUE(near(out[0].image.pixelBGRA(narrowX, narrowY), {64, 64, 64, 255}, 2));
    EXPECT_TRUE(near(out[0].image.pixelBGRA(wideX, wideY), {255, 255, 255, 255}, 0));
}

TEST_F(KeystrokeBadgeFrames, LastFrameTakesOneNominalFrameTime) {
    const auto out = badge.process(framesAt(white, {0.0, 0.5, 1.5}), {}, 20);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].delay, 0.5);
    EXPECT_DOUBLE_EQ(out[1].delay, 1.0);
    EXPECT_DOUBLE_EQ(out[2].delay, 0.05);
}

// Over a window that does not change, capture hands over one frame for the whole stretch: every
// badge still shows for its time, on frames cut where it appears, fades and goes, and the
// picture keeps its length.
TEST_F(KeystrokeBadgeFrames, EveryBadgeShowsOverAStillPicture) {
    std::vector<TimestampedFrame> still;
    still.emplace_back(white, 0.0, std::nullopt, 4.0);
    std::vector<InputEvent> events;
    // The presses are 0.7 apart, so each badge is gone 0.1 before the next begins, and the last
    // ends at 3.9, within the 4-second frame.
    const std::vector<double> keys{0.5, 1.2, 1.9, 2.6, 3.3};
    for (double t : keys)
        events.push_back(keyDown(t, 122)); // F1
    const auto out = badge.process(still, events, 10);
    double total = 0;
    for (const auto& frame : out)
        total += frame.delay;
    EXPECT_NEAR(total, 4.0, 1e-9);

    const auto [x, y] = fillPixel("F1", 600, 400);
    // The frame on screen at playback time t.
    auto shownAt = [&](double t) -> const Image& {
        double start = 0;
        for (const auto& frame : out) {
            if (t < start + frame.delay) return frame.image;
            start += frame.delay;
        }
        return out.back().image;
    };
    for (double t : keys) {
        SCOPED_TRACE(t);
        // Two samples come before the fade starts at 0.4 and one after the end at 0.6: for the
        // press at 0.5 they are 0.55, 0.8 and 1.15, the last still ahead of the press at 1.2.
        EXPECT_TRUE(near(shownAt(t + 0.05).pixelBGRA(x, y), {64, 64, 64, 255}, 2));
        EXPECT_TRUE(near(shownAt(t + 0.3).pixelBGRA(x, y), {64, 64, 64, 255}, 2));
        EXPECT_TRUE(near(shownAt(t + 0.65).pixelBGRA(x, y), {255, 255, 255, 255}, 0));
    }
    EXPECT_TRUE(near(shownAt(0.2).pixelBGRA(x, y), {255, 255, 255, 255}, 0));
}

// Presses are taken in time order, other events are ignored, and a run goes on while the next
// press comes less than 0.2 seconds later. It is reported by its first and last times, and only
// when those differ, so two keys at one instant give nothing.
TEST(TypeSmoother, FindsBurstsOfKeyDownsLessThanTheGapApart) {
    const TypeSmoother smoother;
    struct Row {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<TypeSmoother::BurstRange> bursts;
    } rows[] = {
        {"burst and a lone key",
         {keyDown(1.0, 0), keyDown(1.1, 1), keyDown(1.25, 2), keyDown(2.0, 3)},
         {{1.0, 1.25}}},
        {"a gap of exactly the burst gap closes the run", {keyDown(0.0, 0), keyDown(0.2, 1)}, {}},
        {"unsorted, with modifiers and mouse events",
         {keyDown(3.1, 0, kCommand), mouseDown(3.05, 0, 0), keyDown(3.0, 1), keyDown(5, 2), keyDown(5.15, 3)},
         {{3.0, 3.1}, {5, 5.15}}},
        {"one key", {keyDown(1, 0)}, {}},
        {"two keys at the same time", {keyDown(1, 0), keyDown(1, 1)}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(smoother.detectBursts(row.events), row.bursts);
    }
}

TEST(TypeSmoother, EvensOutDelaysInsideBurstsOnly) {
    const Image image = solidImage(4, 4, 1, 2, 3);
    const std::vector<double> times{0.0, 0.9, 0.95, 1.1, 1.3, 1.31, 2.0, 2.5};
    const auto out = TypeSmoother().process(
        framesAt(image, times), {keyDown(1.0, 0), keyDown(1.1, 1), keyDown(1.25, 2), keyDown(2.0, 3)}, 25);
    ASSERT_EQ(out.size(), times.size());
    // The even delay is 1 / 25 = 0.04. The burst runs from 1.0 to 1.25, yet the frames at 0.95 and
    // 1.3, each 0.05 outside it, are evened out too, while those at 0.9 and 1.31 keep the time to
    // the next frame. The last frame has no next and takes 0.5, like the one before it.
    const double expected[] = {0.9, 0.95 - 0.9, 0.04, 0.04, 0.04, 2.0 - 1.31, 0.5, 0.5};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(times[i]);
        EXPECT_DOUBLE_EQ(out[i].delay, expected[i]);
        EXPECT_TRUE(out[i].image.sharesStorageWith(image));
        EXPECT_FALSE(out[i].sourceTimestamp);
    }
}

} // namespace
} // namespace movlark
