#pragma once

#include "Types/Image.hpp"

#include <QImage>

namespace movlark {

// The picture as a QImage over the same pixels (no copy); the QImage keeps them alive. A null
// QImage for no image.
QImage wrapImage(const Image& image);

} // namespace movlark
