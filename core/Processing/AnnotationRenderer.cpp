/*
 * Paints arrows, rectangles, highlights and text labels onto a frame picture. Both entry points
 * first collect pointers to the annotations worth drawing, then pass them to render, which has
 * drawOne paint them in list order, so a later mark covers an earlier one. The pointers lead into
 * the caller's vector and are used only during the call. Stored positions are fractions of the
 * frame, and canvasPoint turns them into canvas pixels before the other geometry helpers see them.
 */
#include "Processing/AnnotationRenderer.hpp"

#include "Processing/FrameMarks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace movlark::AnnotationRenderer {

// On a 1920 × 1080 frame, (0.25, 0.25) becomes (480, 810). Nothing is clamped, so a fraction
// outside 0…1 lands off the canvas.
Point canvasPoint(Point normalized, int width, int height) {
    return {normalized.x * width, (1 - normalized.y) * height};
}

std::optional<std::array<Point, 2>> arrowHeadCorners(Point start, Point end, double lineWidth) {
    if (start == end) return std::nullopt;
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    // With a line width of 3, a 100-pixel arrow gets a 15-pixel head (the width limit) and a
    // 20-pixel arrow a 6-pixel one (the length limit), so the head never outgrows a short shaft.
    const double headLength = std::min(0.3 * length, 5 * lineWidth);
    const double angle = std::atan2(end.y - start.y, end.x - start.x);
    auto corner = [&](double a) {
        return Point{end.x + headLength * std::cos(a), end.y + headLength * std::sin(a)};
    };
    constexpr double pi = std::numbers::pi;
    // Adding pi turns the direction back along the shaft. An arrow from (0, 0) to (100, 0) with a
    // head length of 15 gets corners near (87, 7.5) and (87, -7.5).
    return std::array<Point, 2>{corner(angle + pi - pi / 6), corner(angle + pi + pi / 6)};
}

Rect rectangleBetween(Point start, Point end) {
    return {std::min(start.x, end.x), std::min(start.y, end.y), std::fabs(end.x - start.x),
            std::fabs(end.y - start.y)};
}

Font textFont(int width) {
    // A width of 1000 gives 30 pixels, 400 is raised from 12 to 14, and 1920 is cut from 57.6 to
    // 40.
    return Font{"HelveticaNeue-Bold", std::clamp(0.03 * width, 14.0, 40.0), std::nullopt};
}

Rect textBackground(Point start, const TextMetrics& metrics) {
    // The line's typographic bounds: origin (0, -descent), size (width, height).
    const double boundsY = -metrics.descent;
    // For a baseline at (100, 200), descent 5 and height 24, the box runs from y 191 to 223.
    return {start.x - 6, start.y - 4 + boundsY, metrics.width + 12, metrics.height + 8};
}

namespace {

void drawOne(Canvas& canvas, const Annotation& annotation, int width, int height) {
    const Point start = canvasPoint(annotation.startPoint, width, height);
    const Point end = canvasPoint(annotation.endPoint, width, height);
    const Color color = colorOf(annotation.style.color);
    const double lineWidth = annotation.style.lineWidth;

    canvas.save();
    switch (annotation.tool) {
    case AnnotationTool::arrow:
        canvas.beginPath();
        canvas.moveTo(start);
        canvas.lineTo(end);
        canvas.strokePath(color, lineWidth, LineCap::round, LineJoin::round);
        if (auto corners = arrowHeadCorners(start, end, lineWidth)) {
            canvas.beginPath();
            canvas.moveTo(end);
            canvas.lineTo((*corners)[0]);
            canvas.lineTo((*corners)[1]);
            canvas.closePath();
            canvas.fillPath(color);
        }
        break;
    case AnnotationTool::rectangle:
        canvas.beginPath();
        canvas.addRect(rectangleBetween(start, end));
        canvas.strokePath(color, lineWidth, LineCap::butt, LineJoin::miter);
        break;
    case AnnotationTool::highlight:
        // The fixed opacity replaces the colour's own alpha, so the content below stays visible.
        canvas.fillRect(rectangleBetween(start, end), Color{color.red, color.green, color.blue, 0.3});
        break;
    case AnnotationTool::text:
        if (annotation.text && !annotation.text->empty()) {
            const Font font = textFont(width);
            // Measured with the very font used for drawing, or the box would not fit the text. The
            // box goes down first because the label has to lie on top of it.
            const TextMetrics metrics = Canvas::measureText(*annotation.text, font);
            canvas.fillRoundedRect(textBackground(start, metrics), 4, Color{0, 0, 0, 0.6});
            canvas.drawText(*annotation.text, start, font, color);
        }
        break;
    }
    canvas.restore();
}

// A text annotation without text draws nothing at all, not even its box.
bool drawsSomething(const Annotation& annotation) {
    return annotation.tool != AnnotationTool::text || (annotation.text && !annotation.text->empty());
}

Image render(const std::vector<const Annotation*>& visible, const Image& image) {
    if (visible.empty() || !image) return image;
    return drawMarksOnFrame(image, [&](Canvas& canvas) {
        for (const Annotation* annotation : visible)
            drawOne(canvas, *annotation, image.width(), image.height());
    });
}

} // namespace

Image renderAnnotations(const std::vector<Annotation>& annotations, double t, const Image& image) {
    std::vector<const Annotation*> visible;
    // Only the start is compared, so an annotation stays visible at every later time.
    for (const Annotation& annotation : annotations)
        if (annotation.startTime <= t && drawsSomething(annotation)) visible.push_back(&annotation);
    return render(visible, image);
}

Image renderAll(const std::vector<Annotation>& annotations, const Image& image) {
    std::vector<const Annotation*> visible;
    for (const Annotation& annotation : annotations)
        if (drawsSomething(annotation)) visible.push_back(&annotation);
    return render(visible, image);
}

} // namespace movlark::AnnotationRenderer
