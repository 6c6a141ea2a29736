/*
 * Wires a FloatingThumbnailManager to the Qt application by filling its ports: one makes the
 * still, one builds the panel, one opens a file and one answers whether to reduce motion. After
 * that, show() only forwards to the manager.
 */
#include "Library/ui/FloatingThumbnail.hpp"

#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "Library/ui/FloatingThumbnailWindow.hpp"
#include "Library/ui/QtImage.hpp"
#include "Settings/SettingsManager.hpp"
#include "Viewer/ViewerOpening.hpp"

#include <QGuiApplication>

namespace movlark {

namespace {

// Falls back to 1 while no QGuiApplication exists.
double devicePixelRatio() {
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

FloatingThumbnail::FloatingThumbnail(ViewerOpening& viewer) {
    FloatingThumbnailManager::Ports ports;
    ports.extract = [](const std::filesystem::path& file, int maxSide) -> std::optional<Image> {
        Image still = ThumbnailExtractor::extract(file, maxSide, devicePixelRatio());
        if (!still) return std::nullopt;
        return still;
    };
    ports.makePanel = [](const std::filesystem::path& file, const Image& still,
                         FloatingThumbnailManager::Callbacks callbacks)
        -> std::unique_ptr<FloatingThumbnailManager::Panel> {
        // The still was extracted for the screen's pixel ratio; tagging it with that ratio lets
        // the panel measure it in points, so 400 pixels at ratio 2 count as 200.
        QImage image = wrapImage(still);
        image.setDevicePixelRatio(devicePixelRatio());
        return std::make_unique<FloatingThumbnailWindow>(file, image, std::move(callbacks));
    };
    // Holds `viewer` by reference, so it must outlive the manager.
    ports.open = [&viewer](const std::filesystem::path& file) { viewer.open(file); };
    ports.reduceMotion = [] { return !MotionPreference::shouldAnimate(); };
    manager_ = std::make_unique<FloatingThumbnailManager>(QtMainExecutor::shared(), std::move(ports));
}

FloatingThumbnail::~FloatingThumbnail() = default;

void FloatingThumbnail::show(const std::filesystem::path& file, bool isTemporary) {
    manager_->show(file, isTemporary);
}

} // namespace movlark
