/*
 * Builds the General settings tab as one scrolled column of groups and keeps it in step with a
 * GeneralTabModel. A change in a control calls a setter of the model, and the model's onChanged
 * hook runs refresh(), which shows the model's values in the controls again. The model therefore
 * holds the state, and the controls only display it. The build methods create the controls and
 * connect them but leave their values to refresh(), so they must all have run before its first
 * call. Pop-ups and segments mostly stand for their cases by position in a shared array, while the
 * file-size pop-up carries the size itself.
 */
#include "Settings/ui/GeneralTabView.hpp"

#include "Hotkey/ui/HotkeyRecorderWidget.hpp"
#include "Settings/DialogFolder.hpp"
#include "Settings/ui/LogReveal.hpp"
#include "Settings/ui/SegmentedControl.hpp"
#include "Settings/ui/SettingsWidgets.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <QFontDatabase>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace movlark {

using namespace SettingsWidgets;

namespace {

// One entry of the Max File Size pop-up. The kilobytes become the entry's data and go to the model
// unchanged; key and english are handed to text() for the label.
struct FileSizeOption {
    int kilobytes;
    const char* key;
    const char* english;
};
// A megabyte counts as 1024 kilobytes, so 5 MB is 5 × 1024 = 5120, and 0 means no limit. Entries
// are found by size and not by position, so adding or moving one does not change what a stored
// size means.
constexpr std::array<FileSizeOption, 6> kFileSizes = {{{0, "settings.maxFileSize.noLimit", "No Limit"},
                                                       {1024, "settings.maxFileSize.1mb", "1 MB"},
                                                       {2048, "settings.maxFileSize.2mb", "2 MB"},
                                                       {3072, "settings.maxFileSize.3mb", "3 MB"},
                                                       {5120, "settings.maxFileSize.5mb", "5 MB"},
                                                       {10240, "settings.maxFileSize.10mb", "10 MB"}}};

// Quality points per slider position: the slider runs from 0 to 100 / 5 = 20, and position 15
// means 75. The step must divide 100 evenly, or the top would be out of reach; a step of 15 would
// give 6 positions and end at 90.
constexpr int kQualityStep = 5;

// Fills a pop-up with the labelled cases of an enumeration; each entry's data is its index.
template <class Cases> void addCases(QComboBox* box, const Cases& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        box->addItem(QString::fromStdString(label(cases[i])), static_cast<int>(i));
}

} // namespace

GeneralTabView::GeneralTabView(LoginItemService& loginHelper, HotkeyBackend& hotkeys, QWidget* parent)
    : QScrollArea(parent),
      model_(std::make_unique<GeneralTabModel>(loginHelper, hotkeys, NotificationCenter::defaultCenter())) {
    setObjectName("settings.tab.general.content");
    // The content takes the width of the visible area. With no horizontal scroll bar, anything
    // wider would be cut off, so long texts have to wrap.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The order of these calls is the order of the groups on the page.
    column->addWidget(buildLaunchGroup());
    column->addWidget(buildPresetGroup());
    column->addWidget(buildRecordingGroup());
    column->addWidget(buildHotkeyGroup());
    column->addWidget(buildSaveLocationGroup());
    column->addWidget(buildPrivacyGroup());
    column->addStretch(1);
    // The scroll area now owns the content and, through it, the controls. The raw pointers kept as
    // members are for access only and must not be deleted here.
    setWidget(content);
    leaveWheelToPage(content);
    // Set only after all groups are built, because refresh() uses controls from each of them
    // without checking for null. The call that follows gives the controls their first values.
    model_->onChanged = [this] { refresh(); };
    refresh();
}

GeneralTabView::~GeneralTabView() {
    // The field outlives the model (children go last): a recording it cancels on its way out
    // must not reach the model.
    HotkeyRecorderModel& field = recorder_->model();
    field.onStartRecording = nullptr;
    field.onRecord = nullptr;
    field.onCancel = nullptr;
    // Dropped as well, so that nothing the model does while it is being destroyed can run
    // refresh() on a half-destroyed view.
    model_->onChanged = nullptr;
}

