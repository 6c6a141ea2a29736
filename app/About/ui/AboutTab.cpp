/*
 * Builds the About page once and then keeps it in step with an AboutTabModel. Clicks call the
 * model, the model reports through onChanged, and render() copies its state into the widgets; the
 * host checkboxes and the two log sheets are created during rendering, when they are first needed.
 * Blocking jobs run on the tab's workers, and widgets are touched on the main thread alone. The
 * model must exist before build(), which queries it, and build() must finish before the first
 * render(), which uses the widgets it made. Destruction goes the other way: workers stop first,
 * then the callbacks are cut and the sheets deleted.
 */
#include "About/ui/AboutTab.hpp"

#include "About/ProductionAboutServices.hpp"
#include "About/ui/CLIInstallLogView.hpp"
#include "About/ui/FeedbackWindowController.hpp"
#include "Shell/UpdateManager.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Permissions/ui/SplashWindowController.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/ServiceEndpoints.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Settings/ui/SettingsWidgets.hpp"
#include "StatusBar/ui/TrayIconPainter.hpp"
#include "Shell/ui/QtText.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace movlark {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString name(std::string_view key) { return QString::fromUtf8(key.data(), int(key.size())); }

// Works on its own copy, so the caller's font stays as it was. The font must be sized in points:
// pointSizeF() gives -1 for one sized in pixels. Medium is applied after bold and replaces that
// weight if both are asked for.
QFont scaled(QFont font, double factor, bool bold = false, bool medium = false) {
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold) font.setBold(true);
    if (medium) font.setWeight(QFont::Medium);
    return font;
}

// The key serves twice, as the translation key and as the object name by which the label can be
// found. Secondary text takes a palette role instead of a fixed colour, so it follows the theme.
QLabel* label(std::string_view key, std::string_view english, double size, bool secondary, bool medium = false) {
    auto* l = new QLabel(SettingsWidgets::text(key, english));
    l->setObjectName(name(key));
    l->setFont(scaled(l->font(), size, false, medium));
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel* symbol(const char* themeName, QStyle::StandardPixmap fallback, int size = 14) {
    auto* l = new QLabel;
    l->setPixmap(QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback)).pixmap(size));
    l->setAccessibleName(QString()); // decoration only
    l->setFixedSize(size, size);
    return l;
}

QFrame* divider(int inset = 0) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setContentsMargins(inset, 0, inset, 0);
    return line;
}

// A range of 0 to 0 puts a QProgressBar in its busy state, which moves without showing a
// percentage.
QProgressBar* spinner(int width) {
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 8);
    return bar;
}

// palette() gives a read-only reference, so a copy is changed and set back. The other colour roles
// keep their values.
void setColor(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    widget->setPalette(colors);
}

// The program's picture drawn for the header at `size` device-independent pixels, sharp at the
// screen's scale: the tray's picture in white on the blue-to-purple tile the splash uses. A theme
// or window icon would be a small bitmap scaled up, blurred.
QPixmap appPicture(int size, qreal scale) {
    // Everything below is measured in real pixels. For size 96 at scale 1.5 the tile is 144 pixels
    // wide, the glyph is 0.6 of that, 86.4 rounded to 86, and the inset (144 - 86) / 2 = 29
    // centres it.
    const int pixels = static_cast<int>(std::lround(size * scale));
    QPixmap tile(pixels, pixels);
    // A new pixmap's contents are undefined; without this fill the area outside the rounded
    // corners could show stray pixels.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, pixels, pixels);
    QPainterPath rounded;
    rounded.addRoundedRect(box.adjusted(pixels * 0.04, pixels * 0.04, -pixels * 0.04, -pixels * 0.04),
                           pixels * 0.2, pixels * 0.2);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(10, 132, 255));
    fill.setColorAt(1, QColor(175, 82, 222));
    painter.fillPath(rounded, fill);
    const int glyph = static_cast<int>(std::lround(pixels * 0.6));
    const int inset = (pixels - glyph) / 2;
    painter.drawPixmap(inset, inset, TrayIconPainter::render("tray", glyph, Qt::white));
    painter.end();
    // Set after painting. With the ratio already in place the painter would count in
    // device-independent units, and the 144-unit drawing of the example would overrun a tile 96
    // units wide.
    tile.setDevicePixelRatio(scale);
    return tile;
}

