#pragma once

#include "Processing/AnnotationColor.hpp"
#include "Processing/AnnotationTool.hpp"
#include "Types/Geometry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The annotation toolbar of the control panel without a toolkit: the row's geometry, which tool
// and colour are marked, and whether annotation mode is on as the panel sees it. Frames are in
// points with a bottom-left origin: the row inside the panel's content, buttons inside the row.
// Main thread only.
class AnnotationToolbarModel {
public:
    static constexpr double barHeight = 44;
    static constexpr double openHeight = 86;
    static constexpr double rowHeight = 38;

    static Rect rowFrame(double panelWidth);
    static Rect separatorFrame(double panelWidth);
    static Rect toolButtonFrame(AnnotationTool tool);
    static Rect dividerFrame();
    static Rect swatchFrame(AnnotationColor color);
    static std::string_view symbol(AnnotationTool tool);
    static std::string_view labelKey(AnnotationTool tool);
    // Tooltip and accessibility label: the localised name and its number key ("Arrow (1)").
    static std::string toolLabel(AnnotationTool tool);
    static std::string_view colorNameKey(AnnotationColor color);
    static std::string localizedColorName(AnnotationColor color);
    // The frame with height `height` and the same top edge (bottom-left origin).
    static Rect resizedKeepingTop(Rect frame, double height);

    bool isVisible() const { return visible_; }
    // The marked tool and colour while the row is open; none while it is closed.
    std::optional<AnnotationTool> markedTool() const { return markedTool_; }
    std::optional<AnnotationColor> markedColor() const { return markedColor_; }

    // Flips annotation mode and returns the new state.
    bool toggle();
    // Opens the row, marking the selected tool and colour, or closes it, without touching the
    // mode.
    void open();
    void close();
    // Sets the mode without opening or closing the row (the panel's toggle reads the mode after
    // reporting it).
    void setMode(bool on) { visible_ = on; }
    // Selects the tool or colour the row marks: at once while it is open, else when it opens
    // (the owner keeps the selection in step with the annotation store, so the row never shows
    // a tool or colour other than the one that draws). Arrow and Red until told otherwise.
    void markTool(AnnotationTool tool);
    void markColor(AnnotationColor color);
    bool isRowOpen() const { return rowOpen_; }

private:
    bool visible_ = false;
    bool rowOpen_ = false;
    std::optional<AnnotationTool> markedTool_;
    std::optional<AnnotationColor> markedColor_;
    AnnotationTool selectedTool_ = AnnotationTool::arrow;
    AnnotationColor selectedColor_ = AnnotationColor::red;
};

} // namespace movlark
