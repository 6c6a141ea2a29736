/*
 * Holds the server's state between tool calls in containers guarded by one mutex. The public
 * methods that touch this state take the lock once and may then call the helpers ending in
 * "Locked", which expect it to be held and must not lock again. A completed recording sits in a
 * map for lookup, and its identifier sits in a vector that records the order of use, so the two
 * must change together. Eviction and explicit removal share one helper, which also enters the
 * identifier in the bounded list of released ones. Completed records that leave the store are
 * moved into locals declared before the lock guard, so their memory is freed after unlocking.
 */
#include "MCP/SessionContext.hpp"

#include "Foundation/UTF8Text.hpp"
#include "Foundation/Uuid.hpp"

#include <algorithm>

namespace movlark {

SessionContext::SessionContext(std::string cliVersion) : cliVersion_(std::move(cliVersion)) {}

std::string SessionContext::generateSessionID() {
    // The first hyphen of a UUID's text comes after eight characters, so the cut holds hexadecimal
    // digits only: "3F2A91BC-..." becomes "rec-3f2a91bc".
    return "rec-" + UTF8Text::lowercased(makeUUIDString().substr(0, 8));
}

void SessionContext::addActiveRecording(ActiveRecording recording) {
    std::optional<ActiveRecording> replaced; // destroyed after the lock is released
    std::lock_guard lock(lock_);
    auto it = activeRecordings_.find(recording.sessionID);
    if (it != activeRecordings_.end()) {
        replaced = std::move(it->second);
        it->second = std::move(recording);
    } else {
        // The key needs its own copy because the record, sessionID included, is moved into the map
        // by the same call.
        std::string key = recording.sessionID;
        activeRecordings_.emplace(std::move(key), std::move(recording));
    }
}

std::optional<ActiveRecording> SessionContext::getActiveRecording(const std::string& sessionID) const {
    std::lock_guard lock(lock_);
    auto it = activeRecordings_.find(sessionID);
    if (it == activeRecordings_.end()) return std::nullopt;
    // The copy shares the recorder and the event capture through their shared pointers, so both
    // stay alive for the caller even if the entry is removed meanwhile.
    return it->second;
}

std::optional<ActiveRecording> SessionContext::removeActiveRecording(const std::string& sessionID) {
    std::lock_guard lock(lock_);
    auto it = activeRecordings_.find(sessionID);
    if (it == activeRecordings_.end()) return std::nullopt;
    // Lookup and removal happen under one lock, so when two threads ask for the same recording
    // only one receives it and the other gets nullopt.
    ActiveRecording recording = std::move(it->second);
    activeRecordings_.erase(it);
    return recording;
}

std::vector<std::string> SessionContext::activeSessionIDs() const {
    std::lock_guard lock(lock_);
    std::vector<std::string> ids;
    for (const auto& [id, recording] : activeRecordings_)
        ids.push_back(id);
    return ids;
}

void SessionContext::addCompletedRecording(CompletedRecording recording) {
    std::vector<CompletedRecording> dropped; // their frames are freed after the lock is released
    std::lock_guard lock(lock_);
    // Copied first, because the record is moved away below and touchLocked still needs the
    // identifier.
    std::string id = recording.sessionID;
    auto it = completedRecordings_.find(id);
    if (it != completedRecordings_.end()) {
        dropped.push_back(std::move(it->second));
        it->second = std::move(recording);
    } else {
        completedRecordings_.emplace(id, std::move(recording));
    }
    touchLocked(id);
    // The new identifier is already at the back, so it cannot be the one evicted: with A, B, C
    // stored, adding D gives A, B, C, D, and A goes.
    while (completedOrder_.size() > maximumCompletedRecordings) {
        // A copy, not a reference: the helper erases this very element from completedOrder_ while
        // still using the identifier.
        std::string oldest = completedOrder_.front();
        removeCompletedLocked(oldest, dropped);
    }
}

std::optional<CompletedRecording> SessionContext::getCompletedRecording(const std::string& sessionID) {
    std::lock_guard lock(lock_);
    auto it = completedRecordings_.find(sessionID);
    if (it == completedRecordings_.end()) return std::nullopt;
    CompletedRecording copy = it->second;
    touchLocked(sessionID);
    return copy;
}

bool SessionContext::removeCompletedRecording(const std::string& sessionID) {
    std::vector<CompletedRecording> dropped;
    std::lock_guard lock(lock_);
    return removeCompletedLocked(sessionID, dropped);
}

bool SessionContext::wasReleased(const std::string& sessionID) const {
    std::lock_guard lock(lock_);
    // The memory is bounded, so an identifier pushed out by later releases answers false again.
    return releasedSessionIDs_.count(sessionID) > 0;
}

std::vector<std::string> SessionContext::completedSessionIDs() const {
    std::lock_guard lock(lock_);
    return completedOrder_;
}

void SessionContext::addRecentOutput(RecentOutput output) {
    std::lock_guard lock(lock_);
    recentOutputs_.push_back(std::move(output));
    while (recentOutputs_.size() > maximumRecentOutputs)
        recentOutputs_.pop_front();
}

std::vector<RecentOutput> SessionContext::recentOutputs() const {
    std::lock_guard lock(lock_);
    return {recentOutputs_.begin(), recentOutputs_.end()};
}

std::optional<JSONValue> SessionContext::setting(const std::string& key) const {
    std::lock_guard lock(lock_);
    auto it = settings_.find(key);
    if (it == settings_.end()) return std::nullopt;
    return it->second;
}

void SessionContext::setSetting(JSONValue value, const std::string& key) {
    std::lock_guard lock(lock_);
    settings_.insert_or_assign(key, std::move(value));
}

std::shared_ptr<SimulatorDriver> SessionContext::simulatorDriver() const {
    std::lock_guard lock(lock_);
    return simulatorDriver_;
}

void SessionContext::setSimulatorDriver(std::shared_ptr<SimulatorDriver> driver) {
    std::lock_guard lock(lock_);
    simulatorDriver_ = std::move(driver);
}

std::shared_ptr<AutoStopScheduler> SessionContext::autoStopScheduler() const {
    std::lock_guard lock(lock_);
    return autoStopScheduler_;
}

void SessionContext::setAutoStopScheduler(std::shared_ptr<AutoStopScheduler> scheduler) {
    std::lock_guard lock(lock_);
    autoStopScheduler_ = std::move(scheduler);
}

void SessionContext::touchLocked(const std::string& sessionID) {
    // Erasing first keeps each identifier in the list once: touching A in A, B, C gives B, C, A.
    std::erase(completedOrder_, sessionID);
    completedOrder_.push_back(sessionID);
}

bool SessionContext::removeCompletedLocked(const std::string& sessionID,
                                           std::vector<CompletedRecording>& dropped) {
    // Done before the lookup, so the list shrinks even when no record matches and the eviction
    // loop is sure to end.
    std::erase(completedOrder_, sessionID);
    auto it = completedRecordings_.find(sessionID);
    if (it == completedRecordings_.end()) return false;
    // The store lets go of the record; copies handed out earlier keep their frames.
    dropped.push_back(std::move(it->second));
    completedRecordings_.erase(it);
    markReleasedLocked(sessionID);
    return true;
}

void SessionContext::markReleasedLocked(const std::string& sessionID) {
    if (!releasedSessionIDs_.insert(sessionID).second) return; // a repeat keeps its first place
    releasedOrder_.push_back(sessionID);
    // The set answers lookups and the deque remembers age; both drop the same identifier, so the
    // 257th release forgets the first.
    while (releasedOrder_.size() > maximumReleasedIdentifiers) {
        releasedSessionIDs_.erase(releasedOrder_.front());
        releasedOrder_.pop_front();
    }
}

} // namespace movlark
