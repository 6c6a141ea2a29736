#include "Viewer/ui/GIFViewerManager.hpp"

#include "Shell/AppPresentation.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
#include "Decoding/GIFDecoder.hpp"
#include "Decoding/MovieReader.hpp"
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Platform/Workspace.hpp"
#include "Settings/SettingsManager.hpp"
#include "Types/Geometry.hpp"
#include "Viewer/ViewerErrorCopy.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <optional>
#include <vector>

namespace movlark {

GIFViewerManager::GIFViewerManager(MainExecutor& main, WorkQueue& background)
    : main_(main), background_(background), self_(std::make_shared<GIFViewerManager*>(this)) {}

GIFViewerManager::~GIFViewerManager() {
    *self_ = nullptr;
    controllers_.clear();
    closing_.clear();
}

void GIFViewerManager::open(const std::filesystem::path& file) {
    Trace::record("open", {{"path", file.string()}});
    if (SettingsManager::analyticsEnabled()) AnalyticsLogger::shared().writeLogEntry("viewer_opened");
    std::weak_ptr<GIFViewerManager*> weak = self_;
    MainExecutor* main = &main_;
    background_.post([weak, main, file] {
        // The viewer shows animated images only. A movie (the app's own MP4s included) is no
        // damaged image: it plays in the desktop's video player, with its sound.
        if (MovieReader::isMovieFile(file)) {
            const bool started = Workspace::open(file);
            main->post([weak, file, started] {
                auto self = weak.lock();
                if (!self || !*self) return;
                (*self)->handedToPlayer(file, started);
            });
            return;
        }
        std::optional<GIFFile> gif;
        std::exception_ptr error;
        try {
            gif = GIFDecoder::decode(file);
        } catch (...) {
            error = std::current_exception();
        }
        main->post([weak, file, gif = std::move(gif), error]() mutable {
            auto self = weak.lock();
            if (!self || !*self) return;
            if (gif) {
                (*self)->showViewer(std::move(*gif), file);
            } else {
                (*self)->showError(error);
            }
        });
    });
}

void GIFViewerManager::showViewer(GIFFile gif, const std::filesystem::path& file) {
    if (controllers_.empty()) AppPresentation::retain(AppPresentation::Holder::viewer);
    const std::size_t frames = gif.frameCount();
    std::weak_ptr<GIFViewerManager*> weak = self_;
    // Each new viewer keeps clear of where the open ones are now (moved or not): two files
    // opened together would otherwise open one exactly over the other.
    std::vector<Point> openCorners;
    for (const auto& controller : controllers_)
        if (QWidget* window = controller->window(); window && window->isVisible())
            openCorners.push_back(Point{double(window->frameGeometry().x()), double(window->frameGeometry().y())});
    controllers_.push_back(std::make_unique<GIFViewerWindowController>(
        std::move(gif), file.filename().string(),
        [weak, file, frames](GIFViewerWindowController* closing) {
            auto self = weak.lock();
            if (self && *self) (*self)->remove(closing, file, frames);
        },
        openCorners));
    Trace::record("viewer", {{"state", "opened"}, {"path", file.string()}, {"frames", frames}});
}

void GIFViewerManager::remove(GIFViewerWindowController* controller, const std::filesystem::path& file,
                              std::size_t frames) {
    for (auto it = controllers_.begin(); it != controllers_.end();) {
        if (it->get() == controller) {
            closing_.push_back(std::move(*it));
            it = controllers_.erase(it);
        } else {
            ++it;
        }
    }
    Trace::record("viewer", {{"state", "closed"}, {"path", file.string()}, {"frames", frames}});
    std::weak_ptr<GIFViewerManager*> weak = self_;
    main_.post([weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->closing_.clear();
        if ((*self)->controllers_.empty()) AppPresentation::release(AppPresentation::Holder::viewer);
    });
}

void GIFViewerManager::handedToPlayer(const std::filesystem::path& file, bool started) {
    Trace::record("player", {{"path", file.string()}, {"started", started}});
    if (!started) showAlert(ViewerErrorCopy::forMissingPlayer());
}

void GIFViewerManager::showError(std::exception_ptr error) {
    showAlert(ViewerErrorCopy::forError(error));
}

void GIFViewerManager::showAlert(const ViewerErrorCopy& copy) {
    Trace::record("alert", {{"title", copy.title}});
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(copy.title), QString::fromStdString(copy.title),
                      QMessageBox::NoButton);
    alert.setObjectName("alert");
    alert.setInformativeText(QString::fromStdString(copy.guidance));
    alert.addButton(QString::fromStdString(Localizer::text("viewer.error.ok", "OK")), QMessageBox::AcceptRole);
    QApplication::setActiveWindow(&alert);
    alert.exec();
}

} // namespace movlark