// A shield with a tick, in `color`, for the permissions row when the icon theme has no
// "security-high": the style's own shield exists only on Windows.
QIcon shieldIcon(const QColor& color) {
    QIcon icon;
    // One pixmap for each of four sizes, so that the icon can pick a close match instead of
    // stretching a single bitmap.
    for (int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shapes below are laid out on a 16 by 16 grid and scaled to the pixmap: at size 32
        // the factor is 2, and the corner (14, 3.2) lands on (28, 6.4). The pen width grows with
        // it, from 1.6 to 3.2 pixels.
        painter.scale(size / 16.0, size / 16.0);
        QPainterPath shield;
        shield.moveTo(8, 1);
        shield.lineTo(14, 3.2);
        shield.cubicTo(14, 9, 11.5, 12.8, 8, 15);
        shield.cubicTo(4.5, 12.8, 2, 9, 2, 3.2);
        shield.closeSubpath();
        painter.fillPath(shield, color);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(5.2, 8.2), QPointF(7.3, 10.3), QPointF(10.9, 6.2)}));
        // Painting ends before the icon takes the pixmap, so no painter is still active on it when
        // it is copied.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor kGreen(0x28, 0xa7, 0x45);
const QColor kRed(0xd7, 0x3a, 0x49);

} // namespace

// One set shared by every tab, created on first use and returned by reference so that it can be
// filled in. The click handlers look at it when clicked, so a hook set after the tab was built
// still takes effect, and an empty one leaves the normal action in place.
AboutTab::Hooks& AboutTab::hooks() {
    static Hooks hooks;
    return hooks;
}

// The last return is the scripting page, and it also answers a key that matches nothing.
// "feedback" is not an address, so the link handler deals with it before calling here.
QString AboutTab::linkURL(std::string_view which) {
    if (which == "website") return qs(ServiceEndpoints::websiteURL());
    if (which == "support") return qs(ServiceEndpoints::websiteURL() + "#support");
    if (which == "docs") return qs(ServiceEndpoints::docsURL() + "/cli");
    return qs(ServiceEndpoints::docsURL() + "/scripting");
}

AboutTab::AboutTab(std::shared_ptr<AboutServices> services, QWidget* parent) : QWidget(parent) {
    setObjectName("settings.tab.about.content");
    if (!services)
        services = std::make_shared<ProductionAboutServices>([](const std::string& text) {
            QApplication::clipboard()->setText(QString::fromStdString(text));
        });
    // The tab keeps the services beside the model's share of them, because the log sheets need the
    // manual install command when they are created.
    services_ = services;
    // The model decides what to run; this callback puts the job on the tab's workers, so that the
    // destructor can cancel and wait for it.
    model_ = std::make_unique<AboutTabModel>(services, QtMainExecutor::shared(),
                                             [this](std::function<void()> job) { workers_.start(std::move(job)); });
    model_->onChanged = [this] { render(); };
    build();

    // Both notifications are delivered through the main executor, since the model calls they lead
    // to can end in render(), which touches widgets.
    cliChanged_ = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::cliUpdateAvailableChanged), &QtMainExecutor::shared(),
        [this] { model_->cliUpdateAvailableChanged(); });
    becameKey_ = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::settingsWindowDidBecomeKey), &QtMainExecutor::shared(),
        [this] { model_->settingsWindowBecameKey(); });
    selectionObserver_ =
        SettingsTabSelection::shared().addObserver([this](SettingsTab tab) { model_->tabSelectionChanged(tab); });
    // build() creates the changing widgets without regard to the model's state, so this first pass
    // is what hides those that do not apply yet.
    render();
}

AboutTab::~AboutTab() {
    // A job still running is told to stop (a login shell or a request ends early) and waited for;
    // what it posts afterwards finds the model gone and is dropped.
    workers_.cancelAndJoin();
    // The observer's callback captures this tab, and the selection object is shared and outlives
    // it, so the registration must be removed here.
    SettingsTabSelection::shared().removeObserver(selectionObserver_);
    // Cut before the sheets go, so that a late change in the model cannot call render() on a tab
    // being taken apart.
    model_->onChanged = nullptr;
    // Their actions call into this tab.
    delete installSheet_.data();
    // Deleting a null pointer does nothing, so a sheet that was never opened needs no test.
    delete mcpSheet_.data();
}

CLIInstallLogView* AboutTab::installLogSheet() const { return installSheet_.data(); }

CLIInstallLogView* AboutTab::mcpLogSheet() const { return mcpSheet_.data(); }

// A spontaneous show event comes from the window system, as when a minimised window is restored.
// Those are left out, so the model hears of an appearance when the program itself shows the tab.
void AboutTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) model_->tabAppeared();
}

