#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// One user notice as the application prepares it. `category` names the set of buttons it offers
// ("REVEAL_FILE", "CLI_UPDATE", or empty for none); `filePath` is the file a reveal shows.
struct NotificationContent {
    struct Action {
        std::string identifier; // "REVEAL_FILE_ACTION", "CLI_OPEN_SETTINGS"
        std::string title;
    };

    std::string title;
    std::string body;
    std::string category;
    std::vector<Action> actions; // the category's buttons
    std::optional<std::filesystem::path> filePath;

    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

// Where notices are shown: the desktop's notification server in the application, a recorder in
// tests. Called on the main thread; never throws and never waits for the user.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;

    // Connects to the server (once, at set-up). True when notices can be shown; otherwise `error` says why.
    virtual bool start(std::string& error) = 0;
    // Shows the notice at once. False with `error` when it could not be handed over.
    virtual bool deliver(const NotificationContent& content, std::string& error) = 0;
};

} // namespace movlark
