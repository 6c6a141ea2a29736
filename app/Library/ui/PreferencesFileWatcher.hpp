#pragma once

#include "Foundation/FileVersion.hpp"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

namespace movlark {

// Tells when the preferences file (which holds the recording library) was changed, by this
// process or another (the developer tool, a second copy of the program). Every writer replaces the
// file by a rename, which a watch on the file itself would lose after the first change: the
// folder is watched instead, and a change of the folder counts only when the file is no longer
// the one last seen (device, inode, size, modification and change times). A burst of changes (a
// script adding thirty entries) is told at most every `interval`, the first within it. GUI thread.
class PreferencesFileWatcher : public QObject {
public:
    PreferencesFileWatcher(std::filesystem::path file, std::function<void()> onChange,
                           int intervalMilliseconds = 150, QObject* parent = nullptr);

private:
    void check();

    std::filesystem::path file_;
    std::function<void()> onChange_;
    QFileSystemWatcher watcher_;
    QTimer coalesce_;
    std::optional<FileVersion> seen_;
};

} // namespace movlark
