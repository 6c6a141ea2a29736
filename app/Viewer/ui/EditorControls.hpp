#pragma once

#include "Viewer/CropModel.hpp"
#include "Viewer/FrameScrubberModel.hpp"
#include "Viewer/TrimBarModel.hpp"
#include "Viewer/ui/KeyedControl.hpp"

#include <QWidget>

#include <functional>

class QPainter;

namespace movlark {

// The preview editor's three drawn controls over their models: the two-knob trim bar, the
// one-knob frame scrubber and the crop overlay. Each paints its model, feeds it the pointer in
// the model's coordinates and passes on what the model reports. Each is a KeyedControl: Left and
// Right move by one frame (one pixel for a crop edge), with Shift by ten, Home and End to the
// end of the way.

// Two Tab stops: the in knob (start frame), then the out knob (end frame).
class TrimBarWidget : public KeyedControl {
    Q_OBJECT
public:
    TrimBarWidget(TrimBarModel& model, QWidget* parent = nullptr);
    std::function<void(const TrimBarModel::Change&)> onChange;
    QSize sizeHint() const override { return {200, 28}; }
    Value value() const override;
    QString partName() const override;
    void setValue(double value) override;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TrimBarModel::Knob activeKnob() const;
    void report(const TrimBarModel::Change& change);
    TrimBarModel& model_;
};

class FrameScrubberWidget : public KeyedControl {
    Q_OBJECT
public:
    FrameScrubberWidget(FrameScrubberModel& model, QWidget* parent = nullptr);
    std::function<void(int64_t)> onScrub;
    QSize sizeHint() const override { return {160, 28}; }
    // The editor changed the model: redraw and refresh the spoken value.
    void refresh();
    Value value() const override;
    void setValue(double value) override;

protected:
    void keyPressEvent(QKeyEvent*) override;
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
// through FlippedSpace. Four Tab stops, one per edge of the selection, going round it: left,
// top, right, bottom. Left and Right move the left and right edges, Up and Down the top and
// bottom ones, by whole pixels of the recording.
class CropOverlayWidget : public KeyedControl {
    Q_OBJECT
public:
    CropOverlayWidget(CropModel& model, QWidget* parent = nullptr);
    std::function<void(Size)> onChange;
    Value value() const override;
    QString partName() const override;
    void setValue(double value) override;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    CropModel::Edge activeEdge() const;
    void paintActiveEdge(QPainter& painter, const QRectF& selection) const;
    Point modelPoint(QMouseEvent* event) const;
    QRectF widgetRect(const Rect& modelRect) const;
    void report(std::optional<Size> size);
    CropModel& model_;
};

} // namespace movlark
