#pragma once

#include "Clipboard/ClipboardExport.hpp"

namespace movlark {

// The export's toolkit side on Qt: the system clipboard (QClipboard, so X11 selection owners and
// clipboard managers see both the image type and "text/uri-list"), a Qt save dialog and a critical
// message box. GUI thread.
class QtClipboardPresenter : public ClipboardExport::Presenter {
public:
    void setClipboard(std::string_view mimeType, const std::vector<uint8_t>& bytes,
                      const std::optional<std::filesystem::path>& file) override;
    std::optional<std::filesystem::path> chooseDestination(OutputFormat format,
                                                           const std::string& suggestedName) override;
    void showSaveFailed(const std::string& detail) override;
};

} // namespace movlark
