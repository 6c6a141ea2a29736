/*
 * Maps each feedback category to its wire name, its localized label and its starting text. Only
 * the wire name can be turned back into a category, as it does not change with the language.
 */
#include "About/FeedbackCategory.hpp"

#include "Shell/Localizer.hpp"

namespace movlark::FeedbackCategories {

std::string_view rawValue(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::general:
        return "general";
    case FeedbackCategory::bug:
        return "bug";
    case FeedbackCategory::feature:
        return "feature";
    }
    // Reached only for a value outside the enum, which is then sent as general.
    return "general";
}

std::optional<FeedbackCategory> fromRawValue(std::string_view text) {
    // Searches with rawValue itself, so the two directions cannot drift apart. The match is exact:
    // "Bug" gives none.
    for (FeedbackCategory category : allCases)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

std::string label(FeedbackCategory category) {
    switch (category) {
    case FeedbackCategory::general:
        return Localizer::text("feedback.category.general", "General");
    case FeedbackCategory::bug:
        return Localizer::text("feedback.category.bug", "Report Bug");
    case FeedbackCategory::feature:
        return Localizer::text("feedback.category.feature", "Request Feature");
    }
    return {};
}

std::string messageTemplate(FeedbackCategory category) {
    switch (category) {
    // An empty template makes FeedbackForm clear an untouched template when the user switches to
    // general.
    case FeedbackCategory::general:
        return {};
    case FeedbackCategory::bug:
        return Localizer::text("feedback.template.bug",
                               "What happened?\n\nSteps to reproduce:\n1. \n\nWhat I expected:\n");
    case FeedbackCategory::feature:
        return Localizer::text("feedback.template.feature",
                               "What would you like Movlark to do?\n\nWhy would this help your workflow?\n");
    }
    return {};
}

} // namespace movlark::FeedbackCategories