QWidget* GeneralTabView::buildLaunchGroup() {
    // group() points rows at the layout inside the new box. Each build method starts this way and
    // returns the box, which the constructor adds to the column.
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group({}, {}, rows);
    launchAtLogin_ = toggle("settings.toggle.launchAtLogin", "Launch at Login");
    // toggled fires on a change made by code as well as on a click. That is why refresh() blocks
    // the box's signals: otherwise showing a value would call the setter again.
    connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) { model_->setLaunchAtLogin(on); });
    rows->addWidget(launchAtLogin_);
    rows->addWidget(
        hint("settings.footer.launchAtLogin",
             "Movlark starts in the system tray without opening a window. Open it from the tray icon "
             "whenever you want the full app."));
    return box;
}

QWidget* GeneralTabView::buildPresetGroup() {
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group({}, {}, rows);
    std::vector<SegmentedControl::Segment> segments;
    // The segments must keep the order of allQualityPresets, since the handler below turns the
    // index of the activated segment straight into a preset from that array.
    for (QualityPreset preset : allQualityPresets)
        segments.push_back({"settings.qualityPreset." + std::string(rawValue(preset)),
                            QString::fromStdString(GeneralTabModel::presetLabel(preset))});
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(text("settings.picker.qualityPreset", "Quality")));
    preset_ = new SegmentedControl(segments);
    preset_->setObjectName("settings.picker.qualityPreset");
    connect(preset_, &SegmentedControl::activated, this,
            [this](int index) { model_->setSelectedPreset(allQualityPresets[std::size_t(index)]); });
    row->addWidget(preset_, 1);
    rows->addLayout(row);
    // Empty for now: refresh() puts in the subtitle of the selected preset each time it runs.
    presetSubtitle_ = hint("settings.qualityPreset.subtitle", "");
    rows->addWidget(presetSubtitle_);
    rows->addWidget(hint("settings.hint.qualityPreset",
                         "Presets set frame rate, optimization, and a file-size limit. "
                         "Custom unlocks manual control."));
    return box;
}

