#include "App/ui/DBusNotificationBackend.hpp"

#include "Shell/NotificationManager.hpp"
#include "Settings/SettingsTabSelection.hpp"
#include "Settings/ui/SettingsWindowController.hpp"
#include "Shell/ui/QtText.hpp"

#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace movlark {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;

// The server's markup is a small subset of HTML: escaping the three characters that start or
// spell an entity or a tag keeps every byte of a body as text.
QString escapeMarkup(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

void DBusNotificationBackend::install() {
    static DBusNotificationBackend* backend = nullptr;
    if (!backend) backend = new DBusNotificationBackend(QDBusConnection::sessionBus());
    // The backend lives for the process, like the server's signals it listens to.
    NotificationManager::setBackend(
        std::shared_ptr<NotificationBackend>(backend, [](NotificationBackend*) {}));
    NotificationManager::Responders responders;
    responders.openAboutSettings = [] { SettingsWindowController::show(SettingsTab::about); };
    NotificationManager::setResponders(std::move(responders));
}

DBusNotificationBackend::DBusNotificationBackend(QDBusConnection bus) : bus_(std::move(bus)) {}

DBusNotificationBackend::~DBusNotificationBackend() = default;

bool DBusNotificationBackend::start(std::string& error) {
    if (!bus_.isConnected()) {
        error = bus_.lastError().message().toStdString();
        if (error.empty()) error = "no session bus";
        return false;
    }
    if (!started_) {
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
        started_ = true;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusReply<QStringList> capabilities = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!capabilities.isValid()) {
        error = capabilities.error().message().toStdString();
        return false;
    }
    bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
    return true;
}

bool DBusNotificationBackend::deliver(const NotificationContent& content, std::string& error) {
    if (!started_) {
        std::string ignored;
        start(ignored);
    }
    QStringList actions{QStringLiteral("default"), QString()};
    for (const NotificationContent::Action& action : content.actions)
        actions << qs(action.identifier) << qs(action.title);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Every notice plays the desktop's usual sound for a message.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    if (!content.category.empty()) hints.insert(QStringLiteral("x-movlark-category"), qs(content.category));
    const QString body = bodyMarkup_ ? escapeMarkup(qs(content.body)) : qs(content.body);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Movlark") << uint(0) << QStringLiteral("movlark") << qs(content.title) << body
         << actions << hints << int(-1);
    QDBusReply<uint> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        error = reply.error().message().toStdString();
        return false;
    }
    delivered_[reply.value()] = content;
    return true;
}

void DBusNotificationBackend::actionInvoked(uint id, const QString& /*actionKey*/) {
    auto found = delivered_.find(id);
    // An id this process did not deliver (another program's notice) is not ours to act on.
    if (found == delivered_.end()) return;
    NotificationContent content = found->second;
    delivered_.erase(found);
    // The signal handler returns before the work runs, as the server expects no long handler.
    QTimer::singleShot(0, this, [content = std::move(content)] { NotificationManager::respond(content); });
}

void DBusNotificationBackend::notificationClosed(uint id, uint /*reason*/) {
    // A close that arrives with (or just before) an action keeps the record one turn longer, so
    // the action still finds it.
    QTimer::singleShot(0, this, [this, id] { delivered_.erase(id); });
}

} // namespace movlark
