#include "App/UITestLibrarySeeder.hpp"

#include "Concurrency/MainExecutor.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "MCP/Resources/GIFLibraryStore.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <exception>
#include <system_error>

namespace movlark::UITestLibrarySeeder {

namespace {

// Writes the picture at `file`, replacing whatever is there (a link included, never followed):
// the seed folder was just rebuilt by us, so anything in it is ours to replace.
void writeMinimalGIF(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return;
    std::size_t written = 0;
    while (written < minimalGIF.size()) {
        const ssize_t got = ::write(out.get(), minimalGIF.data() + written, minimalGIF.size() - written);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        written += static_cast<std::size_t>(got);
    }
}

} // namespace

std::optional<int64_t> entryCount(const std::vector<std::string>& args) {
    const std::string_view prefix = kFlagPrefix;
    for (const std::string& arg : args) {
        if (!std::string_view(arg).starts_with(prefix)) continue;
        std::string_view value = std::string_view(arg).substr(prefix.size());
        // A plus sign is allowed as well as a minus; from_chars takes only the minus.
        if (value.size() > 1 && value.front() == '+' && value[1] != '-' && value[1] != '+')
            value.remove_prefix(1);
        int64_t count = 0;
        const char* end = value.data() + value.size();
        auto [at, error] = std::from_chars(value.data(), end, count, 10);
        if (value.empty() || error != std::errc() || at != end) return std::nullopt;
        return count;
    }
    return std::nullopt;
}

std::filesystem::path seedFolder() {
    return TempFolder::privateFolder() / kFolderName;
}

void seed(int64_t count) {
    // A negative count describes no library at all; the user's preferences and sidecar stay as
    // they are rather than being swapped for an empty suite.
    if (count < 0) return;

    std::filesystem::path folder;
    try {
        folder = seedFolder();
    } catch (const std::exception&) {
        // No private folder: nowhere safe for the files or the sidecar, so nothing is swapped.
        return;
    }

    PreferencesStore suite(kSuiteName);
    suite.clear();
    GIFHistoryManager::setDefaultsSuite(std::string(kSuiteName));
    GIFLibraryStore::setWriteURLOverride(folder / kSidecarName);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    try {
        TempFolder::privateSubfolder(kFolderName);
    } catch (const std::exception&) {
        // Seeding goes on: each file write then fails and adds nothing to the library.
    }

    for (int64_t index = 0; index < count; ++index) {
        const std::filesystem::path file = folder / ("uitest-" + std::to_string(index) + ".gif");
        writeMinimalGIF(file);
        GIFHistoryManager::createEntry(file, true);
    }
}

void showMainWindowIfSeeded(const std::vector<std::string>& args, MainExecutor& main,
                            std::function<void()> showMainWindow) {
    if (!entryCount(args)) return;
    main.postAfter(0.5, std::move(showMainWindow));
}

} // namespace movlark::UITestLibrarySeeder
