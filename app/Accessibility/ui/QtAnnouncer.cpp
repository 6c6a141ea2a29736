#include "Accessibility/ui/QtAnnouncer.hpp"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QString>
#include <QWidget>

namespace movlark {

QtAnnouncer::QtAnnouncer() : speaker_(std::make_unique<QWidget>()) {
    speaker_->setObjectName("announcer");
    speaker_->setAttribute(Qt::WA_DontShowOnScreen);
}

QtAnnouncer::~QtAnnouncer() = default;

void QtAnnouncer::deliver(const std::string& text, AnnouncementPriority) {
    const QString spoken = QString::fromStdString(text);
    const QString previous = speaker_->accessibleName();
    if (!previous.isEmpty()) {
        QAccessibleTextRemoveEvent removed(speaker_.get(), 0, previous);
        QAccessible::updateAccessibility(&removed);
    }
    speaker_->setAccessibleName(spoken); // sends the name change
    QAccessibleTextInsertEvent inserted(speaker_.get(), 0, spoken);
    QAccessible::updateAccessibility(&inserted);
}

} // namespace movlark
