#pragma once

#include "Library/HoverAnimator.hpp"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

namespace movlark {

// A library thumbnail: the still scaled to fit, and the recording playing while the pointer is
// over it (HoverAnimator). The pointer's hover region is the whole widget.
class HoverThumbnailView : public QWidget {
    Q_OBJECT

public:
    // `maxSide`: the pixel side the played frames are scaled to fit.
    HoverThumbnailView(int maxSide, QWidget* parent = nullptr);
    ~HoverThumbnailView() override;

    void setStill(const QImage& still);
    void setURL(const std::optional<std::filesystem::path>& url);
    bool isPlaying() const { return animator_->isPlaying(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void reconfigure();

    QImage still_;
    QImage frame_;
    bool showingFrame_ = false;
    bool hovering_ = false;
    std::optional<std::filesystem::path> url_;
    std::unique_ptr<HoverAnimator> animator_;
};

} // namespace movlark
