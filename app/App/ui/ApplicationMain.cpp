#include "App/ui/ApplicationMain.hpp"

#include "Accessibility/Announcer.hpp"
#include "Accessibility/ui/QtAnnouncer.hpp"
#include "App/LaunchIntent.hpp"
#include "App/LoginMigration.hpp"
#include "App/NotificationCenter.hpp"
#include "App/SingleInstance.hpp"
#include "App/Trace.hpp"
#include "App/ui/QtMainExecutor.hpp"
#include "App/ui/SettingsShell.hpp"
#include "App/ui/ToolkitConnection.hpp"
#include "App/ui/WindowTracer.hpp"
#include "Diagnostics/CrashReporter.hpp"
#include "Diagnostics/DiagnosticsLaunch.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Library/ui/FloatingThumbnail.hpp"
#include "Library/ui/MainWindowController.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/ui/RecordingController.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"
#include "Viewer/ui/PreviewEditors.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace movlark {

namespace {

// Frame files older than this are left from a run that ended without cleaning up.
constexpr double kOrphanFrameAgeSeconds = 3600;

int gQuitPipe[2] = {-1, -1};

extern "C" void onTerminate(int) {
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] const auto wrote = ::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM ends the event loop as a quit would, so everything is torn down in order (the instance
// socket removed, threads joined). The handler only writes to a pipe; the loop reads it.
class TerminationWatch {
public:
    TerminationWatch() {
        if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(gQuitPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char drained[16];
            while (::read(gQuitPipe[0], drained, sizeof drained) > 0) {
            }
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &previous_);
    }
    ~TerminationWatch() {
        if (!notifier_) return;
        ::sigaction(SIGTERM, &previous_, nullptr);
        notifier_.reset();
        ::close(gQuitPipe[0]);
        ::close(gQuitPipe[1]);
        gQuitPipe[0] = gQuitPipe[1] = -1;
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_ {};
};

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// What the command line asks for. "--show-home" opens the home window; "--show-thumbnail FILE
// [--temporary]" announces FILE as a finished recording; "--preview FILE" opens FILE in the
// preview editor (which then owns it like a fresh recording); every other argument that is not
// an option or a link opens in a viewer. Relative paths are taken from the folder the program
// was started in.
void openDocuments(const std::vector<std::string>& args, const std::string& cwd, GIFViewerManager& viewers,
                   PreviewEditors& editors, FloatingThumbnail& thumbnail) {
    auto resolve = [&cwd](const std::string& arg) {
        std::filesystem::path path(arg);
        return path.is_relative() && !cwd.empty() ? std::filesystem::path(cwd) / path : path;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--show-home") {
            MainWindowController::shared().show();
        } else if (arg == "--show-thumbnail" && i + 1 < args.size()) {
            const std::filesystem::path file = resolve(args[++i]);
            const bool temporary = i + 1 < args.size() && args[i + 1] == "--temporary";
            if (temporary) ++i;
            thumbnail.show(file, temporary);
        } else if (arg == "--preview" && i + 1 < args.size()) {
            const std::filesystem::path file = resolve(args[++i]);
            editors.show(file, 0, outputFormatForFile(file));
        } else if (!arg.empty() && arg[0] != '-' && arg.find("://") == std::string::npos) {
            viewers.open(resolve(arg));
        }
    }
}

} // namespace

int runApplication(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const LaunchIntent intent = firstLaunchIntent(LaunchContext::current(args));

    std::unique_ptr<SingleInstance> instance;
    try {
        const std::filesystem::path folder = TempFolder::socketFolder();
        // Another instance may quit between answering and taking our arguments: claim again then.
        for (int attempt = 0; attempt < 3 && !instance; ++attempt) {
            instance = SingleInstance::claim(folder);
            if (instance) break;
            try {
                SingleInstance::handOver(folder, InstanceMessage{currentFolder(), args});
                return 0;
            } catch (const SingleInstanceError& e) {
                log::warning(std::string("Movlark: could not hand over to the running instance: ") + e.what());
            }
        }
        if (!instance) {
            log::error("Movlark: another instance runs but does not take our arguments; giving up");
            return 1;
        }
    } catch (const std::exception& e) {
        // Without the socket the program still works; only a later start cannot find it.
        log::error(std::string("Movlark: single-instance socket unavailable: ") + e.what());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Movlark");
    QApplication::setDesktopFileName("com.movlark.Movlark");
    QApplication::setQuitOnLastWindowClosed(false);

    registerToolkitConnection();
    std::jthread sweep([] {
        try {
            DiskFrameWriter::sweepOrphans(TempFolder::privateFolder(), kOrphanFrameAgeSeconds);
        } catch (const std::exception& e) {
            log::warning(std::string("Movlark: orphaned frame files not swept: ") + e.what());
        }
    });
    SettingsManager::seedQualityPresetIfNeeded();
    std::error_code programError;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", programError);
    if (!programError) migrateLoginItemAtLaunch(program);

    QtAnnouncer announcer;
    Announcer::setShared(&announcer);
    WindowTracer windowTracer;
    TerminationWatch termination;
    auto recording = std::make_unique<RecordingController>();
    RecordingState& recordingState = recording->state();
    SettingsObservers::Ports settingsPorts;
    // A new shortcut goes live only while no capture runs.
    settingsPorts.mayReconfigure = [&recordingState] {
        const RecordingPhase phase = recordingState.phase();
        return phase == RecordingPhase::idle || phase == RecordingPhase::selecting ||
               phase == RecordingPhase::ready;
    };
    auto settingsShell = std::make_unique<SettingsShell>(
        args, program,
        [&recordingState] {
            Trace::record("hotkey");
            recordingState.handleHotkeyTrigger();
        },
        std::move(settingsPorts));

    auto viewers = std::make_unique<GIFViewerManager>(QtMainExecutor::shared());
    auto floatingThumbnail = std::make_unique<FloatingThumbnail>(*viewers);
    recording->services().setFloatingThumbnail(
        [thumbnail = floatingThumbnail.get()](const std::filesystem::path& file, OutputFormat, bool isTemporary) {
            thumbnail->show(file, isTemporary);
        });
    MainWindowController::shared().configure(recordingState, *viewers);

    // With crash reporting on, this arms crash capture for the rest of the run and delivers the
    // crashes earlier runs left behind.
    DiagnosticsLaunch::run(QtMainExecutor::shared());
    auto crashConsent = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::crashReportingChanged), nullptr,
        [] { CrashReporter::shared().handleConsentChange(SettingsManager::crashReportingEnabled()); });

