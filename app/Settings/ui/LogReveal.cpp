#include "Settings/ui/LogReveal.hpp"

#include "Platform/Log.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QUrl>

#include <cstdlib>
#include <system_error>

namespace movlark::LogReveal {

namespace {

bool showInFileManager(const std::filesystem::path& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void openFolder(const std::filesystem::path& folder) {
    // The path is one argument of the program, never shell text; what it prints is not ours.
    QProcess opener;
    opener.setProgram("xdg-open");
    opener.setArguments({QString::fromStdString(folder.string())});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    if (!opener.startDetached()) log::warning("Movlark: could not open the log folder " + folder.string());
}

} // namespace

std::filesystem::path logFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "") / ".local" / "state";
    }
    return base / "movlark" / "Logs";
}

void openLogInFileManager(std::string_view fileName) {
    const std::filesystem::path folder = logFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        log::warning("Movlark: could not create the log folder " + folder.string() + ": " + error.message());
    const std::filesystem::path file = folder / fileName;
    if (std::filesystem::exists(file, error) && showInFileManager(file)) return;
    openFolder(folder);
}

} // namespace movlark::LogReveal
