/*
 * Passes the id base and mask from the setup data of Qt's X connection to OwnWindows, and
 * registers nothing without a QGuiApplication, the xcb platform or a connection.
 */
#include "App/ui/ToolkitConnection.hpp"

#include "Platform/OwnWindows.hpp"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace movlark {

void registerToolkitConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    // Ids made by this connection are the base plus bits inside the mask: with base 0x2a00000 and
    // mask 0x1fffff, 0x2a00007 belongs to it.
    OwnWindows::registerConnection(setup->resource_id_base, setup->resource_id_mask);
}

} // namespace movlark
