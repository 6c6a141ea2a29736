#pragma once

#include "Concurrency/WorkQueue.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingServices.hpp"
#include "Recording/RecordingState.hpp"
#include "Viewer/ui/GIFPreviewWindowController.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace movlark {

class GIFViewerManager;

// Opens the preview editor for a fresh recording and keeps each editor alive until its window
// closes. The editor owns the file like a recording's temporary file; one that cannot be decoded
// stays on disk and ends in the viewer's alert. GUI thread only.
class PreviewEditors {
public:
    PreviewEditors(RecordingServices& services, RecordingState& recording, GIFViewerManager& viewers,
                   WorkQueue& background);
    ~PreviewEditors();

    void show(const std::filesystem::path& file, int64_t frameCount, OutputFormat format);
    std::size_t count() const { return editors_.size(); }

private:
    RecordingServices& services_;
    RecordingState& recording_;
    GIFViewerManager& viewers_;
    WorkQueue& background_;
    std::shared_ptr<PreviewEditors*> self_;
    std::vector<std::unique_ptr<GIFPreviewWindowController>> editors_;
};

} // namespace movlark
