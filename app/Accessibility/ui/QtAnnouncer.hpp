#pragma once

#include "Accessibility/Announcer.hpp"

#include <memory>

class QWidget;

namespace movlark {

// Speaks announcements through the desktop's accessibility bus (AT-SPI, via Qt's bridge). This Qt
// has no announcement request, so announcements go the way a status line's do: an invisible
// read-only text field ("announcer") whose text is replaced by each announcement, which sends
// object:text-changed:insert with the text (the bridge sends text events only for objects with a
// text interface) and object:property-change:accessible-name; screen readers present both. The
// priority has no AT-SPI form here and only reaches the trace. Main thread; needs a QApplication.
class QtAnnouncer : public Announcer {
public:
    QtAnnouncer();
    ~QtAnnouncer() override;

protected:
    void deliver(const std::string& text, AnnouncementPriority priority) override;

private:
    std::unique_ptr<QWidget> speaker_;
};

} // namespace movlark
