#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace movlark::SettingsWidgets {

// The building blocks the settings tabs share. Texts are looked up by key with their English
// default; each control's objectName is the key of its text.

QString text(std::string_view key, std::string_view english);
// A group of rows, titled unless `titleKey` is empty; its layout is `rows`.
QGroupBox* group(std::string_view titleKey, std::string_view english, QVBoxLayout*& rows);
// A hint under a control: a wrapped line in the caption font and the secondary colour.
QLabel* hint(std::string_view key, std::string_view english);
QCheckBox* toggle(std::string_view key, std::string_view english);
// A labelled picker row added to `rows`; returns the pop-up (objectName = `key`).
QComboBox* picker(QVBoxLayout* rows, std::string_view key, std::string_view english);
// A borderless button drawn as a link, in the callout font.
QPushButton* linkButton(std::string_view key, std::string_view english);
// Selects the entry whose data is `value`, signals blocked.
void selectData(QComboBox* box, int value);
// Makes the sliders and pickers inside `page` leave the mouse wheel to the page (it scrolls)
// unless the user has put the keyboard focus on them: a page scrolled with the wheel would
// otherwise change, and store, whatever value passes under the pointer.
void leaveWheelToPage(QWidget* page);

// The position of `value` among `cases` (a table of a setting's choices), -1 when it is not one.
template <class Cases> int indexOf(const Cases& cases, typename Cases::value_type value) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value) return static_cast<int>(i);
    return -1;
}

} // namespace movlark::SettingsWidgets
