/*
 * Hands Qt an Image's pixels along with a heap-held Image, which the QImage's cleanup callback
 * deletes.
 */
#include "Library/ui/QtImage.hpp"

namespace movlark {

QImage wrapImage(const Image& image) {
    if (!image) return QImage();
    auto* kept = new Image(image);
    return QImage(
        image.bytes(), image.width(), image.height(), image.bytesPerRow(),
        QImage::Format_ARGB32_Premultiplied, [](void* info) { delete static_cast<Image*>(info); }, kept);
}

} // namespace movlark