QWidget* GeneralTabView::buildRecordingGroup() {
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group("settings.section.recording", "Recording", rows);

    std::vector<SegmentedControl::Segment> rates;
    // The numeric rate serves as both the end of the segment's name and its caption: a rate of 30
    // would give "settings.picker.frameRate.30" and "30".
    for (FrameRate rate : allFrameRates) {
        const std::string number = std::to_string(rawValue(rate));
        rates.push_back({"settings.picker.frameRate." + number, QString::fromStdString(number)});
    }
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(text("settings.picker.frameRate", "Frame Rate")));
    frameRate_ = new SegmentedControl(rates);
    frameRate_->setObjectName("settings.picker.frameRate");
    connect(frameRate_, &SegmentedControl::activated, this,
            [this](int index) { model_->setFrameRate(allFrameRates[std::size_t(index)]); });
    rateRow->addWidget(frameRate_, 1);
    rows->addLayout(rateRow);
    rows->addWidget(hint("settings.hint.frameRate",
                         "Higher frame rates produce larger files and may increase CPU usage."));

    showCursor_ = toggle("settings.toggle.showCursor", "Show Cursor");
    connect(showCursor_, &QCheckBox::toggled, this, [this](bool on) { model_->setShowCursor(on); });
    rows->addWidget(showCursor_);

    loopCount_ = picker(rows, "settings.picker.loopCount", "Loop Count");
    addCases(loopCount_, allLoopCounts);
    // The row index can be used directly, because addCases() adds the entries in array order and
    // nothing reorders them. activated is not sent when refresh() selects an entry, but it is sent
    // when the user picks the entry already shown.
    connect(loopCount_, &QComboBox::activated, this,
            [this](int index) { model_->setLoopCount(allLoopCounts[std::size_t(index)]); });

    frameDiffing_ = toggle("settings.toggle.frameDiffing", "Optimize File Size");
    connect(frameDiffing_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setFrameDiffingEnabled(on); });
    rows->addWidget(frameDiffing_);
    rows->addWidget(hint("settings.hint.frameDiffing",
                         "Skips encoding unchanged pixels between frames. Reduces file "
                         "size with minor color artifacts near moving edges."));

    deduplicate_ = toggle("settings.toggle.deduplicateFrames", "Merge Duplicate Frames");
    connect(deduplicate_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setDeduplicateFramesEnabled(on); });
    rows->addWidget(deduplicate_);
    rows->addWidget(
        hint("settings.hint.deduplicateFrames",
             "Merges consecutive identical frames to shrink the file while keeping total duration. Off by "
             "default so recordings keep every captured frame."));

    showPreview_ = toggle("settings.toggle.showPreview", "Show Preview After Recording");
    connect(showPreview_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setShowPreviewAfterCapture(on); });
    rows->addWidget(showPreview_);
    rows->addWidget(hint("settings.hint.showPreview", "Review the GIF before copying, saving, or sharing."));

    maxDuration_ = picker(rows, "settings.recording.maxDuration", "Max Duration");
    addCases(maxDuration_, allMaxRecordingDurations);
    // Follows the same rule as the loop count: the pop-up and the handler must use the same array,
    // or a row would set another case than its label says.
    connect(maxDuration_, &QComboBox::activated, this, [this](int index) {
        model_->setMaxRecordingDuration(allMaxRecordingDurations[std::size_t(index)]);
    });

    inactivity_ = picker(rows, "settings.recording.inactivityTimeout", "Auto-Stop After Inactivity");
    addCases(inactivity_, allInactivityTimeouts);
    connect(inactivity_, &QComboBox::activated, this,
            [this](int index) { model_->setInactivityTimeout(allInactivityTimeouts[std::size_t(index)]); });
    rows->addWidget(hint("settings.hint.inactivityTimeout",
                         "Automatically stops recording when the screen content hasn't changed."));

    countdown_ = picker(rows, "settings.recording.countdownDelay", "Countdown");
    addCases(countdown_, allCountdownDelays);
    connect(countdown_, &QComboBox::activated, this,
            [this](int index) { model_->setCountdownDelay(allCountdownDelays[std::size_t(index)]); });
    rows->addWidget(hint("settings.hint.countdownDelay", "Delays the start of recording by a countdown."));

    // The hint under this switch speaks of "the countdown above", so the switch has to stay below
    // the Countdown pop-up.
    autoStart_ = toggle("settings.toggle.autoStartAfterRegionSelection",
                        "Start Recording Immediately After Selecting a Region");
    connect(autoStart_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setAutoStartAfterRegionSelection(on); });
    rows->addWidget(autoStart_);
    rows->addWidget(
        hint("settings.hint.autoStartAfterRegionSelection",
             "Skips the resizable ready step - dragging out a region goes straight into the countdown "
             "above, or straight into recording if it's set to None."));

    outputFormat_ = picker(rows, "settings.recording.outputFormat", "Output Format");
    // The label is read up to its terminating zero, as no length is passed, so label() must return
    // text that ends in one for each format.
    for (std::size_t i = 0; i < allOutputFormats.size(); ++i)
        outputFormat_->addItem(QString::fromUtf8(label(allOutputFormats[i]).data()), static_cast<int>(i));
    connect(outputFormat_, &QComboBox::activated, this,
            [this](int index) { model_->setOutputFormat(allOutputFormats[std::size_t(index)]); });

    maxFileSize_ = picker(rows, "settings.recording.maxFileSize", "Max File Size");
    // The entry's data is the size in kilobytes, not an index as in the other pop-ups. Picking the
    // third entry therefore hands 2048 to the model, and refresh() selects an entry by the stored
    // size.
    for (const FileSizeOption& option : kFileSizes)
        maxFileSize_->addItem(text(option.key, option.english), option.kilobytes);
    connect(maxFileSize_, &QComboBox::activated, this,
            [this](int index) { model_->setMaxFileSizeKB(maxFileSize_->itemData(index).toInt()); });
    rows->addWidget(hint("settings.hint.maxFileSize",
                         "Automatically reduces quality to fit within the size limit. Applies to GIF only."));

    auto* qualityRow = new QHBoxLayout;
    auto* qualityLabel = new QLabel(text("settings.label.webpQuality", "WebP Quality"));
    webpQuality_ = new QSlider(Qt::Horizontal);
    webpQuality_->setObjectName("settings.label.webpQuality");
    // The caption is a separate label that is not linked to the slider, so a screen reader needs
    // the name set here.
    webpQuality_->setAccessibleName(qualityLabel->text());
    // The slider counts steps and not points, so it can only rest on multiples of kQualityStep.
    webpQuality_->setRange(0, 100 / kQualityStep);
    // A page is one step, or 5 points. Qt's default of 10 would jump half the scale, 50 points, at
    // once.
    webpQuality_->setPageStep(1);
    // Fires for each new position while the handle is dragged, not just on release, so the model
    // follows the drag. Position 17 is sent as 17 × 5 = 85.0.
    connect(webpQuality_, &QSlider::valueChanged, this,
            [this](int steps) { model_->setWebpQuality(double(steps * kQualityStep)); });
    webpQualityValue_ = new QLabel;
    // The fixed width keeps the slider from changing length as the number goes from one digit to
    // three.
    webpQualityValue_->setFixedWidth(28);
    webpQualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    webpQualityValue_->setForegroundRole(QPalette::PlaceholderText);
    webpQualityValue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    qualityRow->addWidget(qualityLabel);
    qualityRow->addWidget(webpQuality_, 1);
    qualityRow->addWidget(webpQualityValue_);
    rows->addLayout(qualityRow);

    webpLossless_ = toggle("settings.toggle.webpLossless", "Lossless WebP");
    connect(webpLossless_, &QCheckBox::toggled, this, [this](bool on) { model_->setWebpLossless(on); });
    rows->addWidget(webpLossless_);
    rows->addWidget(
        hint("settings.hint.webpQuality",
             "Applies to WebP output only. Low/Balanced/High map to a fixed quality; lossless keeps exact "
             "pixels at a much larger file size."));
    return box;
}

