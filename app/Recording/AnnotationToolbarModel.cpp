/*
 * Lays out the annotation toolbar's row and keeps its selection state. Frames, symbols and labels
 * are computed from a tool's or colour's enum value, which serves as index into the tables and as
 * position in the row. The selected tool and colour outlast the row; the marked ones exist while
 * it is open and are copied from the selection by open().
 */
#include "Recording/AnnotationToolbarModel.hpp"

#include "Shell/Localizer.hpp"

#include <cstddef>

namespace movlark {

namespace {

struct ToolRow {
    std::string_view symbol;
    std::string_view key;
    std::string_view english;
};

// In case order: the order of the buttons and the number key that picks each tool.
constexpr ToolRow kTools[] = {
    {"arrow.up.right", "annotation.tool.arrow", "Arrow"},
    {"rectangle", "annotation.tool.rectangle", "Rectangle"},
    {"highlighter", "annotation.tool.highlight", "Highlight"},
    {"textformat", "annotation.tool.text", "Text"},
};

struct ColorRow {
    std::string_view key;
    std::string_view english;
};

// In the case order of AnnotationColor, since indexOf() turns the enum value straight into a row;
// a new or moved colour needs the same change here.
constexpr ColorRow kColors[] = {
    {"annotation.color.red", "Red"},     {"annotation.color.blue", "Blue"},
    {"annotation.color.green", "Green"}, {"annotation.color.yellow", "Yellow"},
    {"annotation.color.white", "White"}, {"annotation.color.black", "Black"},
};

std::size_t indexOf(AnnotationTool tool) {
    return static_cast<std::size_t>(tool);
}
std::size_t indexOf(AnnotationColor color) {
    return static_cast<std::size_t>(color);
}

} // namespace

Rect AnnotationToolbarModel::rowFrame(double panelWidth) {
    return {0, barHeight, panelWidth, rowHeight};
}

Rect AnnotationToolbarModel::separatorFrame(double panelWidth) {
    // Inset by 8 on both sides: a panel 300 wide gets a line of 284.
    return {8, 0, panelWidth - 16, 1};
}

Rect AnnotationToolbarModel::toolButtonFrame(AnnotationTool tool) {
    // A step of 34 is the 30 wide button plus a gap of 4, so the fourth button starts at 10 + 102
    // = 112 and ends at 142.
    return {10 + 34.0 * static_cast<double>(indexOf(tool)), 5, 30, 28};
}

// Four tool buttons' worth of advance past the first one, plus a small gap.
Rect AnnotationToolbarModel::dividerFrame() {
    // Comes to x = 150, between the last button's end at 142 and the first swatch at 158.
    return {10 + 4 * 34 + 4, 7, 1, 24};
}

Rect AnnotationToolbarModel::swatchFrame(AnnotationColor color) {
    // A step of 24 is a 20 wide swatch plus a gap of 4; the sixth starts at 278 and ends at 298.
    return {158 + 24.0 * static_cast<double>(indexOf(color)), 9, 20, 20};
}

std::string_view AnnotationToolbarModel::symbol(AnnotationTool tool) {
    return kTools[indexOf(tool)].symbol;
}

std::string_view AnnotationToolbarModel::labelKey(AnnotationTool tool) {
    return kTools[indexOf(tool)].key;
}

std::string AnnotationToolbarModel::toolLabel(AnnotationTool tool) {
    const ToolRow& row = kTools[indexOf(tool)];
    // The number is the index plus one, so the first tool reads "Arrow (1)" in English.
    return Localizer::text(row.key, row.english) + " (" + std::to_string(indexOf(tool) + 1) + ")";
}

std::string_view AnnotationToolbarModel::colorNameKey(AnnotationColor color) {
    return kColors[indexOf(color)].key;
}

std::string AnnotationToolbarModel::localizedColorName(AnnotationColor color) {
    return Localizer::text(kColors[indexOf(color)].key, kColors[indexOf(color)].english);
}

Rect AnnotationToolbarModel::resizedKeepingTop(Rect frame, double height) {
    // With y up the top edge is y + height. Growing a frame at y = 100 from height 40 to 80 moves
    // y to 60, and the top stays at 140.
    const double delta = height - frame.height;
    return {frame.x, frame.y - delta, frame.width, height};
}

bool AnnotationToolbarModel::toggle() {
    visible_ = !visible_;
    return visible_;
}

void AnnotationToolbarModel::open() {
    rowOpen_ = true;
    // Brings back the last selection, including one made while the row was closed.
    markedTool_ = selectedTool_;
    markedColor_ = selectedColor_;
}

void AnnotationToolbarModel::close() {
    rowOpen_ = false;
    markedTool_.reset();
    markedColor_.reset();
}

void AnnotationToolbarModel::markTool(AnnotationTool tool) {
    selectedTool_ = tool;
    // With the row closed the choice is just remembered, and the mark stays empty until open().
    if (rowOpen_) markedTool_ = tool;
}

void AnnotationToolbarModel::markColor(AnnotationColor color) {
    selectedColor_ = color;
    if (rowOpen_) markedColor_ = color;
}

} // namespace movlark
