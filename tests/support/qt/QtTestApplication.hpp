#pragma once

class QApplication;

namespace movlark::test {

// The one QApplication of a test process that links the application's Qt library, created by the
// first test that asks and destroyed after the last test, before the services it runs on. What it
// runs on follows the test folder's label: `unit` uses Qt's offscreen platform; `x11` starts one
// XvfbSession (with openbox) for the process; `dbus` starts a private D-Bus session, an Xvfb and
// the AT-SPI bus launcher, and switches Qt's accessibility bridge on. A missing program fails the
// test naming its Debian package.
QApplication& qtApplication();

} // namespace movlark::test
