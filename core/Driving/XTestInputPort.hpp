#pragma once

#include "Driving/X11InputPort.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace movlark {

class X11Connection;

// X11InputPort on $DISPLAY (or the display named): XTest for events, the core keyboard mapping,
// QueryKeymap and QueryPointer for the state, EWMH for activation. pressKeysIn grabs the server
// for its check and its presses: an XTest event is delivered to the focus of the moment before
// the server reads the next request of the connection that sent it, and while the grab is held
// no other client's request (a window manager's or a mapping program's focus change) is read.
// The grab lasts a few round trips, never a key's hold or a pause.
//
// The connection is opened on first use; when the display cannot be opened, lacks XTest or the
// connection breaks, the failure is logged once and the next call tries again.
class XTestInputPort : public X11InputPort {
public:
    explicit XTestInputPort(std::string displayName = {});
    ~XTestInputPort() override;

    bool available() override;
    void fakeKey(uint8_t keycode, bool press) override;
    void fakeButton(uint8_t button, bool press) override;
    void fakeMotion(int16_t x, int16_t y) override;
    KeyboardMapping keyboardMapping() override;
    void changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) override;
    KeyboardState keyboardState() override;
    std::optional<std::pair<int, int>> pointerPosition() override;
    std::optional<uint32_t> activateProcess(int32_t pid) override;
    void activateWindow(uint32_t window) override;
    std::optional<uint32_t> activeWindow() override;
    bool holdsKeyboardFocus(uint32_t window) override;
    bool pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) override;

private:
    // The open connection, opening it when needed; null when the display cannot be had.
    std::shared_ptr<X11Connection> connection();
    // Logs the failure (once per broken connection) and drops the connection.
    void lost(const std::shared_ptr<X11Connection>& connection, const std::string& what);
    void fakeInput(uint8_t type, uint8_t detail, int16_t x, int16_t y, const char* what);

    std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<X11Connection> connection_;
    bool failureLogged_ = false;
};

} // namespace movlark
