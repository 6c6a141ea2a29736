/*
 * Turns a target string into a kind, a value and, for roles, a role name. parse trims the outer
 * white space, tries the known prefixes in turn and takes anything without one as text to look
 * for. The trimming helpers work on UTF-8 bytes and only narrow a view; the result holds its own
 * copies.
 */
#include "Driving/ElementQuery.hpp"

#include "Driving/DemoDriverError.hpp"

#include <array>

namespace movlark {

std::string_view rawValue(ElementTargetKind kind) {
    switch (kind) {
    case ElementTargetKind::text: return "text";
    case ElementTargetKind::role: return "role";
    case ElementTargetKind::css: return "css";
    }
    return "text";
}

// Compares against rawValue, so the words are spelled in one place and the match is
// case-sensitive.
std::optional<ElementTargetKind> elementTargetKind(std::string_view raw) {
    for (ElementTargetKind kind : {ElementTargetKind::text, ElementTargetKind::role, ElementTargetKind::css})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

namespace {

// Length in bytes of a horizontal white-space character (tab or a Unicode space separator) at
// the start of `s`, or 0. Line breaks are not white space here: a target may begin with one.
std::size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    if (s[0] == '\t' || s[0] == ' ') return 1;
    static constexpr std::array<std::string_view, 5> separators = {
        "\u00A0", "\u1680", "\u202F", "\u205F", "\u3000"};
    for (std::string_view sep : separators)
        if (s.starts_with(sep)) return sep.size();
    // U+2000 … U+200A
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
        static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;
    return 0;
}

// Tries the last one, two and three bytes, the lengths a separator can have in UTF-8. The match
// must fill the whole tail: for "x a" the two-byte tail " a" starts with a space one byte wide, so
// nothing is trimmed.
std::size_t spaceBefore(std::string_view s) {
    for (std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (s.size() < width) break;
        std::string_view tail = s.substr(s.size() - width);
        if (spaceAt(tail) == width) return width;
    }
    return 0;
}

std::string_view trimmed(std::string_view s) {
    while (std::size_t n = spaceAt(s)) s.remove_prefix(n);
    while (std::size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

} // namespace

ElementQuery ElementQuery::parse(std::string_view target) {
    std::string_view s = trimmed(target);
    if (s.empty()) throw DemoDriverError::invalidTarget("empty target");
    for (ElementTargetKind kind : {ElementTargetKind::text, ElementTargetKind::role, ElementTargetKind::css}) {
        std::string prefix = std::string(rawValue(kind)) + ":";
        // An unknown or differently cased prefix is no error: "Text:Save" falls through and is
        // searched for as it stands.
        if (!s.starts_with(prefix)) continue;
        // Space after the colon is kept, so "text: Save" has the value " Save".
        std::string_view rest = s.substr(prefix.size());
        if (kind == ElementTargetKind::role) {
            // Only the first slash separates: "role:AXButton/a/b" gives role AXButton and title
            // "a/b". Without a slash the whole rest is the role and the title stays empty.
            std::size_t slash = rest.find('/');
            std::string_view role = rest.substr(0, slash);
            std::string_view title = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
            if (role.empty()) throw DemoDriverError::invalidTarget("role: requires a non-empty AX role name");
            return {kind, std::string(title), std::string(role)};
        }
        if (rest.empty()) throw DemoDriverError::invalidTarget(prefix + " requires a value");
        return {kind, std::string(rest), std::nullopt};
    }
    return {ElementTargetKind::text, std::string(s), std::nullopt};
}

} // namespace movlark
