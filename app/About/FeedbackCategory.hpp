#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The kinds of feedback, in the order of the form's picker.
enum class FeedbackCategory { general, bug, feature };

namespace FeedbackCategories {

inline constexpr std::array<FeedbackCategory, 3> allCases = {FeedbackCategory::general, FeedbackCategory::bug,
                                                             FeedbackCategory::feature};

// "general", "bug", "feature": what the receiver gets as "category".
std::string_view rawValue(FeedbackCategory category);
std::optional<FeedbackCategory> fromRawValue(std::string_view text);
// "General", "Report Bug", "Request Feature".
std::string label(FeedbackCategory category);
// The text a message starts from; empty for general.
std::string messageTemplate(FeedbackCategory category);

} // namespace FeedbackCategories
} // namespace movlark