QWidget* GeneralTabView::buildHotkeyGroup() {
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group("settings.section.hotkeys", "Hotkeys", rows);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(text("settings.label.recordingShortcut", "Recording Shortcut")));
    row->addStretch(1);
    recorder_ = new HotkeyRecorderWidget;
    HotkeyRecorderModel& field = recorder_->model();
    // The field reports a start, a recorded key with its modifiers, or a cancel, and the model
    // decides what follows; refresh() then hands the result back through setState(). These
    // callbacks use model_, so the destructor has to clear them before the model goes.
    field.onStartRecording = [this] { model_->startRecordingHotkey(); };
    field.onRecord = [this](uint32_t keyCode, uint32_t modifiers) {
        model_->recordHotkey(keyCode, modifiers);
    };
    field.onCancel = [this] { model_->cancelRecordingHotkey(); };
    row->addWidget(recorder_);
    reset_ = linkButton("settings.hotkey.reset", "Reset");
    connect(reset_, &QPushButton::clicked, this, [this] { model_->resetHotkey(); });
    row->addWidget(reset_);
    rows->addLayout(row);

    // Icon and text share one widget, so refresh() can show or hide the whole warning with a
    // single call.
    conflict_ = new QWidget;
    conflict_->setObjectName("settings.hotkey.conflict");
    auto* conflictRow = new QHBoxLayout(conflict_);
    // A layout set on a widget brings the style's margins, which would indent the warning against
    // the rows around it.
    conflictRow->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel;
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(12, 12));
    auto* conflictText = hint("settings.hotkey.conflict.text", "");
    // Takes away the name, so a search by object name finds the warning as a whole, conflict_, and
    // not the label inside it.
    conflictText->setObjectName(QString());
    conflictText->setText(
        text("settings.hotkey.conflict",
             "That shortcut is already in use by another app. Try a different combination."));
    // A copy of the label's palette in which only the text colour changes; the other colours stay
    // as they were.
    QPalette red = conflictText->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    conflictText->setPalette(red);
    // Makes the label draw with the colour just changed, whichever role hint() may have given it.
    conflictText->setForegroundRole(QPalette::WindowText);
    conflictRow->addWidget(warning, 0, Qt::AlignTop);
    conflictRow->addWidget(conflictText, 1);
    rows->addWidget(conflict_);
    // Takes turns with the warning: refresh() shows this hint only while there is no conflict.
    hotkeyHint_ = hint("settings.hotkey.hint", "Shortcut to start or stop recording.");
    rows->addWidget(hotkeyHint_);
    return box;
}

