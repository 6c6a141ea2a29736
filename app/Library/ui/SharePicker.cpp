#include "Library/ui/SharePicker.hpp"

#include "Shell/Trace.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Library/ShareTargets.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/Uuid.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/Workspace.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/ui/QtText.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace movlark::SharePicker {

namespace {

// How often and how long the email program's status is looked for: xdg-email fails at once when
// it has nothing to start.
constexpr int kEmailPollMilliseconds = 250;
constexpr int kEmailPolls = 80;

// The file itself on the clipboard: its URL for editors and browsers, and the form file managers
// paste as a copy of the file.
void copyFile(const std::filesystem::path& file) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(qs(file.string()))});
    data->setData("x-special/gnome-copied-files", QByteArray("copy\n") + QByteArray::fromStdString(Workspace::fileURI(file)));
    QGuiApplication::clipboard()->setMimeData(data);
}

// What the user reads when the email program could not take the file: xdg-email exits 3 when no
// email program is set up, other codes when it failed otherwise.
std::string emailFailure(int status, const std::filesystem::path& file) {
    if (status == 3)
        return "No email program is set up, so " + file.filename().string() +
               " was not attached to a message. Choose a default email application in your desktop's "
               "settings, or attach the file yourself.";
    return "The email program could not open a message with " + file.filename().string() +
           " (xdg-email exit status " + std::to_string(status) + ").";
}

// Starts the email program detached (a mail client it opens outlives us) and watches, for a while,
// the status a small shell leaves in the private folder when xdg-email returns: a failure is told
// to the user, who would otherwise see nothing happen.
void email(const ShareTarget& target, const std::filesystem::path& file) {
    std::filesystem::path status;
    try {
        status = TempFolder::privateFolder() / ("movlark-email-" + makeUUIDString() + ".status");
    } catch (const std::exception& error) {
        log::error(std::string("Movlark: no private folder to follow the email program: ") + error.what());
    }
    std::vector<std::string> argv = target.argv;
    if (!status.empty()) {
        // The status is written beside and renamed into place, so a reader never sees half of it.
        argv.insert(argv.begin(), {"/bin/sh", "-c", R"("$@"; echo $? > "$0.part" && mv "$0.part" "$0")",
                                   status.string()});
    }
    try {
        ProcessRunner::spawnDetached(argv);
    } catch (const std::exception& error) {
        log::error("Movlark: could not start " + target.argv.front() + " to share " + file.filename().string() +
                   ": " + error.what());
        NotificationManager::notifyShareFailed(emailFailure(127, file));
        return;
    }
    if (status.empty()) return;
    auto* watch = new QTimer(QCoreApplication::instance());
    auto polls = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, polls, status, file] {
        const std::optional<std::string> text = readFileString(status);
        if (!text) {
            // A mail client that stays in front keeps xdg-email waiting: it worked, stop looking.
            if (++*polls >= kEmailPolls) watch->deleteLater();
            return;
        }
        watch->deleteLater();
        std::error_code ignored;
        std::filesystem::remove(status, ignored);
        const int code = std::atoi(text->c_str());
        if (code == 0) return;
        log::error("Movlark: xdg-email exited with status " + std::to_string(code) + " sharing " +
                   file.filename().string());
        NotificationManager::notifyShareFailed(emailFailure(code, file));
    });
    watch->start(kEmailPollMilliseconds);
}

void carryOut(const ShareTarget& target, const std::filesystem::path& file) {
    switch (target.kind) {
    case ShareTarget::Kind::openDefault:
        Workspace::open(file);
        return;
    case ShareTarget::Kind::copyFile:
        copyFile(file);
        return;
    case ShareTarget::Kind::reveal:
        Workspace::revealSelecting(file);
        return;
    case ShareTarget::Kind::email:
        email(target, file);
        return;
    case ShareTarget::Kind::openWith:
        try {
            ProcessRunner::spawnDetached(target.argv);
        } catch (const std::exception& error) {
            log::error("Movlark: could not start " + target.argv.front() + " to share " + file.filename().string() +
                       ": " + error.what());
        }
        return;
    }
}

} // namespace

QMenu* show(const std::filesystem::path& file, const QPoint& globalPosition, bool upwards,
            std::function<void(bool chosen)> onDone) {
    auto* picker = new QMenu;
    picker->setObjectName("sharePicker");
    picker->setAttribute(Qt::WA_DeleteOnClose);
    auto chosen = std::make_shared<std::string>();
    const std::string mimeType(utType(outputFormatForFile(file)));
    for (ShareTarget& target : ShareTargets::forFile(file, mimeType)) {
        QAction* item = picker->addAction(qs(target.title));
        item->setObjectName(qs(target.key));
        QObject::connect(item, &QAction::triggered, picker, [file, chosen, target = std::move(target)] {
            *chosen = target.id;
            carryOut(target, file);
        });
    }
    // Chosen or dismissed alike, the report comes once, after the menu's own handling (a
    // triggered item comes after the menu began to hide).
    auto reported = std::make_shared<bool>(false);
    QObject::connect(picker, &QMenu::aboutToHide, picker, [file, chosen, reported, onDone = std::move(onDone)] {
        if (*reported) return;
        *reported = true;
        QTimer::singleShot(0, [file, chosen, onDone] {
            Trace::record("share", {{"path", file.string()},
                                    {"chosen", chosen->empty() ? nlohmann::json() : nlohmann::json(*chosen)}});
            if (onDone) onDone(!chosen->empty());
        });
    });
    picker->popup(upwards ? globalPosition - QPoint(0, picker->sizeHint().height()) : globalPosition);
    return picker;
}

} // namespace movlark::SharePicker
