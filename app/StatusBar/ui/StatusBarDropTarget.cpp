/*
 * Turns drags over a watched widget into calls of the `open_` callback, one per accepted file.
 * attach() routes the widget's events through eventFilter(), which asks gifFiles() about the
 * drag's data on enter, on each move and again on drop. No result is kept between events, so the
 * answer always fits the data at hand.
 */
#include "StatusBar/ui/StatusBarDropTarget.hpp"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QList>
#include <QMetaObject>
#include <QMimeData>
#include <QString>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace movlark {

StatusBarDropTarget::StatusBarDropTarget(std::function<void(const std::filesystem::path&)> open)
    : open_(std::move(open)) {}

void StatusBarDropTarget::attach(QWidget* icon) {
    if (!icon) return;
    icon->setAcceptDrops(true);
    // Installing the same filter again only moves it to the front.
    icon->installEventFilter(this);
}

std::vector<std::filesystem::path> StatusBarDropTarget::gifFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        // Qt reads another host's file:// URL as a "//host/…" path, which here names a local file
        // that is not the one meant. A source may name this machine itself.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
            continue;
        // Decoding comes before the checks below, so they see the real characters:
        // "/tmp/my%20clip.GIF" becomes "/tmp/my clip.GIF" and passes. A decoded "%00" must be
        // refused, since C file calls stop at the NUL and would miss the ".gif" that was tested.
        const QString path = url.path(QUrl::FullyDecoded);
        if (!path.startsWith(QLatin1Char('/')) ||
            !path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) || path.contains(QChar(u'\0')))
            continue;
        files.emplace_back(path.toStdString());
    }
    return files;
}

bool StatusBarDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if ((drag->possibleActions() & Qt::CopyAction) && !gifFiles(drag->mimeData()).empty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::filesystem::path> files = gifFiles(drop->mimeData());
        if (files.empty() || !(drop->possibleActions() & Qt::CopyAction)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // `file` is captured by copy because the loop's vector is gone when the queued call runs.
        // With `this` as context, Qt discards calls still pending if the object is destroyed.
        for (const std::filesystem::path& file : files)
            QMetaObject::invokeMethod(
                this,
                [this, file] {
                    if (open_) open_(file);
                },
                Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace movlark
