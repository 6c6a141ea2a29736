#pragma once

#include "Encoding/StoredFrames.hpp"
#include "MCP/BackgroundTask.hpp"
#include "Foundation/JSONValue.hpp"
#include "Types/Geometry.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark {

// Types of the capture subsystem that the context only stores and hands back; it calls none of
// their operations, so declarations are enough here.
struct TimestampedFrame;
struct InputEvent;
class CaptureSource;
class EventCapture;
class SimulatorDriver;
class AutoStopScheduler;

// One running recording, stored under "rec-" + 8 hexadecimal digits.
struct ActiveRecording {
    std::string sessionID;
    std::shared_ptr<CaptureSource> recorder;
    std::shared_ptr<EventCapture> eventCapture; // null when none was started
    std::chrono::system_clock::time_point startTime;
    int fps = 0;
    bool isRegion = false;                        // a region, or a window cropped to a rectangle
    std::optional<Rect> windowFrame;              // the captured rectangle, screen points
    double scaleFactor = 1.0;                     // pixels per point of the captured display
    double titleBarHeight = 0;                    // the window manager's title bar in the frames; 0 unless a whole window
    std::shared_ptr<BackgroundTask> autoStopTask; // null when no duration was given
};

// One stopped recording whose frames are held for rendering. The frames stay compressed until a
// render decodes them, so recordings waiting in a session cost little memory. The frame and event
// lists are immutable and shared between copies of the record: handing a record out never copies
// them, and a record handed out stays complete after the stored one is removed.
struct CompletedRecording {
    std::string sessionID;
    StoredFrames frames;
    std::shared_ptr<const std::vector<InputEvent>> events; // empty list (or null) without event capture
    int fps = 0;
    bool isRegion = false;
    std::optional<Rect> windowFrame;
    double scaleFactor = 1.0;
    double titleBarHeight = 0; // as in ActiveRecording
    double duration = 0; // seconds
};

// One file that a tool wrote.
struct RecentOutput {
    std::string path;       // absolute
    std::int64_t size = 0;  // bytes
    std::string dimensions; // as the producing tool words it
    std::chrono::system_clock::time_point date;
};

// The MCP server's state between tool calls: active recordings, at most three completed ones
// (least recently used evicted first), the last 256 released identifiers, the last 50 outputs,
// free-form settings, the host tool's version and its optional Simulator driver.
//
// Every operation takes the one lock for its whole run and is safe from any thread (auto-stop
// tasks use the context beside the request loop). The lock is not re-entrant and is never held
// while calling out. Records are stored and returned as copies.
class SessionContext {
public:
    static constexpr std::size_t maximumCompletedRecordings = 3;
    static constexpr std::size_t maximumReleasedIdentifiers = 256;
    static constexpr std::size_t maximumRecentOutputs = 50;

    explicit SessionContext(std::string cliVersion);
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;

    // "rec-" and the first 8 hexadecimal digits of a new random UUID, lower-cased. No lock; no
    // check against identifiers in use.
    static std::string generateSessionID();

    void addActiveRecording(ActiveRecording recording);
    std::optional<ActiveRecording> getActiveRecording(const std::string& sessionID) const;
    // Does not mark the identifier released.
    std::optional<ActiveRecording> removeActiveRecording(const std::string& sessionID);
    std::vector<std::string> activeSessionIDs() const; // sorted

    // Stores it as the most recently used; evicts (and releases) beyond three.
    void addCompletedRecording(CompletedRecording recording);
    // A copy, which becomes the most recently used; none and no change when absent.
    std::optional<CompletedRecording> getCompletedRecording(const std::string& sessionID);
    // True when a completed record was removed (its identifier is then released).
    bool removeCompletedRecording(const std::string& sessionID);
    bool wasReleased(const std::string& sessionID) const;
    std::vector<std::string> completedSessionIDs() const; // least recently used first

    // Appends and keeps the last 50.
    void addRecentOutput(RecentOutput output);
    std::vector<RecentOutput> recentOutputs() const; // oldest first

    std::optional<JSONValue> setting(const std::string& key) const;
    void setSetting(JSONValue value, const std::string& key);

    std::shared_ptr<SimulatorDriver> simulatorDriver() const;
    void setSimulatorDriver(std::shared_ptr<SimulatorDriver> driver);

    // Where timed recordings arm their auto-stop. The server that owns the scheduler sets it and
    // shuts the scheduler down before the context goes; null until then.
    std::shared_ptr<AutoStopScheduler> autoStopScheduler() const;
    void setAutoStopScheduler(std::shared_ptr<AutoStopScheduler> scheduler);

    // Fixed at construction; read without the lock.
    const std::string& cliVersion() const { return cliVersion_; }

private:
    void touchLocked(const std::string& sessionID);
    // Moves the removed record into `dropped`, so that the caller frees it after unlocking.
    bool removeCompletedLocked(const std::string& sessionID, std::vector<CompletedRecording>& dropped);
    void markReleasedLocked(const std::string& sessionID);

    mutable std::mutex lock_;
    std::map<std::string, ActiveRecording> activeRecordings_;
    std::map<std::string, CompletedRecording> completedRecordings_;
    std::vector<std::string> completedOrder_; // least recently used first
    std::set<std::string> releasedSessionIDs_;
    std::deque<std::string> releasedOrder_; // oldest release first
    std::deque<RecentOutput> recentOutputs_;
    std::map<std::string, JSONValue> settings_;
    const std::string cliVersion_;
    std::shared_ptr<SimulatorDriver> simulatorDriver_;
    std::shared_ptr<AutoStopScheduler> autoStopScheduler_;
};

} // namespace movlark
