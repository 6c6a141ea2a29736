#include "Library/ui/PreferencesFileWatcher.hpp"

#include <QString>

#include <system_error>
#include <utility>

namespace movlark {

PreferencesFileWatcher::PreferencesFileWatcher(std::filesystem::path file, std::function<void()> onChange,
                                               int intervalMilliseconds, QObject* parent)
    : QObject(parent), file_(std::move(file)), onChange_(std::move(onChange)) {
    // The folder may not exist before the first setting is stored; the store makes it the same way.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    watcher_.addPath(QString::fromStdString(file_.parent_path().string()));
    seen_ = FileVersion::of(file_);
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(intervalMilliseconds);
    connect(&coalesce_, &QTimer::timeout, this, [this] { check(); });
    // Not restarted by the events that follow: a long burst is still told as it goes.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!coalesce_.isActive()) coalesce_.start();
    });
}

void PreferencesFileWatcher::check() {
    std::optional<FileVersion> now = FileVersion::of(file_);
    if (now == seen_) return;
    seen_ = now;
    if (onChange_) onChange_();
}

} // namespace movlark
