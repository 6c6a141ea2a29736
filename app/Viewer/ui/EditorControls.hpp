#pragma once

#include "Viewer/CropModel.hpp"
#include "Viewer/FrameScrubberModel.hpp"
#include "Viewer/TrimBarModel.hpp"

#include <QWidget>

#include <functional>

namespace movlark {

// The preview editor's three drawn controls over their models: the two-knob trim bar, the
// one-knob frame scrubber and the crop overlay. Each paints its model, feeds it the pointer in
// the model's coordinates and passes on what the model reports.

class TrimBarWidget : public QWidget {
    Q_OBJECT
public:
    TrimBarWidget(TrimBarModel& model, QWidget* parent = nullptr);
    std::function<void(const TrimBarModel::Change&)> onChange;
    QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void report(const TrimBarModel::Change& change);
    TrimBarModel& model_;
};

class FrameScrubberWidget : public QWidget {
    Q_OBJECT
public:
    FrameScrubberWidget(FrameScrubberModel& model, QWidget* parent = nullptr);
    std::function<void(int64_t)> onScrub;
    QSize sizeHint() const override { return {160, 28}; }
    // The editor changed the model: redraw and refresh the spoken value.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void scrubbed(std::optional<int64_t> frame);
    FrameScrubberModel& model_;
};

// Works in the model's y-up points: every pointer position and every rectangle drawn goes
// through FlippedSpace.
class CropOverlayWidget : public QWidget {
    Q_OBJECT
public:
    CropOverlayWidget(CropModel& model, QWidget* parent = nullptr);
    std::function<void(Size)> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Point modelPoint(QMouseEvent* event) const;
    QRectF widgetRect(const Rect& modelRect) const;
    void report(std::optional<Size> size);
    CropModel& model_;
};

} // namespace movlark
