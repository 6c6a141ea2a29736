#include "Viewer/ui/GIFViewerManager.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Decoding/MovieReader.hpp"
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Platform/Workspace.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/AppPresentation.hpp"
#include "Shell/Localizer.hpp"
#include "Shell/Trace.hpp"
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
    const uint64_t ticket = nextTicket_++;
    // The decodes run side by side and end in any order; what each shows waits for the files
    // opened before it, so files handed over together open in the order given.
    auto deliver = [weak, main, ticket](std::function<void(GIFViewerManager&)> show) {
        main->post([weak, ticket, show = std::move(show)]() mutable {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->deliverInOrder(ticket, std::move(show));
        });
    };
    background_.post([file, deliver] {
        // Every open delivers something, a failure too: the opens after it wait for it.
        std::function<void(GIFViewerManager&)> show;
        try {
            // The viewer shows animated images only. A movie (the app's own MP4s included) is no
            // damaged image: it plays in the desktop's video player, with its sound.
            if (MovieReader::isMovieFile(file)) {
                const bool started = Workspace::open(file);
                show = [file, started](GIFViewerManager& self) { self.handedToPlayer(file, started); };
            } else {
                auto gif = std::make_shared<GIFFile>(GIFDecoder::decode(file));
                show = [file, gif](GIFViewerManager& self) { self.showViewer(std::move(*gif), file); };
            }
        } catch (...) {
            show = [error = std::current_exception()](GIFViewerManager& self) { self.showError(error); };
        }
        deliver(std::move(show));
    });
}

void GIFViewerManager::deliverInOrder(uint64_t ticket, std::function<void(GIFViewerManager&)> show) {
    ready_.emplace(ticket, std::move(show));
    // The next one is taken off before it runs: an alert's own event loop delivers those after
    // it meanwhile, and this loop then finds them gone.
    for (auto it = ready_.find(nextShown_); it != ready_.end(); it = ready_.find(nextShown_)) {
        std::function<void(GIFViewerManager&)> next = std::move(it->second);
        ready_.erase(it);
        ++nextShown_;
        next(*this);
    }
}

void GIFViewerManager::showViewer(GIFFile gif, const std::filesystem::path& file) {
    if (controllers_.empty()) AppPresentation::retain(AppPresentation::Holder::viewer);
    const std::size_t frames = gif.frameCount();
    std::weak_ptr<GIFViewerManager*> weak = self_;
    // Each new viewer keeps clear of where the open ones are now (moved or not), in the order
    // they opened: it may cover an earlier one only in part.
    std::vector<Rect> openViewers;
    for (const auto& controller : controllers_)
        if (QWidget* window = controller->window(); window && window->isVisible()) {
            const QRect frame = window->frameGeometry();
            openViewers.push_back(
                Rect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())});
        }
    controllers_.push_back(std::make_unique<GIFViewerWindowController>(
        std::move(gif), file.filename().string(),
        [weak, file, frames](GIFViewerWindowController* closing) {
            auto self = weak.lock();
            if (self && *self) (*self)->remove(closing, file, frames);
        },
        openViewers));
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
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(copy.title),
                      QString::fromStdString(copy.title), QMessageBox::NoButton);
    alert.setObjectName("alert");
    alert.setInformativeText(QString::fromStdString(copy.guidance));
    alert.addButton(QString::fromStdString(Localizer::text("viewer.error.ok", "OK")),
                    QMessageBox::AcceptRole);
    QApplication::setActiveWindow(&alert);
    alert.exec();
}

} // namespace movlark
