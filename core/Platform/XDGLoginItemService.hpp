#pragma once

#include "Platform/LoginItemService.hpp"

#include <filesystem>
#include <string>

namespace movlark {

// A login item as an XDG autostart entry: "<identifier>.desktop" in the user's autostart folder,
// which the session reads at login and whose Exec= line starts `program`.
//
// Status: enabled while the entry exists and does not say Hidden=true (how desktops record an
// entry the user switched off); otherwise notFound when `program` is not an executable file,
// else notRegistered. An existing entry wins over a missing program so that it can still be seen
// and switched off. Never requiresApproval: autostart asks nobody.
//
// Registering writes the whole entry through a part file and a rename, so a reader never sees half
// of it; it refuses when `program` is missing. Unregistering removes the entry.
class XDGLoginItemService : public LoginItemService {
public:
    // `program` should be absolute; a relative one is made absolute against the current folder.
    XDGLoginItemService(std::string identifier, std::string displayName, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is unset or relative.
    // Read from the environment on every call.
    static std::filesystem::path autostartFolder();

    std::filesystem::path entryPath() const;
    const std::filesystem::path& program() const { return program_; }

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

private:
    std::string entryText() const;

    std::string identifier_;
    std::string displayName_;
    std::filesystem::path program_;
};

} // namespace movlark
