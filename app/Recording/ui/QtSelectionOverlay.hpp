#pragma once

#include "Recording/AnnotationInput.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/SelectionModel.hpp"
#include "Recording/SelectionOverlay.hpp"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void installEscapeMonitor();
    void pushCrosshair();
    void handleSelectionComplete(Rect view);
    void refresh();
    void render();
    void paintDimming(QPainter& painter);
    void paintSelection(QPainter& painter, const Rect& selection, bool handles);
    void paintRecording(QPainter& painter, const Rect& selection);
    void paintAnnotations(QPainter& painter);
    void paintSizeLabel(QPainter& painter, const Rect& selection);
    void updateShapeAndGrabs();
    void applyGrabs();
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
    bool shown_ = false;
    bool crosshairPushed_ = false;
    std::unique_ptr<KeyMonitor> escapeMonitor_;
    bool detached_ = false;
    QImage snapshot_;
    QImage frame_;
    bool keyboardGrabbed_ = false;
    bool pointerGrabbed_ = false;
    QTimer grabRetry_;
    int grabAttempts_ = 0;
    QPointer<QLineEdit> textField_;
};

} // namespace movlark
