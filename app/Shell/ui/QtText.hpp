#pragma once

#include "Shell/Localizer.hpp"
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

// The small conversions every form needs, once for all of them: the forms are compiled in batches,
// where two files' private copies of the same helper would collide.
namespace movlark {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const char* text) {
    return QString::fromUtf8(text);
}

// The localized text of `key`, `english` where the table has none.
inline QString text(const char* key, const char* english) {
    return QString::fromStdString(Localizer::text(key, english));
}

// The desktop's font at a pixel size and weight.
inline QFont systemFont(double pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(static_cast<int>(pixels));
    font.setWeight(weight);
    return font;
}

} // namespace movlark
