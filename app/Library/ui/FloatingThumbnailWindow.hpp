#pragma once

#include "Library/FloatingThumbnailManager.hpp"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace movlark {

// The floating thumbnail's panel: a rounded card with the still, at the bottom-right corner of
// the primary screen's available area. It floats above other windows, is never given the
// keyboard focus and never activates. A press that moves more than 3 points drags the file out
// (text/uri-list); anything less is a click. objectName "floatingThumbnail".
class FloatingThumbnailWindow : public QWidget, public FloatingThumbnailManager::Panel {
    Q_OBJECT

public:
    FloatingThumbnailWindow(const std::filesystem::path& file, const QImage& still,
                            FloatingThumbnailManager::Callbacks callbacks);
    ~FloatingThumbnailWindow() override;

    void present(bool animated) override;
    void fadeOut(bool animated, std::function<void()> done) override;

    // Where the panel rests, in global coordinates; none without a screen.
    std::optional<QPoint> restingOrigin() const;
    static QString accessibleLabel(const std::filesystem::path& file);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void startFileDrag();

    std::filesystem::path file_;
    QImage still_;
    FloatingThumbnailManager::Callbacks callbacks_;
    std::optional<QPointF> pressPoint_;
    bool dragging_ = false;
    QPointer<QParallelAnimationGroup> slide_;
    QPointer<QPropertyAnimation> fade_;
};

} // namespace movlark
