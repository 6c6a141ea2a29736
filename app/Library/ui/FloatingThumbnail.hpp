#pragma once

#include "Library/FloatingThumbnailManager.hpp"

#include <filesystem>
#include <memory>

namespace movlark {

class ViewerOpening;

// The application's floating thumbnail: FloatingThumbnailManager with its Qt panel, stills from
// the thumbnail extractor, clicks opened through `viewer`, and the motion preference deciding on
// the slide and the fade. Made once at launch; destroying it (at quit) deletes the temporary
// files it still owes. Main thread.
class FloatingThumbnail {
public:
    explicit FloatingThumbnail(ViewerOpening& viewer);
    ~FloatingThumbnail();

    void show(const std::filesystem::path& file, bool isTemporary);
    FloatingThumbnailManager& manager() { return *manager_; }

private:
    std::unique_ptr<FloatingThumbnailManager> manager_;
};

} // namespace movlark
