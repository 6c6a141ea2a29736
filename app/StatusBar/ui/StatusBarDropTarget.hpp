#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

class QEvent;
class QMimeData;
class QWidget;

namespace movlark {

// Opens GIF files dropped on the tray icon, one viewer per file. Only an XEmbed tray can take a
// drop: there the icon is drawn by a small window of ours, which sources find as an XDND target
// like any other. A StatusNotifierItem host draws the icon itself, and that protocol has no call
// for a drop, so no drag ever reaches us there.
//
// A drag that brings at least one GIF file (a file: URL of this machine with an absolute path that
// ends in ".gif" in any letter case, from text/uri-list) is answered with the copy action; any other gets no
// action, so its source shows the refusal and drops nothing. Of a drop, only the GIF files are opened, in the
// drag's order, each as its own turn of the event loop after the source has heard the drop was taken. Main
// thread.
class StatusBarDropTarget : public QObject {
public:
    explicit StatusBarDropTarget(std::function<void(const std::filesystem::path&)> open);

    // Makes `icon` (Qt's widget that draws the icon in an XEmbed tray, made anew whenever a tray
    // host appears) take drops through this object. Again for the same widget changes nothing.
    void attach(QWidget* icon);

    // The GIF files a drag brings, in its order.
    static std::vector<std::filesystem::path> gifFiles(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const std::filesystem::path&)> open_;
};

} // namespace movlark