void AboutTab::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("about.scroll");
    // The content follows the width of the view. That is what lets the horizontal bar stay off and
    // makes the word-wrapped labels break at the tab's edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // The column has no side margins, so a wrapper with its own margins of 24 keeps the line clear
    // of the edges.
    auto* firstDivider = new QWidget;
    auto* firstLayout = new QHBoxLayout(firstDivider);
    firstLayout->setContentsMargins(24, 0, 24, 0);
    firstLayout->addWidget(divider());
    column->addWidget(firstDivider);
    column->addWidget(buildLinks());
    auto* secondDivider = new QWidget;
    auto* secondLayout = new QHBoxLayout(secondDivider);
    secondLayout->setContentsMargins(24, 0, 24, 0);
    secondLayout->addWidget(divider());
    column->addWidget(secondDivider);
    column->addWidget(buildLower());
    // Takes up spare height, so the blocks stay together at the top of a tall window.
    column->addStretch(1);
    // Handed over after the layout is in place, as QScrollArea requires; from here the scroll area
    // owns the content.
    scroll->setWidget(content);
}

QWidget* AboutTab::buildHeader() {
    auto* block = new QWidget;
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 20, 0, 16);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel;
    icon->setObjectName("about.icon");
    // Drawn at the screen ratio in force while the tab is built: at a ratio of 2 the pixmap holds
    // 192 pixels a side and still fills the 96-unit label.
    icon->setPixmap(appPicture(96, devicePixelRatioF()));
    icon->setFixedSize(96, 96);
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* product = new QLabel("Movlark");
    product->setObjectName("about.productName");
    product->setFont(scaled(product->font(), 1.6, true));
    stack->addWidget(product, 0, Qt::AlignHCenter);

    auto* version = new QLabel(
        qs(AboutTabModel::versionLine(AppInfo::shortVersion(), AppInfo::buildNumber())));
    version->setObjectName("settings.label.version");
    version->setFont(scaled(version->font(), 0.95));
    version->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(version, 0, Qt::AlignHCenter);

    stack->addSpacing(4);
    auto* check = new QPushButton(SettingsWidgets::text("settings.button.checkForUpdates", "Check for Updates\u2026"));
    check->setObjectName("settings.button.checkForUpdates");
    connect(check, &QPushButton::clicked, this, [this] {
        if (hooks().checkForUpdates)
            hooks().checkForUpdates();
        else
            runCheckForUpdates();
    });
    stack->addWidget(check, 0, Qt::AlignHCenter);
    return block;
}

