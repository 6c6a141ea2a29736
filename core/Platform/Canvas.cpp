#include "Platform/Canvas.hpp"

#include "Platform/Cairo.hpp"
#include "Platform/Fonts.hpp"
#include "Types/PixelBufferPool.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace movlark {

namespace {

// Cairo cannot make image surfaces larger than this on either side.
constexpr int kMaxCanvasSide = 32767;
// Pango sizes are integers in 1/1024 pixel; anything above this is a caller's mistake.
constexpr double kMaxFontSize = 10000;

using cairo::addRectPath;
using cairo::addRoundedRectPath;
using CairoPtr = cairo::ContextPtr;
using cairo::SurfacePtr;

struct PathDeleter {
    void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};
struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};

using PathPtr = std::unique_ptr<cairo_path_t, PathDeleter>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, FontOptionsDeleter>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectDeleter>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using PangoFontPtr = std::unique_ptr<PangoFont, GObjectDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using GStringPtr = std::unique_ptr<gchar, GFreeDeleter>;

bool finite(double v) {
    return std::isfinite(v);
}
bool finite(Point p) {
    return finite(p.x) && finite(p.y);
}
bool finite(const Rect& r) {
    return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height);
}
double unit(double v) {
    return finite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// ---- Fonts -------------------------------------------------------------------------------------

struct FontStyle {
    std::string family;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle style = PANGO_STYLE_NORMAL;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<PangoWeight> weightNamed(std::string_view word) {
    static constexpr struct {
        std::string_view name;
        PangoWeight weight;
    } kWeights[] = {
        {"", PANGO_WEIGHT_NORMAL},
        {"Regular", PANGO_WEIGHT_NORMAL},
        {"Roman", PANGO_WEIGHT_NORMAL},
        {"Book", PANGO_WEIGHT_BOOK},
        {"UltraLight", PANGO_WEIGHT_ULTRALIGHT},
        {"ExtraLight", PANGO_WEIGHT_ULTRALIGHT},
        {"Thin", PANGO_WEIGHT_THIN},
        {"Light", PANGO_WEIGHT_LIGHT},
        {"Medium", PANGO_WEIGHT_MEDIUM},
        {"SemiBold", PANGO_WEIGHT_SEMIBOLD},
        {"DemiBold", PANGO_WEIGHT_SEMIBOLD},
        {"Bold", PANGO_WEIGHT_BOLD},
        {"ExtraBold", PANGO_WEIGHT_ULTRABOLD},
        {"Heavy", PANGO_WEIGHT_HEAVY},
        {"Black", PANGO_WEIGHT_ULTRAHEAVY},
    };
    for (const auto& entry : kWeights)
        if (equalsIgnoringCase(entry.name, word)) return entry.weight;
    return std::nullopt;
}

// "HelveticaNeue-Bold" → family "HelveticaNeue", bold; "Menlo-Regular" → "Menlo"; "SF Mono" and
// "Sans" are families as they stand. A suffix that names no style stays part of the family.
FontStyle parseFontName(std::string_view name) {
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    FontStyle result;
    result.family = name.empty() ? "Sans" : std::string(name);
    std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return result;
    std::string_view suffix = name.substr(dash + 1);
    PangoStyle style = PANGO_STYLE_NORMAL;
    for (std::string_view slant : {std::string_view("Italic"), std::string_view("Oblique")}) {
        if (suffix.size() >= slant.size() &&
            equalsIgnoringCase(suffix.substr(suffix.size() - slant.size()), slant)) {
            suffix.remove_suffix(slant.size());
            style = slant == "Italic" ? PANGO_STYLE_ITALIC : PANGO_STYLE_OBLIQUE;
            break;
        }
    }
    std::optional<PangoWeight> weight = weightNamed(suffix);
    if (!weight || (suffix.empty() && style == PANGO_STYLE_NORMAL)) return result;
    result.family = std::string(name.substr(0, dash));
    result.weight = *weight;
    result.style = style;
    return result;
}

// None when the size cannot be drawn.
FontDescriptionPtr makeFontDescription(const Font& font) {
    if (!finite(font.size) || font.size <= 0) return nullptr;
    FontStyle style = parseFontName(font.name);
    if (font.bold) style.weight = *font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL;
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), style.family.c_str());
    pango_font_description_set_weight(description.get(), style.weight);
    pango_font_description_set_style(description.get(), style.style);
    double size = std::min(font.size, kMaxFontSize);
    pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
    return description;
}

