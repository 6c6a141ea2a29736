#pragma once

#include "Accessibility/Announcer.hpp"

#include <string>
#include <vector>

namespace movlark::test {

// An Announcer that keeps what it was asked to say, for tests of code that announces.
class RecordingAnnouncer : public Announcer {
public:
    struct Announcement {
        std::string text;
        AnnouncementPriority priority;
        bool operator==(const Announcement&) const = default;
    };

    const std::vector<Announcement>& announcements() const { return announcements_; }
    void clear() { announcements_.clear(); }

protected:
    void deliver(const std::string& text, AnnouncementPriority priority) override {
        announcements_.push_back({text, priority});
    }

private:
    std::vector<Announcement> announcements_;
};

} // namespace movlark::test
