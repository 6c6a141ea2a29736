#include "Permissions/ui/SplashGlyphs.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Each symbol drawn white on a transparent 48 × 48 picture (the glyph grid is 24 units, two pixels
// each): a pixel on the shape is opaque, a pixel in a cut-out stays clear.
TEST(SplashGlyphs, CutOutsStayClear) {
    struct Row {
        const char* name;
        QPoint solid; // pixels
        QPoint clear;
    };
    for (const Row& row : {Row{"command.square.fill", {24, 24}, {17, 24}},  // centre; a bar of the sign
                           Row{"command.square.fill", {6, 6}, {11, 14}},    // corner; a loop's ring
                           Row{"checkmark.circle.fill", {8, 24}, {20, 32}}, // the tick
                           Row{"doc.on.clipboard.fill", {8, 16}, {18, 36}}, // a line on the page
                           Row{"rectangle.dashed", {5, 11}, {24, 24}}}) {   // the corner dash; inside
        SCOPED_TRACE(row.name);
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            ASSERT_TRUE(SplashGlyphs::paint(painter, row.name, QRectF(0, 0, 48, 48), QBrush(Qt::white)));
        }
        auto alphaAt = [&](QPoint pixel) { return qAlpha(image.pixel(pixel)); };
        EXPECT_EQ(alphaAt(row.solid), 255) << "the shape is missing";
        EXPECT_EQ(alphaAt(row.clear), 0) << "a cut-out is filled";
    }
}

} // namespace
} // namespace movlark::test
