#pragma once

#include <string>
#include <string_view>

namespace movlark {

// How urgently a screen reader should speak an announcement: medium (50) for phase changes, high
// (90) for results, errors and automatic stops.
enum class AnnouncementPriority { medium = 50, high = 90 };

std::string_view rawValue(AnnouncementPriority priority); // "medium", "high"

// Spoken announcements for screen-reader users. announce() traces the announcement ("announce":
// text, priority) and hands it to the implementation: the application's speaks through the
// accessibility bus; tests record. Called on the main thread.
class Announcer {
public:
    virtual ~Announcer() = default;

    void announce(const std::string& text, AnnouncementPriority priority);

    // The process-wide announcer: the one installed with setShared(), else one that only traces.
    static Announcer& shared();
    // Installs `announcer` (not owned; null puts the tracing-only one back).
    static void setShared(Announcer* announcer);

protected:
    virtual void deliver(const std::string& text, AnnouncementPriority priority) = 0;
};

} // namespace movlark
