/*
 * Hands crash payloads left on disk by earlier processes to in-process subscribers and keeps crash
 * capture armed while there are any. The first subscription arms capture, clears abandoned partial
 * files, reads the finished payloads and posts one delivery to the main executor. That delivery
 * looks up the subscribers when it runs, and deletes the files only after they have been called.
 * The subscriber list lives in a shared state block with its own mutex, so a queued delivery can
 * outlive the source. The application-wide instance must be configured before it is fetched.
 */
#include "Diagnostics/DiagnosticSource.hpp"

#include "Diagnostics/LogFolder.hpp"
#include "Platform/AppInfo.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace movlark {
namespace {

namespace fs = std::filesystem;

// The extension is only the last suffix, so "crash-7.json" counts as a payload while
// "crash-7.json.partial" counts as a partial and is never delivered half written.
bool hasNameForm(const fs::path& path, const std::string& extension) {
    const std::string name = path.filename().string();
    return name.rfind("crash-", 0) == 0 && path.extension() == extension;
}

// The pending payloads, oldest first (ties by name, so the order is stable).
std::vector<fs::path> pendingPayloads(const fs::path& folder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || !hasNameForm(it->path(), ".json")) continue;
        const auto written = it->last_write_time(error);
        // A file whose time cannot be read gets the smallest time and sorts first, so it is still
        // delivered.
        found.emplace_back(error ? fs::file_time_type::min() : written, it->path());
        error.clear();
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& entry : found)
        paths.push_back(std::move(entry.second));
    return paths;
}

// Callers hold gSharedMutex: the lock guards the pointer's check and assignment, not later use of
// the object.
std::unique_ptr<DiagnosticSource>& sharedSource() {
    static std::unique_ptr<DiagnosticSource> source;
    return source;
}

std::mutex gSharedMutex;

} // namespace

DiagnosticSource::DiagnosticSource(MainExecutor& executor, std::filesystem::path pendingFolder,
                                   std::optional<CrashCapture::Identity> identity)
    : executor_(executor), pendingFolder_(std::move(pendingFolder)), identity_(std::move(identity)),
      state_(std::make_shared<State>()) {}

// With no subscribers left, removeSubscriber() has already disarmed capture. Emptying the list
// makes a delivery still in the queue return early and leave its files in place.
DiagnosticSource::~DiagnosticSource() {
    std::lock_guard lock(state_->mutex);
    if (!state_->subscribers.empty() && identity_) CrashCapture::disarm();
    state_->subscribers.clear();
}

void DiagnosticSource::configureShared(MainExecutor& executor) {
    std::lock_guard lock(gSharedMutex);
    if (sharedSource()) return;
    sharedSource() = std::make_unique<DiagnosticSource>(
        executor, defaultPendingFolder(),
        CrashCapture::Identity{AppInfo::shortVersion(), AppInfo::buildNumber(), AppInfo::osVersion()});
}

DiagnosticSource& DiagnosticSource::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!sharedSource()) throw std::logic_error("DiagnosticSource::shared() used before configureShared()");
    return *sharedSource();
}

std::filesystem::path DiagnosticSource::defaultPendingFolder() {
    return LogFolder::path() / ".pending";
}

void DiagnosticSource::addSubscriber(DiagnosticSubscriber& subscriber) {
    bool first = false;
    {
        std::lock_guard lock(state_->mutex);
        auto& subscribers = state_->subscribers;
        if (std::find(subscribers.begin(), subscribers.end(), &subscriber) != subscribers.end()) return;
        // Decided under the lock, acted on after it: arming and file work run without the mutex,
        // which the posted delivery also takes. A later subscriber starts no delivery of its own,
        // but shares one that has not run yet.
        first = subscribers.empty();
        subscribers.push_back(&subscriber);
    }
    if (!first) return;
    if (identity_) {
        try {
            CrashCapture::arm(pendingFolder_, *identity_);
        } catch (const std::exception& e) {
            // Without capture this process's crashes go unreported; earlier ones still arrive.
            log::error(std::string("Movlark CrashReporter: crash capture unavailable: ") + e.what());
        }
    }
    removeStalePartials(pendingFolder_);
    deliverPending();
}

void DiagnosticSource::removeSubscriber(DiagnosticSubscriber& subscriber) {
    bool last = false;
    {
        std::lock_guard lock(state_->mutex);
        auto& subscribers = state_->subscribers;
        const auto found = std::find(subscribers.begin(), subscribers.end(), &subscriber);
        // An unknown subscriber returns here, so a repeated removal cannot disarm capture a second
        // time.
        if (found == subscribers.end()) return;
        subscribers.erase(found);
        last = subscribers.empty();
    }
    if (last && identity_) CrashCapture::disarm();
}

void DiagnosticSource::deliverPending() {
    std::vector<fs::path> paths;
    std::vector<std::string> payloads;
    for (const fs::path& path : pendingPayloads(pendingFolder_)) {
        // A payload that cannot be read is left out of both lists, so it is not deleted either and
        // is tried again at the next first subscription.
        if (auto bytes = readFileString(path)) {
            paths.push_back(path);
            payloads.push_back(std::move(*bytes));
        }
    }
    if (payloads.empty()) return;
    // The lambda holds the state by shared_ptr and never touches `this`, which may be gone by
    // then.
    executor_.post([state = state_, paths = std::move(paths), payloads = std::move(payloads)] {
        std::vector<DiagnosticSubscriber*> subscribers;
        {
            // Copied so that the mutex is free during the callbacks; a didReceive() that adds or
            // removes a subscriber would otherwise lock it twice.
            std::lock_guard lock(state->mutex);
            subscribers = state->subscribers;
        }
        if (subscribers.empty()) return; // they wait for the next subscription
        for (DiagnosticSubscriber* subscriber : subscribers)
            subscriber->didReceive(payloads);
        for (const fs::path& path : paths) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    });
}

std::vector<std::filesystem::path>
DiagnosticSource::removeStalePartials(const std::filesystem::path& folder) {
    std::vector<fs::path> removed;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        if (!hasNameForm(path, ".partial") || !it->is_regular_file(error)) continue;
        // is_regular_file() follows links, so O_NOFOLLOW is what makes a symbolic link fail to
        // open and be skipped.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A live process holds its .partial locked for as long as it runs (this one too: a
        // separate open file description does not share the lock).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            // Removed while the lock is still held; remove() gives false when the file has already
            // gone, and then the path is not reported.
            if (fs::remove(path, ignored)) removed.push_back(path);
        }
        ::close(fd);
    }
    return removed;
}

} // namespace movlark
