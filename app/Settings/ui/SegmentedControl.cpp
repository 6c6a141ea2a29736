/*
 * Builds a row of tool buttons whose group ids are their positions in the segment list, so an
 * index and a button id are the same number. The exclusive button group holds the selection; no
 * separate index is kept.
 */
#include "Settings/ui/SegmentedControl.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace movlark {

SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_.setExclusive(true);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromStdString(segments[i].objectName));
        button->setText(segments[i].text);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAccessibleName(segments[i].text);
        group_.addButton(button, static_cast<int>(i));
        layout->addWidget(button);
    }
    // idClicked follows a click, not setChecked(), so a selection made in code does not come back
    // as activated.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT activated(id); });
}

int SegmentedControl::currentIndex() const {
    // -1 while no segment is checked, as right after construction.
    return group_.checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
    const QSignalBlocker blocker(&group_);
    // An index without a button leaves the selection unchanged.
    if (QAbstractButton* button = group_.button(index)) button->setChecked(true);
}

} // namespace movlark