    auto editors = std::make_unique<PreviewEditors>(recording->services(), recordingState, *viewers);
    recording->services().setPreviewHandler(
        [&editors](const std::filesystem::path& file, int64_t frameCount, OutputFormat format) {
            editors->show(file, frameCount, format);
        });

    if (instance) {
        instance->startAccepting([&viewers, &editors, thumbnail = floatingThumbnail.get()](InstanceMessage message) {
            QtMainExecutor::shared().post([message = std::move(message), &viewers, &editors, thumbnail] {
                Trace::record("instance", {{"args", message.args}, {"cwd", message.cwd}});
                openDocuments(message.args, message.cwd, *viewers, *editors, *thumbnail);
            });
        });
    }

    Trace::record("launch", {{"intent", std::string(rawValue(intent))}, {"pid", int64_t(::getpid())}});
    QTimer::singleShot(0, [&args, &viewers, &editors, thumbnail = floatingThumbnail.get()] {
        openDocuments(args, currentFolder(), *viewers, *editors, *thumbnail);
    });
    const int status = QApplication::exec();

    MainWindowController::shared().discard();
    recording->services().setFloatingThumbnail(nullptr);
    floatingThumbnail.reset();
    recording->services().setPreviewHandler(nullptr);
    editors.reset();
    viewers.reset();
    settingsShell.reset();
    recording.reset();
    Announcer::setShared(nullptr);
    instance.reset();
    return status;
}

} // namespace movlark
