#include "Library/ui/FileDrag.hpp"

#include <QCoreApplication>
#include <QDrag>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace movlark {

void dragFileOut(QWidget* source, const std::filesystem::path& file, const QPixmap& image) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The source is the drag's parent while it runs, so that a window of ours can tell its own
    // drag (QDragEnterEvent::source) from another's.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->exec(Qt::CopyAction);
    // Qt (its X11 layer deletes the drag when the target has finished; a cancel, at once) or else
    // the application owns it from here; never the source, which may go first.
    if (drag) drag->setParent(QCoreApplication::instance());
}

} // namespace movlark