void AboutTab::runCheckForUpdates() {
    // The answer is shown whenever it comes; pressing again asks again.
    QPointer<AboutTab> self(this);
    // The check blocks, so it runs on a worker. The job holds a guarded pointer and merely passes
    // it on; using the tab from here would race with its destruction on the main thread.
    workers_.start([self] {
        std::string answer = UpdateManager::shared().checkForUpdates();
        if (CurrentTask::isCancelled()) return; // the tab went meanwhile
        QtMainExecutor::shared().post([self, answer = std::move(answer)] {
            // Tested again on the main thread, where widgets are destroyed. The tab may have gone
            // after the cancellation check but before this posted call ran.
            if (!self) return;
            // The box belongs to the window and deletes itself on closing. open() returns at once,
            // so the main loop keeps running, and two presses can give two separate boxes.
            auto* box = new QMessageBox(QMessageBox::Information,
                                        SettingsWidgets::text("settings.button.checkForUpdates", "Check for Updates\u2026"),
                                        qs(answer), QMessageBox::Ok, self->window());
            box->setObjectName("about.updateAnswer");
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    });
}

QWidget* AboutTab::buildLinks() {
    // One entry of the link table: the translation key with its English text, the word the click
    // handler acts on, and a theme icon with the style's icon to fall back on.
    struct Link {
        std::string_view key, english, which;
        const char* icon;
        QStyle::StandardPixmap fallback;
    };
    auto* block = new QWidget;
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 16, 0, 16);
    rows->setSpacing(12);
    // Builds one row from the table. The equal stretches before and after the buttons centre them,
    // so the rows of three and two line up about the same middle.
    auto makeRow = [&](std::initializer_list<Link> links) {
        auto* row = new QHBoxLayout;
        row->setSpacing(24);
        row->addStretch(1);
        for (const Link& link : links) {
            auto* button = new QToolButton;
            button->setObjectName(name(link.key));
            button->setText(SettingsWidgets::text(link.key, link.english));
            button->setIcon(QIcon::fromTheme(link.icon, style()->standardIcon(link.fallback)));
            button->setIconSize(QSize(20, 20));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setFixedWidth(64);
            button->setFont(scaled(button->font(), 0.85));
            button->setAccessibleName(button->text());
            // Copied out because the list entry is gone by the time of a click. The view itself
            // stays valid, since it points at a string literal, which lives as long as the
            // program.
            std::string_view which = link.which;
            connect(button, &QToolButton::clicked, this, [which] {
                if (which == "feedback") {
                    if (hooks().showFeedback)
                        hooks().showFeedback();
                    else
                        FeedbackWindowController::show();
                    return;
                }
                QString url = linkURL(which);
                if (hooks().openURL)
                    hooks().openURL(url);
                else
                    QDesktopServices::openUrl(QUrl(url));
            });
            row->addWidget(button);
        }
        row->addStretch(1);
        // The buttons are created without a parent; adding the row to the block's layout gives
        // them one, and with it an owner.
        rows->addLayout(row);
    };
    makeRow({{"settings.link.website", "Website", "website", "applications-internet", QStyle::SP_DriveNetIcon},
             {"settings.link.support", "Support", "support", "help-browser", QStyle::SP_MessageBoxQuestion},
             {"settings.link.feedback", "Feedback", "feedback", "mail-message-new", QStyle::SP_FileDialogContentsView}});
    makeRow({{"settings.link.docs", "CLI Docs", "docs", "utilities-terminal", QStyle::SP_ComputerIcon},
             {"settings.link.scripting", "Scripting", "scripting", "text-x-script", QStyle::SP_FileIcon}});
    return block;
}

QWidget* AboutTab::buildLower() {
    auto* block = new QWidget;
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(24, 16, 24, 16);
    stack->setSpacing(12);

    QIcon shield = QIcon::fromTheme("security-high");
    // A theme without the icon gives a null QIcon, which would leave the button bare. The drawn
    // shield takes the text colour of the palette in force while the tab is built.
    if (shield.isNull()) shield = shieldIcon(palette().color(QPalette::WindowText));
    auto* permissions =
        new QPushButton(shield, SettingsWidgets::text("settings.button.checkPermissions", "Check Permissions..."));
    permissions->setObjectName("settings.button.checkPermissions");
    permissions->setFlat(true);
    permissions->setStyleSheet("text-align: left;");
    permissions->setAccessibleDescription(
        SettingsWidgets::text("settings.accessibility.checkPermissionsHint", "Opens the permissions setup screen"));
    connect(permissions, &QPushButton::clicked, this, [] {
        if (hooks().showPermissionSetup)
            hooks().showPermissionSetup();
        else
            SplashWindowController::show();
    });
    stack->addWidget(permissions);
    stack->addWidget(divider());

    // The command-line tool section.
    auto* section = new QWidget;
    auto* sectionStack = new QVBoxLayout(section);
    sectionStack->setContentsMargins(0, 0, 0, 0);
    sectionStack->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The spinner and the icon stand side by side in the row, but render() shows one of them at a
    // time.
    cliSpinner_ = spinner(24);
    cliSpinner_->setObjectName("about.cli.spinner");
    cliIcon_ = new QLabel;
    cliIcon_->setFixedSize(14, 14);
    cliTitle_ = new QLabel;
    cliTitle_->setObjectName("about.cli.title");
    cliPath_ = new QLabel;
    cliPath_->setObjectName("about.cli.path");
    cliPath_->setFont(scaled(cliPath_->font(), 0.8));
    cliPath_->setForegroundRole(QPalette::PlaceholderText);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(cliTitle_);
    names->addWidget(cliPath_);
    row->addWidget(cliSpinner_);
    row->addWidget(cliIcon_);
    row->addLayout(names);
    row->addStretch(1);

    updateButton_ = new QPushButton(SettingsWidgets::text("settings.button.update", "Update Available"));
    updateButton_->setObjectName("settings.button.update");
    updateButton_->setDefault(true);
    updateButton_->setAccessibleDescription(SettingsWidgets::text(
        "settings.accessibility.cliUpdateHint", "Downloads and installs the latest Movlark command-line tool"));
    // An update names no tier and sets the first flag; the reinstall link further down also names
    // none and sets the second. The two install entries name a tier and set neither flag.
    connect(updateButton_, &QPushButton::clicked, this, [this] { model_->startInstall(std::nullopt, true, false); });
    upToDate_ = label("settings.label.upToDate", "Up to date", 0.85, true);
    updatesNotSetUp_ =
        label("settings.label.updatesNotSetUp", "Update checks are not set up in this build", 0.85, true);
    // Longer than "Up to date": it wraps beside the tool's path instead of running off the tab.
    updatesNotSetUp_->setWordWrap(true);
    updatesNotSetUp_->setMaximumWidth(150);
    updatesNotSetUp_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    updatesNotSetUp_->hide(); // shown only once a detection has found a tool

    installButton_ = new QToolButton;
    installButton_->setObjectName("settings.button.install");
    installButton_->setText(SettingsWidgets::text("settings.button.install", "Install"));
    // Splits the button in two: the main part starts the user-local install straight away, and the
    // arrow opens the menu with the other choices.
    installButton_->setPopupMode(QToolButton::MenuButtonPopup);
    installButton_->setAutoRaise(true);
    installButton_->setAccessibleDescription(SettingsWidgets::text(
        "settings.accessibility.cliInstallHint",
        "Installs the bundled Movlark CLI to ~/.local/bin. Use the menu to copy the manual install command."));
    connect(installButton_, &QToolButton::clicked, this,
            [this] { model_->startInstall(CLIInstallTier::userLocal, false, false); });
    // The button is made the parent because QToolButton::setMenu does not take ownership;
    // otherwise nothing would free the menu.
    installMenu_ = new QMenu(installButton_);
    installMenu_->setObjectName("about.cli.installMenu");
    QAction* systemWide = installMenu_->addAction(
        SettingsWidgets::text("settings.button.installSystemWide", "Install system-wide\u2026"));
    systemWide->setObjectName("settings.button.installSystemWide");
    connect(systemWide, &QAction::triggered, this,
            [this] { model_->startInstall(CLIInstallTier::usrLocal, false, false); });
    // Unavailable in this build: still listed, so the user learns why, but never started.
    const std::optional<std::string> unavailable = model_->systemWideInstallUnavailableReason();
    systemWide->setEnabled(!unavailable);
    // Added even when there is no reason, with empty text, and hidden below in that case. It is
    // disabled because it is a caption to read, not a command.
    QAction* reason = installMenu_->addAction(qs(unavailable.value_or("")));
    reason->setObjectName("settings.cli.systemWideUnavailable");
    reason->setEnabled(false);
    QAction* separator = installMenu_->addSeparator();
    // Three cases result. Without system-wide install the menu holds the copy command alone. With
    // it available, the enabled entry and the separator are added. With it unavailable, the entry
    // is greyed and the reason stands beneath it. This is settled here once; render() does not
    // revisit it.
    systemWide->setVisible(model_->showsSystemWideInstall());
    reason->setVisible(model_->showsSystemWideInstall() && unavailable);
    separator->setVisible(model_->showsSystemWideInstall());
    QAction* copyCommand =
        installMenu_->addAction(SettingsWidgets::text("settings.button.copyInstallCommand", "Copy install command"));
    copyCommand->setObjectName("settings.button.copyInstallCommand");
    connect(copyCommand, &QAction::triggered, this, [this] { model_->copyInstallCommand(); });
    installButton_->setMenu(installMenu_);
    row->addWidget(updateButton_);
    row->addWidget(upToDate_);
    row->addWidget(updatesNotSetUp_);
    row->addWidget(installButton_);
    sectionStack->addLayout(row);

    reinstall_ = SettingsWidgets::linkButton("settings.button.reinstall", "Reinstall CLI...");
    reinstall_->setFont(scaled(reinstall_->font(), 0.85));
    connect(reinstall_, &QPushButton::clicked, this, [this] { model_->startInstall(std::nullopt, false, true); });
    sectionStack->addWidget(reinstall_, 0, Qt::AlignLeft);
    stack->addWidget(section);

    // Just the host is taken from the website's address, so the sentence reads as a host followed
    // by "/install", without a scheme or a path.
    limitationsNote_ = new QLabel(SettingsWidgets::text(
        "settings.cli.tier1.limitations",
        "Bundled install supports recording. For `movlark update` and MCP, use the full CLI installer at " +
            QUrl(qs(ServiceEndpoints::websiteURL())).host().toStdString() + "/install."));
    limitationsNote_->setObjectName("settings.cli.tier1.limitations");
    limitationsNote_->setWordWrap(true);
    limitationsNote_->setFont(scaled(limitationsNote_->font(), 0.8));
    limitationsNote_->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(limitationsNote_);

    statusLine_ = new QLabel;
    statusLine_->setObjectName("about.cli.installStatus");
    statusLine_->setWordWrap(true);
    statusLine_->setFont(scaled(statusLine_->font(), 0.85));
    stack->addWidget(statusLine_);

    aiDivider_ = divider();
    stack->addWidget(aiDivider_);
    stack->addWidget(buildMCPSection());

    // Stands in for the AI section when that cannot be offered; render() shows one or the other,
    // or neither.
    needsCLIRow_ = new QWidget;
    auto* needs = new QHBoxLayout(needsCLIRow_);
    needs->setContentsMargins(0, 0, 0, 0);
    needs->setSpacing(6);
    needs->addWidget(symbol("cpu", QStyle::SP_ComputerIcon, 12));
    needs->addWidget(label("settings.label.aiToolsNeedsCLI", "AI Tool Integration requires CLI", 0.8, true));
    needs->addStretch(1);
    stack->addWidget(needsCLIRow_);
    return block;
}

// Creates the alternative bodies of the section together: the command to run by hand, the note
// that no tools were found, and the host list with its buttons. render() picks between them
// through mcpBody(), so nothing here depends on the state.
QWidget* AboutTab::buildMCPSection() {
    mcpSection_ = new QWidget;
    mcpSection_->setObjectName("about.mcp.section");
    auto* stack = new QVBoxLayout(mcpSection_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbol("cpu", QStyle::SP_ComputerIcon, 12));
    header->addWidget(label("settings.label.aiTools", "AI Tool Integration", 0.85, false, true));
    mcpSpinner_ = spinner(20);
    mcpSpinner_->setObjectName("about.mcp.spinner");
    header->addWidget(mcpSpinner_);
    mcpCounter_ = new QLabel;
    mcpCounter_->setObjectName("about.mcp.counter");
    mcpCounter_->setFont(scaled(mcpCounter_->font(), 0.8));
    mcpCounter_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(mcpCounter_);
    header->addStretch(1);
    stack->addLayout(header);

    sandboxRows_ = new QWidget;
    auto* sandbox = new QVBoxLayout(sandboxRows_);
    sandbox->setContentsMargins(0, 0, 0, 0);
    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(6);
    auto* command = new QLabel(SettingsWidgets::text("settings.code.mcpInstallCommand", "movlark mcp-install"));
    command->setObjectName("settings.code.mcpInstallCommand");
    QFont mono = QFont("Monospace");
    // The hint makes Qt look for another typewriter-style font if the family "Monospace" is not
    // installed. The size is taken from the label, because a font made from a family name does not
    // inherit it.
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSizeF(command->font().pointSizeF() * 0.8);
    command->setFont(mono);
    auto* copy = new QToolButton;
    copy->setObjectName("settings.accessibility.copyMCPCommand");
    copy->setIcon(QIcon::fromTheme("edit-copy", style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    copy->setAutoRaise(true);
    copy->setToolTip(SettingsWidgets::text("settings.tooltip.copyMCPCommand", "Copy to clipboard"));
    copy->setAccessibleName(SettingsWidgets::text("settings.accessibility.copyMCPCommand", "Copy install command"));
    // The copied text comes from the model, not from the label, so a change to the command shown
    // here has to be matched there.
    connect(copy, &QToolButton::clicked, this, [this] { model_->copyMCPCommand(); });
    commandRow->addWidget(command);
    commandRow->addWidget(copy);
    commandRow->addStretch(1);
    sandbox->addLayout(commandRow);
    auto* instructionsRow = new QHBoxLayout;
    instructionsRow->setSpacing(4);
    auto* instructions = label("settings.label.mcpSandboxInstructions",
                               "Open a terminal and run the command above to install MCP.", 0.8, true);
    instructions->setWordWrap(true);
    auto* why = symbol("help-about", QStyle::SP_MessageBoxQuestion, 12);
    why->setToolTip(SettingsWidgets::text(
        "settings.tooltip.mcpSandboxReason",
        "This build runs sandboxed (APP_SANDBOX_CONTAINER_ID is set in its environment), so Movlark does not "
        "write to AI tool config files (~/.claude, ~/.cursor, etc.) on your behalf. Running the command in a "
        "terminal does this with your normal user permissions. The build from " +
            ServiceEndpoints::websiteURL() + ", which runs without a sandbox, registers them in one click."));
    instructionsRow->addWidget(instructions, 1);
    instructionsRow->addWidget(why);
    sandbox->addLayout(instructionsRow);
    stack->addWidget(sandboxRows_);

    noHosts_ = label("settings.label.noAITools", "No MCP-compatible AI tools detected.", 0.8, true);
    stack->addWidget(noHosts_);

    // Empty for now; renderHosts() fills it once the installed hosts are known.
    hostList_ = new QWidget;
    hostRows_ = new QVBoxLayout(hostList_);
    hostRows_->setContentsMargins(0, 0, 0, 0);
    hostRows_->setSpacing(2);
    stack->addWidget(hostList_);

    mcpButtons_ = new QWidget;
    auto* buttons = new QHBoxLayout(mcpButtons_);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(8);
    registerAll_ = new QPushButton(SettingsWidgets::text("settings.button.registerAll", "Register All"));
    registerAll_->setObjectName("settings.button.registerAll");
    unregisterAll_ = new QPushButton(SettingsWidgets::text("settings.button.unregisterAll", "Unregister All"));
    unregisterAll_->setObjectName("settings.button.unregisterAll");
    for (QPushButton* button : {registerAll_, unregisterAll_}) {
        button->setFont(scaled(button->font(), 0.85));
        // Push buttons in a dialog are auto-default, so Enter could press one of these and change
        // the registrations of several tools at once.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(registerAll_, &QPushButton::clicked, this, [this] { model_->registerMCPClients(); });
    connect(unregisterAll_, &QPushButton::clicked, this, [this] { model_->unregisterMCPClients(); });
    stack->addWidget(mcpButtons_);
    return mcpSection_;
}

// Sets the widgets from the model's current state without relying on what was shown before, so it
// can run after any change and as often as wanted. A new piece of model state that affects the
// page has to be read here or in the two helpers called at the end.
void AboutTab::render() {
    AboutTabModel& m = *model_;
    using Row = AboutTabModel::CLIRow;
    using Action = AboutTabModel::CLIAction;
    const Row row = m.cliRow();
    cliSpinner_->setVisible(row == Row::detecting);
    cliIcon_->setVisible(row != Row::detecting);
    cliPath_->setVisible(row == Row::installed);
    // Starts from the application's default font, not from the label's own. Scaling the label's
    // font would shrink it at each pass: 10 points would become 8.5, then about 7.2.
    QFont titleFont = scaled(QFont(), 0.85, false, row != Row::detecting);
    cliTitle_->setFont(titleFont);
    cliTitle_->setForegroundRole(row == Row::detecting ? QPalette::PlaceholderText : QPalette::WindowText);
    switch (row) {
    case Row::detecting:
        cliTitle_->setText(SettingsWidgets::text("settings.label.detectingCLI", "Detecting CLI..."));
        break;
    case Row::installed: {
        cliTitle_->setText(SettingsWidgets::text("settings.label.cliInstalled", "CLI Installed"));
        cliIcon_->setPixmap(QIcon::fromTheme("emblem-ok", style()->standardIcon(QStyle::SP_DialogApplyButton)).pixmap(14));
        const QString path = qs(m.cliInstalledPath.value_or(""));
        // Shortened in the middle to at most 240 pixels, which keeps both the start of the path
        // and the tool's name at its end. The metrics come from the label because its font is
        // smaller than the default. The tooltip carries the full path.
        cliPath_->setText(cliPath_->fontMetrics().elidedText(path, Qt::ElideMiddle, 240));
        cliPath_->setToolTip(path);
        break;
    }
    case Row::notInstalled:
        cliTitle_->setText(SettingsWidgets::text("settings.label.cliTool", "CLI Tool"));
        cliIcon_->setPixmap(QIcon::fromTheme("utilities-terminal", style()->standardIcon(QStyle::SP_ComputerIcon)).pixmap(14));
        break;
    }
    const Action action = m.cliAction();
    updateButton_->setVisible(action == Action::updateButton);
    upToDate_->setVisible(action == Action::upToDate);
    updatesNotSetUp_->setVisible(action == Action::updatesNotSetUp);
    installButton_->setVisible(action == Action::installMenu);
    updateButton_->setEnabled(m.actionsEnabled());
    installButton_->setEnabled(m.actionsEnabled());
    reinstall_->setVisible(m.showsReinstallLink());
    limitationsNote_->setVisible(m.showsLimitationsNote());
    statusLine_->setVisible(m.showsInstallStatusLine());
    // Without a status the old text and colour stay in the label; whether the line is seen was
    // settled just above.
    if (m.cliInstallStatus) {
        statusLine_->setText(qs(*m.cliInstallStatus));
        setColor(statusLine_, m.cliInstallSucceeded ? kGreen : kRed);
    }

    aiDivider_->setVisible(m.showsAIArea());
    // With the AI area shown, exactly one of this section and the row asking for the command-line
    // tool is visible. Without it, both are hidden.
    mcpSection_->setVisible(m.showsAIArea() && m.showsMCPSection());
    needsCLIRow_->setVisible(m.showsAIArea() && !m.showsMCPSection());
    mcpSpinner_->setVisible(m.showsMCPSpinner());
    std::optional<std::string> counter = m.mcpCounter();
    mcpCounter_->setVisible(counter.has_value());
    if (counter) mcpCounter_->setText(qs(*counter));
    using Body = AboutTabModel::MCPBody;
    const Body body = m.mcpBody();
    // The host list and its two buttons appear together. A body value other than the three
    // compared here leaves the four widgets hidden.
    sandboxRows_->setVisible(body == Body::sandboxCommand);
    noHosts_->setVisible(body == Body::noHosts);
    hostList_->setVisible(body == Body::hostList);
    mcpButtons_->setVisible(body == Body::hostList);
    renderHosts();
    registerAll_->setEnabled(m.canRegisterAll());
    unregisterAll_->setEnabled(m.canUnregisterAll());
    renderSheets();
}

void AboutTab::renderHosts() {
    std::vector<MCPClientStatus> hosts = model_->installedHosts();
    // The checkboxes are rebuilt just when the list differs. While it stays the same, a click that
    // leads back to render() does not delete the very checkbox whose signal is still being
    // handled.
    if (hosts != shownHosts_) {
        shownHosts_ = hosts;
        // Deleting a checkbox also takes it out of the layout. The map is emptied right after,
        // since the loop at the end would otherwise follow pointers to deleted widgets.
        for (auto& [client, toggle] : hostToggles_) delete toggle;
        hostToggles_.clear();
        for (const MCPClientStatus& status : hosts) {
            auto* toggle = new QCheckBox(qs(std::string(MCPClients::name(status.client))));
            toggle->setObjectName("about.mcp.host." + qs(std::string(MCPClients::rawValue(status.client))));
            toggle->setFont(scaled(toggle->font(), 0.8));
            toggle->setIcon(status.registered
                                ? QIcon::fromTheme("emblem-ok", style()->standardIcon(QStyle::SP_DialogApplyButton))
                                : QIcon::fromTheme("radio", style()->standardIcon(QStyle::SP_DialogNoButton)));
            toggle->setAccessibleDescription(status.registered ? "registered" : "not registered");
            // Copied so that the handler holds a value of its own; the status it comes from
            // belongs to a local list that ends with this call.
            MCPClient client = status.client;
            connect(toggle, &QCheckBox::toggled, this, [this, client](bool on) { model_->setSelected(client, on); });
            hostRows_->addWidget(toggle);
            hostToggles_[client] = toggle;
        }
    }
    for (auto& [client, toggle] : hostToggles_) {
        // setChecked() emits toggled when the value changes, which would send the model's own
        // selection back to it as if the user had clicked, in the middle of a render. The blocker
        // lifts at the end of the pass, so real clicks still get through.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(model_->mcpSelection.count(client) > 0);
        toggle->setEnabled(model_->togglesEnabled());
    }
}

void AboutTab::renderSheets() {
    AboutTabModel& m = *model_;
    // Looked up at each call, not stored while building, because the tab may be placed in its
    // window after it is constructed.
    QWidget* host = window();
    // A sheet is created the first time the model wants it shown, then hidden and used again.
    if (!installSheet_ && m.showingInstallLog) installSheet_ = new CLIInstallLogView(host, qs(services_->manualInstallCommand()));
    if (!mcpSheet_ && m.showingMCPInstallLog) {
        mcpSheet_ = new CLIInstallLogView(host, qs(services_->manualInstallCommand()));
        // Both sheets are of the same class, so this one is given a name of its own to tell them
        // apart.
        mcpSheet_->setObjectName("mcpInstallLogView");
    }
    if (installSheet_) {
        CLIInstallLogInputs in;
        in.lines = m.installLogLines;
        in.isInstalling = m.isInstallingCLI;
        in.isUpdate = m.isUpdatingCLI;
        in.didSucceed = m.cliInstallSucceeded;
        in.errorKind = m.cliInstallErrorKind;
        in.pathFixDir = m.pathFixDir;
        in.pathFixed = m.pathFixed;
        // The same condition fills in the two path actions below, so the flags and the actions
        // agree: without a folder to fix, neither is offered.
        in.hasFixPath = in.hasCopyPath = m.pathFixDir.has_value();
        CLIInstallLogView::Actions actions;
        if (m.pathFixDir) {
            actions.onFixPath = [this] { model_->fixPath(); };
            actions.onCopyPath = [this] { model_->copyExportLine(); };
        }
        actions.onCopyInstallCommand = [this] { model_->copyInstallCommand(); };
        // Dismissing goes through the model. Once its flag is false, the next render hides the
        // sheet at the end of this block; hiding it directly would leave the flag set, and a later
        // render would open it again.
        actions.onDismiss = [this] { model_->dismissInstallLog(); };
        // The contents are set before the sheet is opened, so it does not appear empty or with the
        // previous run's log.
        installSheet_->setInputs(in, std::move(actions));
        // Rendering happens again and again while a sheet is up, so open() is called just when it
        // is not visible yet.
        if (m.showingInstallLog && !installSheet_->isVisible()) installSheet_->open();
        if (!m.showingInstallLog && installSheet_->isVisible()) installSheet_->hide();
    }
    if (mcpSheet_) {
        // No path fix, update flag or error kind is set for this sheet; those inputs keep the
        // defaults of their type, and the path actions stay unset to match.
        CLIInstallLogInputs in;
        in.lines = m.mcpInstallLogLines;
        in.isInstalling = m.isMCPInstalling;
        in.didSucceed = m.mcpInstallSucceeded;
        CLIInstallLogView::Actions actions;
        actions.onCopyInstallCommand = [this] { model_->copyInstallCommand(); };
        actions.onDismiss = [this] { model_->dismissMCPInstallLog(); };
        mcpSheet_->setInputs(in, std::move(actions));
        if (m.showingMCPInstallLog && !mcpSheet_->isVisible()) mcpSheet_->open();
        if (!m.showingMCPInstallLog && mcpSheet_->isVisible()) mcpSheet_->hide();
    }
}

} // namespace movlark
