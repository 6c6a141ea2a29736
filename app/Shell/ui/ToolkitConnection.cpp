/*
 * Reaches Qt's X connection through its native interface and passes the id base and mask of that
 * connection's setup data to OwnWindows. Under a platform plugin other than xcb there is no
 * connection.
 */
#include "Shell/ui/ToolkitConnection.hpp"

#include "Platform/OwnWindows.hpp"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace movlark {

xcb_connection_t* toolkitConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void registerToolkitConnection() {
    xcb_connection_t* connection = toolkitConnection();
    if (!connection) return;
    // The setup data belongs to the connection and must not be freed here.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    OwnWindows::registerConnection(setup->resource_id_base, setup->resource_id_mask);
}

} // namespace movlark