QWidget* GeneralTabView::buildSaveLocationGroup() {
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group("settings.section.defaultSaveLocation", "Default Save Location", rows);
    auto* row = new QHBoxLayout;
    noFolder_ = new QLabel(
        text("settings.label.noDefaultFolder", "No default folder — Save will show a file dialog."));
    noFolder_->setObjectName("settings.label.noDefaultFolder");
    noFolder_->setWordWrap(true);
    noFolder_->setForegroundRole(QPalette::PlaceholderText);
    folderIcon_ = new QLabel;
    folderIcon_->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16));
    folderName_ = new QLabel;
    folderName_->setObjectName("settings.accessibility.saveFolder");
    auto* choose = new QPushButton(text("settings.button.choose", "Choose..."));
    choose->setObjectName("settings.button.choose");
    connect(choose, &QPushButton::clicked, this, [this] { chooseSaveFolder(); });
    clearFolder_ = new QPushButton(text("settings.button.clear", "Clear"));
    clearFolder_->setObjectName("settings.button.clear");
    connect(clearFolder_, &QPushButton::clicked, this, [this] { model_->clearSaveFolder(); });
    // The notice and the folder's icon, name and Clear button all sit in this row, and refresh()
    // shows one set or the other. Hidden widgets take no room in a layout, so the notice and the
    // name can each claim the free width.
    row->addWidget(noFolder_, 1);
    row->addWidget(folderIcon_);
    row->addWidget(folderName_, 1);
    row->addWidget(choose);
    row->addWidget(clearFolder_);
    rows->addLayout(row);
    return box;
}

QWidget* GeneralTabView::buildPrivacyGroup() {
    QVBoxLayout* rows = nullptr;
    QGroupBox* box = group("settings.section.privacy", "Privacy", rows);
    crashReporting_ = toggle("settings.toggle.crashReporting", "Save Crash Reports");
    connect(crashReporting_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setCrashReportingEnabled(on); });
    rows->addWidget(crashReporting_);
    rows->addWidget(
        hint("settings.hint.crashReporting",
             "When enabled, crash reports are saved locally to help diagnose issues. No personal data, "
             "screen content, or file names are included."));
    viewCrashLog_ = linkButton("settings.button.viewCrashLog", "View Crash Log…");
    // Opening a log does not touch the settings, so the handler goes past the model and captures
    // nothing.
    connect(viewCrashLog_, &QPushButton::clicked, this, [] { LogReveal::openLogInFileManager("crash.log"); });
    rows->addWidget(viewCrashLog_);
    analytics_ = toggle("settings.toggle.analytics", "Save Usage Statistics");
    connect(analytics_, &QCheckBox::toggled, this, [this](bool on) { model_->setAnalyticsEnabled(on); });
    rows->addWidget(analytics_);
    rows->addWidget(
        hint("settings.hint.analytics",
             "When enabled, anonymized usage statistics are saved locally to help improve the app. No "
             "personal data or screen content is included."));
    viewAnalyticsLog_ = linkButton("settings.button.viewAnalyticsLog", "View Analytics Log…");
    connect(viewAnalyticsLog_, &QPushButton::clicked, this,
            [] { LogReveal::openLogInFileManager("analytics.log"); });
    rows->addWidget(viewAnalyticsLog_);
    return box;
}

void GeneralTabView::chooseSaveFolder() {
    // Qt's own dialog: the desktop's native one may need a portal this session does not have.
    QFileDialog dialog(window());
    dialog.setObjectName("saveLocationPanel");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, text("settings.panel.choose", "Choose"));
    // The folder in use, when there is one, is where the user is most likely to start from.
    std::error_code error;
    const auto& current = model_->defaultSaveLocation();
    // False when no folder is set, and also when the stored one has since been deleted or cannot
    // be read; the dialog then opens at DialogFolder::start(). Passing the error code makes
    // is_directory() return false on failure instead of throwing.
    const bool currentExists = current && std::filesystem::is_directory(*current, error);
    dialog.setDirectory(
        QString::fromStdString(currentExists ? current->string() : DialogFolder::start().string()));
    // Has to come before exec(), since changing the flags of a visible window hides it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec() waits until the dialog closes. On a cancel, neither the remembered folder nor the
    // default one changes. Directory mode allows a single choice, so first() is all of it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    DialogFolder::remember(dialog.selectedFiles().first().toStdString());
    model_->chooseSaveFolder(dialog.selectedFiles().first().toStdString());
}

