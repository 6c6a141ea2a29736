/*
 * Checks the small value types that parsed script commands are made of: the label each sampled
 * instruction reports, equality between instructions, and the conversion between enumerations and
 * their script spelling. The tests build instructions directly, without lexing or parsing, so a
 * failure here points at the types themselves.
 */
#include "ScriptTestSupport.hpp"

#include "Scripting/ScriptInstruction.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using I = ScriptInstruction;

TEST(ScriptInstruction, CommandLabels) {
    // Different instructions may share a label: Click and ClickTarget both report "click", so a
    // label does not identify the instruction type.
    const std::vector<std::pair<ScriptInstruction, std::string>> cases = {
        {I::Click{}, "click"},
        {I::ClickTarget{S("text:Save")}, "click"},
        {I::WaitForIdle{N(1)}, "wait-for-idle"},
        {I::SpotlightShift{{SpotlightTarget::Stdout{"o", 0}}, N(1)}, "spotlight-shift"},
        {I::ClickButtonInDialog{std::nullopt, S("OK")}, "click-button-in-dialog"},
        {I::ZoomOut{}, "zoom-out"},
        {I::CaptureWindow{{WindowTarget::WindowID{N(1)}}, std::nullopt}, "capture-window"},
        {I::SetBackground{S("#000000")}, "set-background"},
        {I::ClearFx{}, "clear-fx"},
        {I::Outro{S("x"), std::nullopt, 1}, "outro"},
    };
    for (const auto& [instruction, label] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(instruction.commandLabel(), label);
    }
}

// Equality needs the same alternative and the same payload. The Type pair differs only in its last
// flag, and the Intro and Outro pair only in the alternative.
TEST(ScriptInstruction, EqualityByCaseAndPayload) {
    EXPECT_NE(ScriptInstruction(I::Type{S("hi"), false, 0.05, false}),
              ScriptInstruction(I::Type{S("hi"), false, 0.05, true}));
    EXPECT_NE(ScriptInstruction(I::Intro{S("x"), std::nullopt, 1}),
              ScriptInstruction(I::Outro{S("x"), std::nullopt, 1}));
    // Numbers follow floating-point rules, where NaN differs from itself, so two identical NaN
    // waits are unequal. Code that looks for an instruction by equality will not find such a one.
    EXPECT_NE(ScriptInstruction(I::Wait{N(std::numeric_limits<double>::quiet_NaN())}),
              ScriptInstruction(I::Wait{N(std::numeric_limits<double>::quiet_NaN())}));
    EXPECT_EQ(ScriptInstruction(I::Wait{V("t")}), ScriptInstruction(I::Wait{V("t")}));
    EXPECT_NE(S("1"), N(1));
}

// Matching is exact: "LEFT", " up" and "Glow" give nullopt because neither case nor blanks are
// adjusted. Unknown spellings also give nullopt instead of a default.
TEST(ScriptInstruction, RawValueEnumerations) {
    EXPECT_EQ(fromRawValue<ScrollDirection>("left"), ScrollDirection::left);
    EXPECT_EQ(fromRawValue<ScrollDirection>("LEFT"), std::nullopt);
    EXPECT_EQ(fromRawValue<ScrollDirection>(" up"), std::nullopt);
    EXPECT_EQ(fromRawValue<MouseButtonType>("middle"), std::nullopt);
    EXPECT_EQ(rawValue(MouseButtonType::right), "right");
    EXPECT_EQ(fromRawValue<AudioSource>("Mic"), std::nullopt);
    EXPECT_EQ(fromRawValue<AudioSource>("both"), AudioSource::both);
    EXPECT_TRUE(includesSystem(AudioSource::both) && includesMic(AudioSource::both));
    EXPECT_FALSE(includesMic(AudioSource::system));
    EXPECT_FALSE(includesSystem(AudioSource::mic));
    EXPECT_EQ(fromRawValue<HighlightStyle>("glow"), HighlightStyle::glow);
    EXPECT_EQ(fromRawValue<HighlightStyle>("Glow"), std::nullopt);
    EXPECT_EQ(fromRawValue<ZoomMode>("page"), ZoomMode::page);
    EXPECT_EQ(rawValue(ZoomMode::digital), "digital");
}

} // namespace
} // namespace movlark::test
