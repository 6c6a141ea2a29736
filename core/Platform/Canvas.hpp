#pragma once

#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

typedef struct _cairo cairo_t;

namespace movlark {

// A colour with straight (not premultiplied) components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

// A font as the drawing code names it: a platform font name ("HelveticaNeue", "HelveticaNeue-Bold",
// "HelveticaNeue-Medium", "Menlo-Regular", "Menlo-Bold", or a generic family such as "Sans") and a
// size in pixels. The bundled fontconfig aliases map the names to installed fonts
// (Liberation Sans / DejaVu Sans, DejaVu Sans Mono); a "-Bold"/"-Medium"/… suffix sets the weight.
struct Font {
    std::string name = "HelveticaNeue";
    double size = 12;
    // Overrides the weight the name implies when set (true = bold).
    std::optional<bool> bold;
};

// Metrics of a single line of text laid out in a font, in pixels. Relative to the baseline origin,
// the line's typographic bounds are the rectangle (0, -descent, width, height) in y-up space.
struct TextMetrics {
    double width = 0;   // advance width of the whole line
    double height = 0;  // ascent + descent (the line's ink-independent height)
    double ascent = 0;  // baseline to top
    double descent = 0; // baseline to bottom (positive)
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class Interpolation { none, low, high };

// The one frame canvas every transform draws on: a Cairo ARGB32 image surface (8-bit, B G R A
// in memory, premultiplied) of a frame's pixel size, zero-filled at creation.
//
// Coordinates are the drawing convention of the frame model: origin at the bottom-left of the
// image, y growing upward, in pixels. (The flip to Cairo's top-left space happens here and only
// here.) Text is drawn upright in that space.
//
// A Canvas is used by one thread at a time. makeImage() hands the pixel buffer to an Image
// without copying it; the canvas is empty afterwards.
class Canvas {
public:
    // A zero-filled (fully transparent) canvas; none when a size is not positive or Cairo fails.
    static std::optional<Canvas> create(int width, int height);
    // A canvas of the image's size with the image drawn over the full rectangle.
    static std::optional<Canvas> createWith(const Image& image);

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    int width() const;
    int height() const;

    // Graphics state: save/restore nest; transforms apply to what follows (y-up space).
    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians); // counter-clockwise in y-up space
    void clipToRect(const Rect& rect);
    void setGlobalAlpha(double alpha); // multiplies everything drawn until restore()

    // Images: drawn with their top row at the top of `rect` (upright in y-up space).
    void drawImage(const Image& image, const Rect& rect, Interpolation quality = Interpolation::high);

    // Filled and stroked shapes.
    void clear(); // every pixel fully transparent
    void fillRect(const Rect& rect, const Color& color);
    void strokeRect(const Rect& rect, const Color& color, double lineWidth);
    void fillEllipse(const Rect& rect, const Color& color);
    void strokeEllipse(const Rect& rect, const Color& color, double lineWidth);
    void fillRoundedRect(const Rect& rect, double cornerRadius, const Color& color);
    void strokeRoundedRect(const Rect& rect, double cornerRadius, const Color& color, double lineWidth);

    // Paths: build with the path calls, then fill or stroke (which consume the path).
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void addRect(const Rect& rect);
    void addEllipse(const Rect& rect);
    void addRoundedRect(const Rect& rect, double cornerRadius);
    void closePath();
    void fillPath(const Color& color, bool evenOdd = false);
    // `dash` is (painted length, gap length) in user-space units; none draws a solid line.
    void strokePath(const Color& color, double lineWidth, LineCap cap = LineCap::butt,
                    LineJoin join = LineJoin::miter, std::optional<std::pair<double, double>> dash = {});

    // Text, one line, no wrapping (a line break is shown, not obeyed). Safe to call from any
    // thread, with or without a canvas. Empty text, or a size that is not positive, measures zero.
    static TextMetrics measureText(std::string_view utf8, const Font& font);
    // The installed family that `font` resolves to through the bundled aliases, e.g.
    // "Liberation Sans" for "HelveticaNeue-Bold"; for diagnostics and tests.
    static std::string resolvedFontFamily(const Font& font);
    // Draws with the line's baseline starting at `baselineOrigin` (y-up canvas coordinates).
    void drawText(std::string_view utf8, Point baselineOrigin, const Font& font, const Color& color);

    // Reads one pixel (B, G, R, A premultiplied); (x, y) in y-up canvas coordinates.
    std::array<uint8_t, 4> pixelAt(int x, int yUp);

    // The canvas content as an Image (no pixel copy). The canvas is unusable afterwards.
    // No image when the canvas was already consumed.
    Image makeImage();

    // Escape hatch for effects that need Cairo directly (gradients, masks, blur). The context
    // already carries the y-up flip; text must be drawn through drawText().
    cairo_t* cairoContext();

private:
    struct State;
    explicit Canvas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace movlark