// Shows the whole model each time, whichever value changed, so a setter that alters several
// settings needs no special handling here.
void GeneralTabView::refresh() {
    const GeneralTabModel& m = *model_;
    // The signals are blocked for this one call only. Without that, setChecked() would send
    // toggled and call a setter of the model in the middle of the refresh.
    auto check = [](QCheckBox* box, bool on) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    check(launchAtLogin_, m.launchAtLogin());
    preset_->setCurrentIndex(SettingsWidgets::indexOf(allQualityPresets, m.selectedPreset()));
    presetSubtitle_->setText(QString::fromStdString(GeneralTabModel::presetSubtitle(m.selectedPreset())));
    frameRate_->setCurrentIndex(SettingsWidgets::indexOf(allFrameRates, m.frameRate()));
    check(showCursor_, m.showCursor());
    selectData(loopCount_, SettingsWidgets::indexOf(allLoopCounts, m.loopCount()));
    check(frameDiffing_, m.frameDiffingEnabled());
    check(deduplicate_, m.deduplicateFramesEnabled());
    check(showPreview_, m.showPreviewAfterCapture());
    selectData(maxDuration_, SettingsWidgets::indexOf(allMaxRecordingDurations, m.maxRecordingDuration()));
    selectData(inactivity_, SettingsWidgets::indexOf(allInactivityTimeouts, m.inactivityTimeout()));
    selectData(countdown_, SettingsWidgets::indexOf(allCountdownDelays, m.countdownDelay()));
    check(autoStart_, m.autoStartAfterRegionSelection());
    selectData(outputFormat_, SettingsWidgets::indexOf(allOutputFormats, m.outputFormat()));
    // A stored size that is none of the options shows no entry.
    selectData(maxFileSize_, static_cast<int>(m.maxFileSizeKB()));
    {
        // Blocking matters beyond saving a call: a stored quality of 83 is 16.6 steps and shows at
        // position 16, and an unblocked valueChanged would overwrite the 83 with 80.
        const QSignalBlocker blocker(webpQuality_);
        const double quality = m.webpQuality();
        // A quality between two steps shows at the step below; one out of range at the end.
        const double steps = std::isfinite(quality) ? quality / kQualityStep : 0.0;
        // Clamped while still a double, because casting a value beyond the range of int is
        // undefined. A quality of 140 gives 28 steps and is held at 20; -10 gives -2 and is held
        // at 0. Infinite values and NaN have already become 0.
        webpQuality_->setValue(static_cast<int>(std::clamp(steps, 0.0, double(100 / kQualityStep))));
    }
    // Taken from the model and not from the slider, so the text is based on the stored quality
    // even when the handle rests on a lower step.
    webpQualityValue_->setText(QString::fromStdString(GeneralTabModel::webpQualityText(m.webpQuality())));
    check(webpLossless_, m.webpLossless());

    recorder_->setState(m.hotkeyKeyCode(), m.hotkeyModifiers(), m.isRecordingHotkey());
    reset_->setVisible(m.isResetVisible());
    conflict_->setVisible(m.hotkeyConflict());
    hotkeyHint_->setVisible(!m.hotkeyConflict());

    const auto& folder = m.defaultSaveLocation();
    // Exactly one of the two sets is visible: the notice without a folder, or the icon, name and
    // Clear button with one.
    noFolder_->setVisible(!folder);
    folderIcon_->setVisible(folder.has_value());
    folderName_->setVisible(folder.has_value());
    clearFolder_->setVisible(folder.has_value());
    // Without a folder the old name and tooltip stay in the label, which is hidden by then.
    if (folder) {
        const QString name = QString::fromStdString(folder->filename().string());
        // Only the last part of the path is shown, "Videos" for "/home/user/Videos", and it is
        // shortened in the middle beyond 180 pixels, which keeps both ends readable. The tooltip
        // has the full path, and the accessible name the unshortened folder name.
        folderName_->setText(folderName_->fontMetrics().elidedText(name, Qt::ElideMiddle, 180));
        folderName_->setToolTip(QString::fromStdString(folder->string()));
        folderName_->setAccessibleName(text("settings.accessibility.saveFolder", "Default save folder: ") +
                                       name);
    }

    check(crashReporting_, m.crashReportingEnabled());
    // Each log link follows the model's value for its switch, so it disappears when saving is
    // turned off.
    viewCrashLog_->setVisible(m.crashReportingEnabled());
    check(analytics_, m.analyticsEnabled());
    viewAnalyticsLog_->setVisible(m.analyticsEnabled());
}

} // namespace movlark