// Unhinted outlines and fractional advances: text measures the same at every position, scale
// and rotation, and measuring without a canvas agrees with drawing on one.
void configureTextContext(PangoContext* context) {
    FontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options.get());
    pango_context_set_round_glyph_positions(context, FALSE);
}

enum class TextPurpose { measuring, drawing };

// Pango font maps are not thread-safe; Pango keeps one default font map per thread, and each
// thread gets its own contexts on it. A canvas may move between threads, so contexts are never
// kept in the canvas. The drawing context follows the canvas's transform on every use.
PangoContext* threadTextContext(TextPurpose purpose) {
    thread_local PangoContextPtr measuring;
    thread_local PangoContextPtr drawing;
    PangoContextPtr& slot = purpose == TextPurpose::measuring ? measuring : drawing;
    if (!slot) {
        Fonts::ensureAliasesLoaded();
        slot.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
        configureTextContext(slot.get());
    }
    return slot.get();
}

// Pango requires valid UTF-8 (and warns on standard error otherwise): invalid sequences and NUL
// bytes become U+FFFD.
std::string validUTF8(std::string_view text) {
    const char* end = nullptr;
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) return std::string(text);
    GStringPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return fixed ? std::string(fixed.get()) : std::string();
}

PangoLayoutPtr makeLine(PangoContext* context, std::string_view utf8, const PangoFontDescription* font) {
    PangoLayoutPtr layout(pango_layout_new(context));
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_font_description(layout.get(), font);
    std::string text = validUTF8(utf8);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

TextMetrics lineMetrics(PangoLayout* layout) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (!line) return {};
    PangoRectangle logical{};
    pango_layout_line_get_extents(line, nullptr, &logical);
    TextMetrics metrics;
    metrics.width = static_cast<double>(logical.width) / PANGO_SCALE;
    metrics.ascent = static_cast<double>(-logical.y) / PANGO_SCALE;
    metrics.descent = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
    metrics.height = static_cast<double>(logical.height) / PANGO_SCALE;
    return metrics;
}

// ---- Drawing helpers ---------------------------------------------------------------------------

