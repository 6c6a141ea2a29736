#pragma once

#include <QButtonGroup>
#include <QWidget>

#include <string>
#include <vector>

namespace movlark {

// A row of checkable buttons of which one is selected (a segmented picker). Each segment has a
// text and an objectName (the key of its text, so checks find it). `activated` is emitted only
// when the user picks a segment, never for setCurrentIndex().
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        std::string objectName;
        QString text;
    };

    explicit SegmentedControl(const std::vector<Segment>& segments, QWidget* parent = nullptr);

    int currentIndex() const;
    void setCurrentIndex(int index);

Q_SIGNALS:
    void activated(int index);

private:
    QButtonGroup group_;
};

} // namespace movlark
