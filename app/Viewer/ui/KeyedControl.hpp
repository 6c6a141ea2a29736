#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QKeyEvent;
class QPainter;

namespace movlark {

// A drawn control of the preview editor that the keyboard works. It takes the focus (Tab or a
// click), and Tab and Shift+Tab step through its parts (the trim bar's two knobs, the crop
// selection's four edges) before leaving it, so each part is a stop of its own in the window's
// Tab chain: entered with Tab, the first part is active; with Shift+Tab, the last. The subclass
// moves the active part with the keys and draws the focus ring around it, in the desktop's
// highlight colour and at the width the editor's buttons wear theirs.
//
// Screen readers see a slider: the control's name, the active part's name as its description,
// the value as a number and as text, and a value change after every move (Qt's accessibility
// forwards it to AT-SPI as a change of the accessible value).
class KeyedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFocusRingWidth = 2;

    struct Value {
        double current = 0;
        double minimum = 0;
        double maximum = 0;
        QString text;
    };

    // What a key asks of the active part: a step of `delta` (the arrows; ten with Shift), or
    // the far end of its way (Home, End).
    struct KeyMove {
        enum class Kind { step, first, last };
        Kind kind = Kind::step;
        int64_t delta = 0;
        // Where the part goes from `at`, on a way from `first` to `last`.
        int64_t target(int64_t at, int64_t first, int64_t last) const;
    };

    KeyedControl(int partCount, QWidget* parent);

    int activePart() const { return part_; }
    virtual Value value() const = 0;
    // The active part's name ("Start frame"); empty for a control of one part.
    virtual QString partName() const { return {}; }
    // An assistive tool sets the value: the active part goes there.
    virtual void setValue(double value) = 0;

protected:
    // The move a key asks for on the arrows of one direction (Left/Right or Up/Down); none for
    // other keys and for modifiers besides Shift, which belong to the window's shortcuts.
    static std::optional<KeyMove> keyMove(const QKeyEvent* event, Qt::Orientation arrows);
    // The value moved: redraw and tell assistive tools.
    void valueChanged();
    void setActivePart(int part);
    // The ring around the active part, drawn only while the control has the focus.
    void paintFocusRing(QPainter& painter, const QRectF& around, double radius) const;
    QColor ringColour() const;

    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int partCount_;
    int part_ = 0;
};

} // namespace movlark
