#pragma once

#include "Settings/GeneralTabModel.hpp"

#include <QScrollArea>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace movlark {

class HotkeyRecorderWidget;
class SegmentedControl;

// The General settings tab: a scrolling column of six groups (launch at login, quality preset,
// recording, hot keys, default save location, privacy) over a GeneralTabModel. A control's change
// goes to the model; every change of the model is shown again in all controls, with their signals
// blocked so that showing a value never counts as a change. Controls carry the key of their text
// as objectName ("settings.toggle.webpLossless"). Main thread.
class GeneralTabView : public QScrollArea {
    Q_OBJECT

public:
    GeneralTabView(LoginItemService& loginHelper, HotkeyBackend& hotkeys, QWidget* parent = nullptr);
    ~GeneralTabView() override;

    GeneralTabModel& model() { return *model_; }

private:
    QWidget* buildLaunchGroup();
    QWidget* buildPresetGroup();
    QWidget* buildRecordingGroup();
    QWidget* buildHotkeyGroup();
    QWidget* buildSaveLocationGroup();
    QWidget* buildPrivacyGroup();
    void chooseSaveFolder();
    void refresh();

    std::unique_ptr<GeneralTabModel> model_;

    QCheckBox* launchAtLogin_ = nullptr;
    SegmentedControl* preset_ = nullptr;
    QLabel* presetSubtitle_ = nullptr;
    SegmentedControl* frameRate_ = nullptr;
    QCheckBox* showCursor_ = nullptr;
    QComboBox* loopCount_ = nullptr;
    QCheckBox* frameDiffing_ = nullptr;
    QCheckBox* deduplicate_ = nullptr;
    QCheckBox* showPreview_ = nullptr;
    QComboBox* maxDuration_ = nullptr;
    QComboBox* inactivity_ = nullptr;
    QComboBox* countdown_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QComboBox* outputFormat_ = nullptr;
    QComboBox* maxFileSize_ = nullptr;
    QSlider* webpQuality_ = nullptr;
    QLabel* webpQualityValue_ = nullptr;
    QCheckBox* webpLossless_ = nullptr;
    HotkeyRecorderWidget* recorder_ = nullptr;
    QPushButton* reset_ = nullptr;
    QWidget* conflict_ = nullptr;
    QLabel* hotkeyHint_ = nullptr;
    QLabel* noFolder_ = nullptr;
    QLabel* folderIcon_ = nullptr;
    QLabel* folderName_ = nullptr;
    QPushButton* clearFolder_ = nullptr;
    QCheckBox* crashReporting_ = nullptr;
    QPushButton* viewCrashLog_ = nullptr;
    QCheckBox* analytics_ = nullptr;
    QPushButton* viewAnalyticsLog_ = nullptr;
};

} // namespace movlark
