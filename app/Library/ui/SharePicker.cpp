#include "Library/ui/SharePicker.hpp"

#include "Shell/Trace.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Library/ShareTargets.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/Workspace.hpp"
#include "Shell/ui/QtText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace movlark::SharePicker {

namespace {

// The file itself on the clipboard: its URL for editors and browsers, and the form file managers
// paste as a copy of the file.
void copyFile(const std::filesystem::path& file) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(qs(file.string()))});
    data->setData("x-special/gnome-copied-files", QByteArray("copy\n") + QByteArray::fromStdString(Workspace::fileURI(file)));
    QGuiApplication::clipboard()->setMimeData(data);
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
    case ShareTarget::Kind::openWith:
    case ShareTarget::Kind::email:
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