// Standalone drawing calls (fillRect, drawImage, drawText, clipToRect) build their own path; this
// keeps a path the caller is building across them. Must live outside any save/restore the call
// makes, so the path comes back in the same user space.
class PathKeeper {
public:
    explicit PathKeeper(cairo_t* cr) : cr_(cr) {
        if (cairo_has_current_point(cr_)) path_.reset(cairo_copy_path(cr_));
        cairo_new_path(cr_);
    }
    ~PathKeeper() {
        cairo_new_path(cr_);
        if (path_ && path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_.get());
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    PathPtr path_;
};

class SavedGraphicsState {
public:
    explicit SavedGraphicsState(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
    ~SavedGraphicsState() { cairo_restore(cr_); }
    SavedGraphicsState(const SavedGraphicsState&) = delete;
    SavedGraphicsState& operator=(const SavedGraphicsState&) = delete;

private:
    cairo_t* cr_;
};

// Cairo puts a context into a permanent error state when its matrix becomes singular or
// non-finite; such a transform is refused here instead (see State::degenerate).
bool setMatrixIfUsable(cairo_t* cr, const cairo_matrix_t& matrix) {
    for (double v : {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0})
        if (!finite(v)) return false;
    cairo_matrix_t inverse = matrix;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    cairo_set_matrix(cr, &matrix);
    return true;
}

void addEllipsePath(cairo_t* cr, const Rect& rect) {
    // Four cubic Béziers: no scaled unit circle, so a flat rectangle cannot make a singular matrix.
    constexpr double kappa = 0.5522847498307936;
    Rect r = rect.standardized();
    double rx = r.width / 2, ry = r.height / 2, cx = r.x + rx, cy = r.y + ry;
    double ox = rx * kappa, oy = ry * kappa;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
    cairo_close_path(cr);
}

cairo_line_cap_t toCairo(LineCap cap) {
    switch (cap) {
    case LineCap::round:
        return CAIRO_LINE_CAP_ROUND;
    case LineCap::square:
        return CAIRO_LINE_CAP_SQUARE;
    case LineCap::butt:
        break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t toCairo(LineJoin join) {
    switch (join) {
    case LineJoin::round:
        return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::bevel:
        return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::miter:
        break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

cairo_filter_t toCairo(Interpolation quality) {
    switch (quality) {
    case Interpolation::none:
        return CAIRO_FILTER_NEAREST;
    case Interpolation::low:
        return CAIRO_FILTER_BILINEAR;
    case Interpolation::high:
        break;
    }
    // Bilinear when enlarging, box-filtered when reducing.
    return CAIRO_FILTER_GOOD;
}

// A Cairo surface over an Image's pixels (no copy) as a drawing source. Cairo only reads a
// source surface, so wrapping the immutable pixels is safe; rows whose length Cairo cannot
// take are repacked into `scratch`.
SurfacePtr wrapImage(const Image& image, std::vector<uint8_t>& scratch) {
    int width = image.width(), height = image.height();
    if (width > kMaxCanvasSide || height > kMaxCanvasSide) return nullptr;
    int stride = image.bytesPerRow();
    auto* pixels = const_cast<uint8_t*>(image.bytes());
    if (stride % 4 != 0) {
        std::size_t packed = static_cast<std::size_t>(width) * Image::kBytesPerPixel;
        scratch.resize(packed * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(scratch.data() + packed * y, image.row(y), packed);
        pixels = scratch.data();
        stride = static_cast<int>(packed);
    }
    SurfacePtr surface(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

} // namespace

// ---- Canvas --------------------------------------------------------------------------------------

struct Canvas::State {
    // What save() keeps beside Cairo's own state.
    struct Extra {
        double alpha = 1;
        // Set when a transform was refused (singular or non-finite): nothing is drawn until the
        // restore() that undoes it, as nothing would be visible under such a transform anyway.
        bool degenerate = false;
    };

    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels; // Cairo draws straight into this buffer
    SurfacePtr surface;
    CairoPtr cr;
    Extra current;
    std::vector<Extra> saved;
};

Canvas::Canvas(std::unique_ptr<State> state) : state_(std::move(state)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

std::optional<Canvas> Canvas::create(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxCanvasSide || height > kMaxCanvasSide) return std::nullopt;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return std::nullopt;
    try {
        auto state = std::make_unique<State>();
        state->width = width;
        state->height = height;
        state->stride = stride;
        state->pixels = PixelBufferPool::takeZeroed(static_cast<std::size_t>(stride) * height);
        state->surface.reset(cairo_image_surface_create_for_data(state->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 width, height, stride));
        if (cairo_surface_status(state->surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        state->cr.reset(cairo_create(state->surface.get()));
        if (cairo_status(state->cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        // The one flip between the y-up canvas space and Cairo's top-left rows.
        cairo_translate(state->cr.get(), 0, height);
        cairo_scale(state->cr.get(), 1, -1);
        return Canvas(std::move(state));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<Canvas> Canvas::createWith(const Image& image) {
    if (!image) return std::nullopt;
    std::optional<Canvas> canvas = create(image.width(), image.height());
    if (!canvas) return std::nullopt;
    // Drawing an image unscaled over transparent pixels is a copy: do it as one.
    State& state = *canvas->state_;
    std::size_t rowBytes = static_cast<std::size_t>(image.width()) * Image::kBytesPerPixel;
    cairo_surface_flush(state.surface.get());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(state.pixels.data() + static_cast<std::size_t>(y) * state.stride, image.row(y), rowBytes);
    cairo_surface_mark_dirty(state.surface.get());
    return canvas;
}

int Canvas::width() const {
    return state_ ? state_->width : 0;
}
int Canvas::height() const {
    return state_ ? state_->height : 0;
}

namespace {
// The context while the canvas exists, has not been consumed and Cairo has not failed.
template <typename S> cairo_t* usable(const std::unique_ptr<S>& state) {
    if (!state || !state->cr || cairo_status(state->cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return state->cr.get();
}
// The context when drawing would have a visible effect (no refused transform in force).
template <typename S> cairo_t* drawable(const std::unique_ptr<S>& state) {
    cairo_t* cr = usable(state);
    return cr && !state->current.degenerate ? cr : nullptr;
}
} // namespace

void Canvas::save() {
    cairo_t* cr = usable(state_);
    if (!cr) return;
    try {
        state_->saved.push_back(state_->current);
    } catch (const std::bad_alloc&) {
        return;
    }
    cairo_save(cr);
}

void Canvas::restore() {
    cairo_t* cr = usable(state_);
    // An unmatched restore would put Cairo into a permanent error state.
    if (!cr || state_->saved.empty()) return;
    state_->current = state_->saved.back();
    state_->saved.pop_back();
    cairo_restore(cr);
}

namespace {
template <typename S, typename Change>
void transform(const std::unique_ptr<S>& state, bool valid, Change change) {
    cairo_t* cr = drawable(state);
    if (!cr) return;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (valid) change(&matrix);
    if (!valid || !setMatrixIfUsable(cr, matrix)) state->current.degenerate = true;
}
} // namespace

void Canvas::translate(double dx, double dy) {
    transform(state_, finite(dx) && finite(dy),
              [&](cairo_matrix_t* m) { cairo_matrix_translate(m, dx, dy); });
}

void Canvas::scale(double sx, double sy) {
    transform(state_, finite(sx) && finite(sy), [&](cairo_matrix_t* m) { cairo_matrix_scale(m, sx, sy); });
}

void Canvas::rotate(double radians) {
    // Positive angles turn +x towards +y; with y up that is counter-clockwise.
    transform(state_, finite(radians), [&](cairo_matrix_t* m) { cairo_matrix_rotate(m, radians); });
}

void Canvas::clipToRect(const Rect& rect) {
    cairo_t* cr = drawable(state_);
    if (!cr) return;
    if (!finite(rect)) {
        state_->current.degenerate = true; // nothing could be drawn inside such a clip
        return;
    }
    PathKeeper keep(cr);
    addRectPath(cr, rect);
    cairo_clip(cr);
}

void Canvas::setGlobalAlpha(double alpha) {
    if (state_) state_->current.alpha = unit(alpha);
}

void Canvas::drawImage(const Image& image, const Rect& rect, Interpolation quality) {
    cairo_t* cr = drawable(state_);
    if (!cr || !image || !finite(rect) || rect.isEmpty()) return;
    try {
        std::vector<uint8_t> scratch;
        SurfacePtr source = wrapImage(image, scratch);
        if (!source) return;
        PathKeeper keep(cr);
        SavedGraphicsState saved(cr);
        // Image rows run top to bottom; in y-up space the first row belongs at the rect's top.
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        cairo_matrix_translate(&matrix, rect.x, rect.y + rect.height);
        cairo_matrix_scale(&matrix, rect.width / image.width(), -rect.height / image.height());
        if (!setMatrixIfUsable(cr, matrix)) return;
        cairo_set_source_surface(cr, source.get(), 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_filter(pattern, toCairo(quality));
        // Edge pixels stay opaque when scaled instead of fading into the transparent outside.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, image.width(), image.height());
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, state_->current.alpha);
        // `saved` restores the previous source, releasing the pattern before `source` is freed.
    } catch (const std::bad_alloc&) {
    }
}

void Canvas::clear() {
    if (!usable(state_)) return;
    cairo_surface_flush(state_->surface.get());
    std::fill(state_->pixels.begin(), state_->pixels.end(), uint8_t{0});
    cairo_surface_mark_dirty(state_->surface.get());
}

namespace {
void setSource(cairo_t* cr, const Color& color, double globalAlpha) {
    cairo_set_source_rgba(cr, unit(color.red), unit(color.green), unit(color.blue),
                          unit(color.alpha) * globalAlpha);
}

void strokeCurrentPath(cairo_t* cr, double lineWidth) {
    cairo_set_line_width(cr, finite(lineWidth) ? std::max(lineWidth, 0.0) : 0.0);
    cairo_stroke(cr);
}
} // namespace

namespace {
// Fills the shape `addPath` adds, or strokes it with a line width: a standalone call that leaves
// the caller's path and graphics state as they were.
template <typename S, typename AddPath>
void paintShape(const std::unique_ptr<S>& state, const Rect& rect, const Color& color,
                std::optional<double> lineWidth, AddPath addPath) {
    cairo_t* cr = drawable(state);
    if (!cr || !finite(rect)) return;
    PathKeeper keep(cr);
    SavedGraphicsState saved(cr);
    addPath(cr);
    setSource(cr, color, state->current.alpha);
    if (lineWidth)
        strokeCurrentPath(cr, *lineWidth);
    else
        cairo_fill(cr);
}
} // namespace

void Canvas::fillRect(const Rect& rect, const Color& color) {
    paintShape(state_, rect, color, std::nullopt, [&](cairo_t* cr) { addRectPath(cr, rect); });
}

void Canvas::strokeRect(const Rect& rect, const Color& color, double lineWidth) {
    paintShape(state_, rect, color, lineWidth, [&](cairo_t* cr) { addRectPath(cr, rect); });
}

void Canvas::fillEllipse(const Rect& rect, const Color& color) {
    paintShape(state_, rect, color, std::nullopt, [&](cairo_t* cr) { addEllipsePath(cr, rect); });
}

void Canvas::strokeEllipse(const Rect& rect, const Color& color, double lineWidth) {
    paintShape(state_, rect, color, lineWidth, [&](cairo_t* cr) { addEllipsePath(cr, rect); });
}

void Canvas::fillRoundedRect(const Rect& rect, double cornerRadius, const Color& color) {
    paintShape(state_, rect, color, std::nullopt,
               [&](cairo_t* cr) { addRoundedRectPath(cr, rect, cornerRadius); });
}

void Canvas::strokeRoundedRect(const Rect& rect, double cornerRadius, const Color& color, double lineWidth) {
    paintShape(state_, rect, color, lineWidth,
               [&](cairo_t* cr) { addRoundedRectPath(cr, rect, cornerRadius); });
}

void Canvas::beginPath() {
    if (cairo_t* cr = usable(state_)) cairo_new_path(cr);
}

void Canvas::moveTo(Point p) {
    if (cairo_t* cr = drawable(state_); cr && finite(p)) cairo_move_to(cr, p.x, p.y);
}

void Canvas::lineTo(Point p) {
    if (cairo_t* cr = drawable(state_); cr && finite(p)) cairo_line_to(cr, p.x, p.y);
}

void Canvas::curveTo(Point control1, Point control2, Point end) {
    cairo_t* cr = drawable(state_);
    if (cr && finite(control1) && finite(control2) && finite(end))
        cairo_curve_to(cr, control1.x, control1.y, control2.x, control2.y, end.x, end.y);
}

void Canvas::addRect(const Rect& rect) {
    if (cairo_t* cr = drawable(state_); cr && finite(rect)) addRectPath(cr, rect);
}

void Canvas::addEllipse(const Rect& rect) {
    if (cairo_t* cr = drawable(state_); cr && finite(rect)) addEllipsePath(cr, rect);
}

void Canvas::addRoundedRect(const Rect& rect, double cornerRadius) {
    if (cairo_t* cr = drawable(state_); cr && finite(rect)) addRoundedRectPath(cr, rect, cornerRadius);
}

void Canvas::closePath() {
    if (cairo_t* cr = drawable(state_)) cairo_close_path(cr);
}

namespace {
// The context for painting the caller's path; under a refused transform the path is dropped
// instead, as painting it would show nothing.
template <typename S> cairo_t* pathPainter(const std::unique_ptr<S>& state) {
    cairo_t* cr = usable(state);
    if (cr && state->current.degenerate) {
        cairo_new_path(cr);
        return nullptr;
    }
    return cr;
}
} // namespace

void Canvas::fillPath(const Color& color, bool evenOdd) {
    cairo_t* cr = pathPainter(state_);
    if (!cr) return;
    SavedGraphicsState saved(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(cr, color, state_->current.alpha);
    cairo_fill(cr);
}

void Canvas::strokePath(const Color& color, double lineWidth, LineCap cap, LineJoin join,
                        std::optional<std::pair<double, double>> dash) {
    cairo_t* cr = pathPainter(state_);
    if (!cr) return;
    SavedGraphicsState saved(cr);
    cairo_set_line_cap(cr, toCairo(cap));
    cairo_set_line_join(cr, toCairo(join));
    // Cairo rejects negative or all-zero dashes by failing the whole context: draw those solid.
    if (dash && finite(dash->first) && finite(dash->second) && dash->first >= 0 && dash->second >= 0 &&
        dash->first + dash->second > 0) {
        const double lengths[2] = {dash->first, dash->second};
        cairo_set_dash(cr, lengths, 2, 0);
    }
    setSource(cr, color, state_->current.alpha);
    strokeCurrentPath(cr, lineWidth);
}

TextMetrics Canvas::measureText(std::string_view utf8, const Font& font) {
    if (utf8.empty()) return {};
    try {
        FontDescriptionPtr description = makeFontDescription(font);
        if (!description) return {};
        PangoLayoutPtr layout = makeLine(threadTextContext(TextPurpose::measuring), utf8, description.get());
        return lineMetrics(layout.get());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string Canvas::resolvedFontFamily(const Font& font) {
    try {
        Font sized = font;
        if (!finite(sized.size) || sized.size <= 0) sized.size = 12;
        FontDescriptionPtr description = makeFontDescription(sized);
        PangoContext* context = threadTextContext(TextPurpose::measuring);
        PangoFontPtr loaded(pango_context_load_font(context, description.get()));
        if (!loaded) return {};
        FontDescriptionPtr actual(pango_font_describe(loaded.get()));
        const char* family = actual ? pango_font_description_get_family(actual.get()) : nullptr;
        return family ? std::string(family) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void Canvas::drawText(std::string_view utf8, Point baselineOrigin, const Font& font, const Color& color) {
    cairo_t* cr = drawable(state_);
    if (!cr || utf8.empty() || !finite(baselineOrigin)) return;
    try {
        FontDescriptionPtr description = makeFontDescription(font);
        if (!description) return;
        PangoContext* context = threadTextContext(TextPurpose::drawing);
        PathKeeper keep(cr);
        SavedGraphicsState saved(cr);
        // Glyphs are shaped for y-down space: flip back locally so the text stands upright.
        cairo_translate(cr, baselineOrigin.x, baselineOrigin.y);
        cairo_scale(cr, 1, -1);
        pango_cairo_update_context(cr, context);
        PangoLayoutPtr layout = makeLine(context, utf8, description.get());
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
        if (!line) return;
        setSource(cr, color, state_->current.alpha);
        cairo_move_to(cr, 0, 0); // show_layout_line puts the baseline's left end here
        pango_cairo_show_layout_line(cr, line);
    } catch (const std::bad_alloc&) {
    }
}

std::array<uint8_t, 4> Canvas::pixelAt(int x, int yUp) {
    if (!state_ || !state_->surface || x < 0 || yUp < 0 || x >= state_->width || yUp >= state_->height)
        return {0, 0, 0, 0};
    cairo_surface_flush(state_->surface.get());
    std::size_t rowFromTop = static_cast<std::size_t>(state_->height - 1 - yUp);
    const uint8_t* p = state_->pixels.data() + rowFromTop * state_->stride +
                       static_cast<std::size_t>(x) * Image::kBytesPerPixel;
    return {p[0], p[1], p[2], p[3]};
}

Image Canvas::makeImage() {
    if (!state_ || !state_->surface) return {};
    cairo_surface_flush(state_->surface.get());
    // Release Cairo before the buffer changes hands: nothing may draw into it afterwards.
    state_->cr.reset();
    state_->surface.reset();
    state_->saved.clear();
    try {
        return Image::adopt(state_->width, state_->height, state_->stride, std::move(state_->pixels));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

cairo_t* Canvas::cairoContext() {
    return state_ ? state_->cr.get() : nullptr;
}

} // namespace movlark
