/*
 * Every announcement passes through the non-virtual announce(), so it is traced before any
 * implementation delivers it, and a silent implementation stands in while none is installed.
 */
#include "Accessibility/Announcer.hpp"

#include "Shell/Trace.hpp"

#include <atomic>

namespace movlark {

namespace {
class SilentAnnouncer : public Announcer {
protected:
    void deliver(const std::string&, AnnouncementPriority) override {}
};

std::atomic<Announcer*> gShared{nullptr};
} // namespace

std::string_view rawValue(AnnouncementPriority priority) {
    return priority == AnnouncementPriority::high ? "high" : "medium";
}

void Announcer::announce(const std::string& text, AnnouncementPriority priority) {
    Trace::record("announce", {{"text", text}, {"priority", std::string(rawValue(priority))}});
    deliver(text, priority);
}

Announcer& Announcer::shared() {
    static SilentAnnouncer silent;
    Announcer* installed = gShared.load();
    // The pointer is not owned, so an installed announcer has to be replaced through setShared()
    // before it is destroyed.
    return installed ? *installed : silent;
}

void Announcer::setShared(Announcer* announcer) {
    gShared.store(announcer);
}

} // namespace movlark
