#pragma once

#include "Concurrency/WorkQueue.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingServices.hpp"
#include "Recording/RecordingState.hpp"
#include "Viewer/ui/GIFPreviewWindowController.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace movlark {

class GIFViewerManager;

// Opens the preview editor for a fresh recording and keeps each editor alive until its window
// closes. The editor owns the file like a recording's temporary file. A recording the editor
// cannot open (too many frames, too large a picture) is not left in the private folder: the
// viewer's alert says why, and the recording is handed over as a copy instead (clipboard,
// library, floating thumbnail). GUI thread only.
class PreviewEditors {
public:
    PreviewEditors(RecordingServices& services, RecordingState& recording, GIFViewerManager& viewers,
                   WorkQueue& background);
    ~PreviewEditors();

    // `handedOver` (may be empty) runs once the editor has handed the recording over (the library
    // or the user has it) or the user discarded it; see RecordingServices::showPreview.
    void show(const std::filesystem::path& file, int64_t frameCount, OutputFormat format,
              std::function<void()> handedOver = {});
    std::size_t count() const { return editors_.size(); }
    // The program quits: every open editor's recording is kept in the library.
    void keepAllAtQuit();

    // The copy hand-over of a recording that does not reach an editor. A file that cannot even be
    // read stays where it is, with a log line naming it. Whether the library took the recording.
    // `keptForNextStart`: a record leads the next start to the file should the library not take it.
    static bool copyInstead(RecordingServices& services, const std::filesystem::path& file,
                            int64_t frameCount, OutputFormat format, bool keptForNextStart);

private:
    RecordingServices& services_;
    RecordingState& recording_;
    GIFViewerManager& viewers_;
    WorkQueue& background_;
    std::shared_ptr<PreviewEditors*> self_;
    std::vector<std::unique_ptr<GIFPreviewWindowController>> editors_;
};

} // namespace movlark
