/*
 * Turns a short text such as "screen=denied,accessibility=granted" into fixed permission answers
 * and serves them through the probe interface. parse() fills one optional per permission, and an
 * optional left empty sends that question on to the system probe, so each permission is overridden
 * on its own.
 */
#include "Permissions/OverridePermissionProbe.hpp"

#include "Platform/SystemPermissionProbe.hpp"

namespace movlark {

std::optional<OverridePermissionProbe::Answers> OverridePermissionProbe::parse(std::string_view text) {
    Answers answers;
    bool any = false;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        bool granted = false;
        if (value == "granted") {
            granted = true;
        } else if (value != "denied") {
            return std::nullopt;
        }
        std::optional<bool>* slot = name == "screen"          ? &answers.screen
                                    : name == "accessibility" ? &answers.accessibility
                                                              : nullptr;
        // Refuses unknown names and repeats: in "screen=denied,screen=granted" the second item
        // finds the screen slot already filled, which voids the whole text.
        if (!slot || slot->has_value()) return std::nullopt;
        *slot = granted;
        any = true;
    }
    if (!any) return std::nullopt;
    return answers;
}

OverridePermissionProbe::OverridePermissionProbe(Answers answers)
    : answers_(answers), system_(std::make_shared<SystemPermissionProbe>()) {}

bool OverridePermissionProbe::screenRecordingGranted() {
    // Tests whether an answer exists before reading it, so a stored denial is not mistaken for a
    // missing one.
    return answers_.screen ? *answers_.screen : system_->screenRecordingGranted();
}

bool OverridePermissionProbe::accessibilityTrusted() {
    return answers_.accessibility ? *answers_.accessibility : system_->accessibilityTrusted();
}

} // namespace movlark
