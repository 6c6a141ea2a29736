#include "Accessibility/ui/QtAnnouncer.hpp"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QString>
#include <QLineEdit>

namespace movlark {

QtAnnouncer::QtAnnouncer() {
    // A text field, because the bridge sends text events only for objects with a text interface.
    auto speaker = std::make_unique<QLineEdit>();
    speaker->setObjectName("announcer");
    speaker->setReadOnly(true);
    speaker->setAttribute(Qt::WA_DontShowOnScreen);
    speaker_ = std::move(speaker);
}

QtAnnouncer::~QtAnnouncer() = default;

void QtAnnouncer::deliver(const std::string& text, AnnouncementPriority) {
    const QString spoken = QString::fromStdString(text);
    auto* field = static_cast<QLineEdit*>(speaker_.get());
    // The field sends its text event also when the words repeat an earlier announcement.
    field->setText(spoken);
    speaker_->setAccessibleName(spoken); // sends the name change
}

} // namespace movlark
