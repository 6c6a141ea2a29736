#pragma once

#include "Recording/AnnotationInput.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/SelectionModel.hpp"
#include "Recording/SelectionOverlay.hpp"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>

class QLineEdit;

namespace movlark {

class AnnotationDrawingHandler;
class AnnotationStore;
class KeyMonitor;

// The selection overlay on X11: an override-redirect window over the screen (objectName
// "selectionOverlay"). With a compositing manager it is a translucent window drawn as the
// overlay looks; without one it shapes itself to what it paints: a dimmed snapshot (taken when
// shown) with the selection cut out as a hole onto the live screen while selecting and in
// ready mode, and only the border, the size label and the annotations while recording. It holds
// the keyboard while it takes keys (selecting, ready, countdown, annotating) and, without a
// compositor, the pointer while it takes mouse input. GUI thread.
class QtSelectionOverlay : public QWidget, public SelectionOverlay {
    Q_OBJECT

public:
    QtSelectionOverlay(const RecordingScreen& screen, Events events);
    ~QtSelectionOverlay() override;

    void makeKeyAndOrderFront() override;
    void orderOut() override;
    // Forgets every callback: the window reports nothing more (it is about to go).
    void detach();
    void removeEscapeMonitor() override;
    bool crosshairPushed() const override { return crosshairPushed_; }
    void popCrosshair() override;
    void enterReadyMode() override;
    void transitionToRecordingMode() override;
    void setAnnotationMode(bool on) override;
    void setCountdownMode(bool on) override;
    void setCountdownSkip(std::function<void()> skip) override;
    void setRecordingCallbacks(RecordingCallbacks callbacks) override;
    void setAnnotationObjects(AnnotationStore* store, AnnotationDrawingHandler* handler) override;
    std::optional<Rect> currentRect() const override { return model_.currentRect(); }
    bool isOnScreen() const override { return shown_; }

    // For checks: whether the window shapes itself (no compositor), and what it paints now.
    bool shapesItself() const { return !compositor_; }
    const QImage& paintedFrame() const { return frame_; }
    // The bounding region last set (local coordinates); empty with a compositor.
    const QRegion& shownRegion() const { return shownRegion_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installEscapeMonitor();
    void pushCrosshair();
    void handleSelectionComplete(Rect view);
    void refresh();
    // Paints the frame again, or only `area` of it (local coordinates) when one is given.
    void render(const QRect& area = QRect());
    void paintDimming(QPainter& painter);
    void paintRefusal(QPainter& painter, const Rect& help);
    void paintPlate(QPainter& painter, const QFont& font, const QString& text, const Rect& at, float alpha,
                    double radius);
    static QString tooSmallText();
    void paintSelection(QPainter& painter, const Rect& selection, bool handles);
    void paintRecording(QPainter& painter, const Rect& selection);
    void paintAnnotations(QPainter& painter);
    void paintSizeLabel(QPainter& painter, const Rect& selection);
    void updateShapeAndGrabs();
    void updateInput();
    void setShownRegion(const QRegion& region);
    void applyGrabs();
    // The painted pixels of the frame within `area`.
    QRegion paintedRegion(const QRect& area) const;
    // The local area the stroke being drawn may paint; empty without one.
    QRect strokeBounds() const;
    bool takesKeys() const;
    bool takesMouse() const;
    Point viewPoint(const QPointF& local) const;
    void openTextField(Rect frame, AnnotationColor color);
    void closeTextField();

    RecordingScreen screen_;
    ScreenCoordinates coordinates_;
    Events events_;
    RecordingCallbacks recordingCallbacks_;
    std::function<void()> countdownSkip_;
    SelectionModel model_;
    AnnotationInput annotationInput_;
    AnnotationStore* store_ = nullptr;
    AnnotationDrawingHandler* handler_ = nullptr;
    bool compositor_ = false;
    // Read once when the window is made: each read opens the desktop settings, and painting
    // runs on every motion event.
    bool increaseContrast_ = false;
    bool shown_ = false;
    bool crosshairPushed_ = false;
    std::unique_ptr<KeyMonitor> escapeMonitor_;
    bool detached_ = false;
    QImage snapshot_;
    QImage frame_;

    // What the recording frame's look depends on besides the stroke being drawn. While it stays
    // the same, a drag repaints and reshapes only the stroke's area: painting the whole screen
    // and turning it into a shape on every motion event made drawing lag.
    struct ShapeKey {
        bool annotating = false;
        bool countdown = false;
        std::optional<Rect> selection;
        size_t annotationCount = 0;
        std::string newestAnnotation;
        QRect textField;
        bool refusalShown = false;
        bool operator==(const ShapeKey&) const = default;
    };
    ShapeKey shapeKey() const;
    // Set while committedShape_ and the frame outside strokeArea_ match the key.
    std::optional<ShapeKey> shapeKey_;
    // The painted region without the stroke being drawn (no compositor only).
    QRegion committedShape_;
    QRegion shownRegion_;
    // The area the stroke being drawn was last painted in.
    QRect strokeArea_;
    // Whether the overlay took the mouse and the keyboard when the input region and grabs were
    // last set: they change only with the phase and annotation mode.
    std::optional<std::pair<bool, bool>> inputState_;
    // While drawing: the pointer over our own ordinary windows is taken here (eventFilter).
    bool drawsOverOwnWindows_ = false;
    bool keyboardGrabbed_ = false;
    bool pointerGrabbed_ = false;
    QTimer grabRetry_;
    int grabAttempts_ = 0;
    QPointer<QLineEdit> textField_;
    // A selection too small to record was refused: said on screen, above the help, until the
    // next press starts another.
    bool refusalShown_ = false;
};

} // namespace movlark
