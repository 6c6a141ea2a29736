#pragma once

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace movlark {

// Traces what a person sees of each top-level window: a "window" record with its objectName,
// title, global rectangle, whether it is visible, and "controls", the global rectangles of its
// named descendants that are in view (objectName → {x, y, width, height}; Qt's own "qt_…" parts
// left out), and of the tabs of its tab bars whose tab data is a name. A record is written
// when a window is shown and again whenever any of that changes (moves, resizes, retitles,
// controls shown, hidden or scrolled); changes within one turn of the event loop make one record.
// Installed as an application-wide event filter; does nothing while the trace is off. GUI thread.
class WindowTracer : public QObject {
    Q_OBJECT

public:
    explicit WindowTracer(QObject* parent = nullptr);
    ~WindowTracer() override;

    // The record's fields for `window` (without "event" and "t").
    static nlohmann::json describe(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void appendControls(QWidget* window, nlohmann::json& controls);
    void flush();
    // Writes `window`'s record unless it is the same as the last one.
    void record(QWidget* window);

    QTimer timer_;
    std::vector<QPointer<QWidget>> dirty_;
    std::map<const QWidget*, std::string> last_;
};

} // namespace movlark
