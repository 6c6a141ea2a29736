/*
 * Builds the install log sheet once in the constructor and brings it up to date through
 * setInputs(), which must run before the header and the close button show anything.
 * CLIInstallLogContent decides from the inputs which title, icon, buttons and line colours apply,
 * and the code here turns those answers into widgets. Clicks go the other way, through the Actions
 * kept from the latest setInputs(); an empty callback makes a click do nothing. Escape, the close
 * button and the window's close box all end in reject(), which leaves the sheet up until the
 * presenter hides it.
 */
#include "About/ui/CLIInstallLogView.hpp"

#include "Settings/SettingsManager.hpp"
#include "Settings/ui/SettingsWidgets.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace movlark {

namespace {

QString text(const CLIInstallLogContent::Text& t) { return SettingsWidgets::text(t.key, t.english); }

// The key doubles as the object name; its length is passed along because a string_view need not
// end in a null. Auto-default is switched off so that focus on one of these does not make it the
// button Return presses for the dialog.
QPushButton* smallButton(std::string_view key, std::string_view english) {
    auto* button = new QPushButton(SettingsWidgets::text(key, english));
    button->setObjectName(QString::fromUtf8(key.data(), int(key.size())));
    button->setFlat(true);
    button->setAutoDefault(false);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

QFrame* sunkenRule() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QColor green() { return QColor(0x28, 0xa7, 0x45); }
QColor red() { return QColor(0xd7, 0x3a, 0x49); }

} // namespace

CLIInstallLogView::CLIInstallLogView(QWidget* parent, QString manualInstallCommand) : QDialog(parent, Qt::Sheet) {
    setObjectName("cliInstallLogView");
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 300);
    setWindowTitle(SettingsWidgets::text("settings.install.inProgress", "Installing CLI Tool..."));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    statusIcon_ = new QLabel;
    statusIcon_->setObjectName("cliInstallLog.statusIcon");
    statusIcon_->setFixedSize(16, 16);
    title_ = new QLabel;
    title_->setObjectName("cliInstallLog.title");
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    header->addWidget(statusIcon_);
    header->addWidget(title_);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(sunkenRule());

