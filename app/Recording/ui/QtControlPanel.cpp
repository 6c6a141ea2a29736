#include "Recording/ui/QtControlPanel.hpp"

#include <QWidget>

namespace movlark {

namespace {

// Placeholder until the panel's form lands: a hidden window that keeps what it is told.
class StubControlPanel : public QtControlPanel {
public:
    explicit StubControlPanel(const Settings&) { window_.setObjectName("controlPanel"); }
    QWidget* window() const override { return &window_; }
    void setCallbacks(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void setRecorder(std::shared_ptr<CaptureRecorder>) override {}
    void orderFront() override {}
    void dismiss() override { completion_ = nullptr; }
    void repositionBelow(Rect) override {}
    void transitionToRecordingMode() override {}
    void startTimer() override {}
    void invalidateDisplayTimer() override {}
    void startCountdown(int, std::function<void()> completion) override { completion_ = std::move(completion); }
    void finishCountdown() override {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (completion) completion();
    }
    bool isCountdownRunning() const override { return completion_ != nullptr; }
    void updatePauseButton(bool) override {}
    bool isAnnotationToolbarVisible() const override { return toolbar_; }
    void hideAnnotationMode() override { toolbar_ = false; }
    void toggleAnnotationToolbar() override { toolbar_ = !toolbar_; }
    void updateToolSelection(AnnotationTool) override {}
    void updateColorSelection(AnnotationColor) override {}

private:
    Callbacks callbacks_;
    std::function<void()> completion_;
    bool toolbar_ = false;
    mutable QWidget window_;
};

} // namespace

std::unique_ptr<QtControlPanel> makeQtControlPanel(const ControlPanel::Settings& settings, QtControlPanelOptions) {
    return std::make_unique<StubControlPanel>(settings);
}

} // namespace movlark
