#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Viewer/ViewerErrorCopy.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Viewer/ui/GIFViewerWindowController.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace movlark {

// The application's one way to show a file: decodes it on `background` and opens a viewer window
// per call (the same file may be open several times), or explains the failure in an alert titled
// with the alert's title. A movie is handed to the desktop's default video player instead (an
// alert only when no opener could be started). Holds the open viewers, and the "viewer"
// presentation hold while any is open (given back one main-queue turn after the last closes,
// unless another opened).
// Trace: "open" {path} per call, "viewer" {state: opened|closed, path, frames}, "player" {path,
// started}, "alert" {title}.
class GIFViewerManager : public ViewerOpening {
public:
    GIFViewerManager(MainExecutor& main, WorkQueue& background);
    ~GIFViewerManager() override;

    void open(const std::filesystem::path& file) override;
    // A modal alert for a file that could not be shown.
    void showError(std::exception_ptr error);

    std::size_t viewerCount() const { return controllers_.size(); }
    GIFViewerWindowController* viewer(std::size_t index) const { return controllers_.at(index).get(); }

private:
    // Runs what the open of `ticket` shows once every earlier open has shown its own.
    void deliverInOrder(uint64_t ticket, std::function<void(GIFViewerManager&)> show);
    void showViewer(GIFFile gif, const std::filesystem::path& file);
    void handedToPlayer(const std::filesystem::path& file, bool started);
    void showAlert(const ViewerErrorCopy& copy);
    void remove(GIFViewerWindowController* controller, const std::filesystem::path& file, std::size_t frames);

    MainExecutor& main_;
    WorkQueue& background_;
    std::shared_ptr<GIFViewerManager*> self_;
    std::vector<std::unique_ptr<GIFViewerWindowController>> controllers_;
    uint64_t nextTicket_ = 0;
    uint64_t nextShown_ = 0;
    // Opens decoded ahead of an earlier one, by ticket.
    std::map<uint64_t, std::function<void(GIFViewerManager&)>> ready_;
    // Closed viewers, deleted on the next turn (each closes from inside its own window's handler).
    std::vector<std::unique_ptr<GIFViewerWindowController>> closing_;
};

} // namespace movlark