    list_ = new QListWidget;
    list_->setObjectName("cliInstallLog.lines");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setContentsMargins(12, 8, 12, 8);
    list_->setSpacing(0);
    // Every row has the same height, which spares the list from measuring each line as the log
    // grows.
    list_->setUniformItemSizes(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized from the application's default font, not from the fixed font's own size: a 10 pt
    // default gives 8 pt here.
    mono.setPointSizeF(QFont().pointSizeF() * 0.8);
    list_->setFont(mono);
    QPalette listColors = list_->palette();
    QColor background = listColors.color(QPalette::Base);
    background.setAlphaF(0.5);
    listColors.setColor(QPalette::Base, background);
    list_->setPalette(listColors);
    column->addWidget(list_, 1);
    column->addWidget(sunkenRule());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    footer->setSpacing(12);
    auto* copyCommand = smallButton("settings.install.copyCommand", "Copy install command");
    copyCommand->setIcon(QIcon::fromTheme("edit-copy"));
    copyCommand->setToolTip(manualInstallCommand);
    // The handlers look in actions_ at the moment of the click, so connections made once here
    // follow every later setInputs().
    connect(copyCommand, &QPushButton::clicked, this, [this] {
        if (actions_.onCopyInstallCommand) actions_.onCopyInstallCommand();
    });
    automation_ = smallButton("settings.install.openAutomationSettings", "Open Automation Settings");
    connect(automation_, &QPushButton::clicked, this, [this] {
        if (actions_.onOpenAutomationSettings) actions_.onOpenAutomationSettings();
    });
    pathUpdated_ = new QLabel(SettingsWidgets::text("settings.install.pathUpdated", "PATH updated"));
    pathUpdated_->setObjectName("settings.install.pathUpdated");
    QPalette greenText = pathUpdated_->palette();
    greenText.setColor(QPalette::WindowText, green());
    pathUpdated_->setPalette(greenText);
    addToPath_ = smallButton("settings.install.addToPath", "Add to PATH");
    connect(addToPath_, &QPushButton::clicked, this, [this] {
        if (actions_.onFixPath) actions_.onFixPath();
    });
    copyExport_ = smallButton("settings.install.copyExportLine", "Copy export line");
    copyExport_->setIcon(QIcon::fromTheme("edit-copy"));
    connect(copyExport_, &QPushButton::clicked, this, [this] {
        if (actions_.onCopyPath) actions_.onCopyPath();
    });
    close_ = new QPushButton;
    close_->setObjectName("cliInstallLog.close");
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    footer->addWidget(copyCommand);
    footer->addWidget(automation_);
    footer->addWidget(pathUpdated_);
    footer->addWidget(addToPath_);
    footer->addWidget(copyExport_);
    footer->addStretch(1);
    footer->addWidget(close_);
    column->addLayout(footer);
}

// A repeated call with unchanged values adds no rows and does not scroll. `actions` replaces the
// former set as a whole, so a callback left out is gone.
void CLIInstallLogView::setInputs(const CLIInstallLogInputs& inputs, Actions actions) {
    inputs_ = inputs;
    actions_ = std::move(actions);
    using Header = CLIInstallLogContent::Header;
    const Header header = CLIInstallLogContent::header(inputs);
    title_->setText(text(CLIInstallLogContent::title(inputs)));
    setWindowTitle(title_->text());
    QStyle* style = this->style();
    switch (header) {
    case Header::inProgress:
        // The desktop theme's icon comes first; the style's standard icon stands in where the
        // theme lacks that name.
        statusIcon_->setPixmap(QIcon::fromTheme("view-refresh", style->standardIcon(QStyle::SP_BrowserReload)).pixmap(16));
        break;
    case Header::complete:
        statusIcon_->setPixmap(QIcon::fromTheme("emblem-ok", style->standardIcon(QStyle::SP_DialogApplyButton)).pixmap(16));
        break;
    case Header::failed:
        statusIcon_->setPixmap(QIcon::fromTheme("dialog-error", style->standardIcon(QStyle::SP_MessageBoxCritical)).pixmap(16));
        break;
    }

    // Lines only ever grow within a run; a new run starts from none.
    if (int(inputs.lines.size()) < list_->count()) list_->clear();
    // Only rows past those already listed are added: with 5 rows and 7 lines, items 5 and 6 are
    // appended. With 5 rows and 2 lines the list has just been cleared, so the loop starts at 0.
    // Rows that stay are not rewritten, which relies on earlier lines keeping their text within a
    // run.
    for (int i = list_->count(); i < int(inputs.lines.size()); ++i) {
        const std::string& line = inputs.lines[std::size_t(i)];
        auto* item = new QListWidgetItem(QString::fromStdString(line));
        item->setForeground(CLIInstallLogContent::isErrorLine(line) ? QBrush(red())
                                                                      : palette().brush(QPalette::PlaceholderText));
        list_->addItem(item);
    }
    // A call that changes only the status leaves the scroll position where the user put it.
    if (int(inputs.lines.size()) != shownLines_) {
        shownLines_ = int(inputs.lines.size());
        scrollToNewest();
    }

    automation_->setVisible(CLIInstallLogContent::showsAutomationButton(inputs));
    const auto block = CLIInstallLogContent::pathBlock(inputs);
    pathUpdated_->setVisible(block == CLIInstallLogContent::PathBlock::updated);
    // The two buttons belong to the same block and never appear beside the confirmation. Each also
    // needs its own callback, so neither is offered with nothing behind it.
    addToPath_->setVisible(block == CLIInstallLogContent::PathBlock::actions && bool(actions_.onFixPath));
    copyExport_->setVisible(block == CLIInstallLogContent::PathBlock::actions && bool(actions_.onCopyPath));

    close_->setText(text(CLIInstallLogContent::closeButton(inputs)));
    // Return means Done only once the run has ended; Escape is always the close.
    close_->setDefault(!inputs.isInstalling);
    // Auto-default has to follow too: a push button in a dialog has it on from the start, so
    // Return could still press this one during a run.
    close_->setAutoDefault(!inputs.isInstalling);
}

void CLIInstallLogView::scrollToNewest() {
    if (list_->count() == 0) return;
    QScrollBar* bar = list_->verticalScrollBar();
    if (!MotionPreference::shouldAnimate()) {
        list_->scrollToBottom();
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Read before the layout below, so the movement starts from the position now on screen.
    animation->setStartValue(bar->value());
    // The range grows with the new row only after layout; ask for it then.
    list_->doItemsLayout();
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces QDialog::reject(), which would hide the dialog at once. QDialog sends Escape here as
// well.
void CLIInstallLogView::reject() {
    // The sheet only asks to be hidden; the presenter decides (and a run goes on).
    if (actions_.onDismiss) actions_.onDismiss();
}

void CLIInstallLogView::closeEvent(QCloseEvent* event) {
    // A close event is accepted by default, and Qt would then hide the window after this returns.
    event->ignore();
    reject();
}

} // namespace movlark
