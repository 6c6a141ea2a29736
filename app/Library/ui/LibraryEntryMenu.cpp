#include "Library/ui/LibraryEntryMenu.hpp"

#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Library/ui/SharePicker.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Foundation/FileBytes.hpp"
#include "Platform/Log.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Shell/ui/QtText.hpp"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace movlark::LibraryEntryMenu {

namespace {

QAction* addItem(QMenu* menu, const char* key, const char* english, std::function<void()> action) {
    QAction* item = menu->addAction(text(key, english));
    item->setObjectName(key);
    QObject::connect(item, &QAction::triggered, menu, std::move(action));
    return item;
}

} // namespace

void copy(const std::string& entryID) {
    const std::optional<std::filesystem::path> url = GIFEntryActions::resolve(entryID);
    if (!url) return;
    // Read straight into the clipboard's array: a long recording is held once, not twice.
    QByteArray bytes;
    const std::optional<std::size_t> got = readFileInto(*url, [&](std::size_t size) {
        bytes.resize(static_cast<qsizetype>(size));
        return reinterpret_cast<uint8_t*>(bytes.data());
    });
    if (!got) {
        log::error("Movlark: recent-GIF copy could not read " + url->filename().string());
        return;
    }
    bytes.truncate(static_cast<qsizetype>(*got));
    const OutputFormat format = outputFormatForFile(*url);
    auto* data = new QMimeData;
    data->setData(QString::fromUtf8(utType(format).data(), static_cast<qsizetype>(utType(format).size())),
                  bytes);
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(url->string()))});
    QGuiApplication::clipboard()->setMimeData(data);
    Trace::record("copy", {{"path", url->string()}, {"format", std::string(utType(format))}});
}

void showSharePicker(const std::filesystem::path& file, QWidget* anchor, std::function<void()> onComplete) {
    const QPoint below = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    SharePicker::show(file, below, false, [onComplete = std::move(onComplete)](bool) {
        if (onComplete) onComplete();
    });
}

QMenu* build(const GIFHistoryEntry& entry, HomeLibraryModel& model, ViewerOpening& viewer, QWidget* anchor) {
    auto* menu = new QMenu(anchor);
    menu->setObjectName("home.entryMenu");
    const std::string id = entry.id;
    addItem(menu, "home.action.open", "Open", [id, &viewer] {
        if (std::optional<std::filesystem::path> url = GIFEntryActions::resolve(id)) viewer.open(*url);
    });
    addItem(menu, "home.action.copy", "Copy to Clipboard", [id] { copy(id); });
    QPointer<QWidget> guardedAnchor(anchor);
    addItem(menu, "home.action.share", "Share...", [id, guardedAnchor] {
        if (!guardedAnchor) return;
        if (std::optional<std::filesystem::path> url = GIFEntryActions::resolve(id))
            showSharePicker(*url, guardedAnchor, nullptr);
    });
    addItem(menu, "home.action.reveal", "Show in File Manager", [id] { GIFEntryActions::reveal(id); });
    menu->addSeparator();
    addItem(menu, "home.action.remove", "Remove from Library", [id, &model] { model.deleteEntry(id); });
    return menu;
}

void exec(const GIFHistoryEntry& entry, HomeLibraryModel& model, ViewerOpening& viewer, QWidget* anchor,
          const QPoint& globalPosition) {
    QMenu* menu = build(entry, model, viewer, anchor);
    menu->exec(globalPosition);
    menu->deleteLater();
}

} // namespace movlark::LibraryEntryMenu
