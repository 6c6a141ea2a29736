// `movlark-dev library SUBCOMMAND …`: the recording library as the application keeps it (the
// preferences value, the Recordings and thumbnails caches, the sidecar), from a shell.
#include "Command.hpp"

#include "Library/GIFHistoryManager.hpp"
#include "Foundation/FileBytes.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "Platform/PreferencesStore.hpp"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Position 0 holds the subcommand name, so the operand is at 1. A relative path is resolved
// against the current directory before the library gets it.
std::filesystem::path fileArgument(const Args& args) {
    return std::filesystem::absolute(args.positionalAt(1, "FILE"));
}

// Prints the new entry's id, which is what remove and thumbnail take as their ID. Without an entry
// it prints nothing and exits 1.
int runAdd(const Args& args) {
    const std::optional<std::string> id = GIFHistoryManager::createEntry(fileArgument(args), true);
    if (!id) return 1;
    std::cout << *id << "\n";
    return 0;
}

// Prints the path that the commit hands back, not the argument, so a script should go on with the
// printed one.
int runCommit(const Args& args) {
    std::optional<std::filesystem::path> committed = GIFHistoryManager::commitEphemeralCapture(fileArgument(args));
    if (!committed) return 1;
    std::cout << committed->string() << "\n";
    return 0;
}

int runList(const Args&) {
    // The entries are loaded and encoded again, so this shows what the library makes of the stored
    // data; raw shows the stored bytes themselves. The encoded bytes carry no terminator, hence
    // write with a length.
    const std::vector<uint8_t> bytes = GIFHistoryManager::encode(GIFHistoryManager::loadEntries());
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout << "\n";
    return 0;
}

// Prints the stored bytes as they are, or replaces them with a file's bytes (any bytes: a way to
// plant damaged data).
int runRaw(const Args& args) {
    // The choice of key holds for both directions: --backup with --set replaces the backup value,
    // and without --set prints it.
    const char* key = args.flag("backup") ? GIFHistoryManager::kBackupKey : GIFHistoryManager::kDefaultsKey;
    PreferencesStore store = PreferencesStore::standard();
    if (std::optional<std::string> file = args.option("set")) {
        // The file is read in full before the store is touched, so a read that throws leaves the
        // stored value as it was.
        store.setBytes(key, readRegularFile(*file, kMaxStateFileBytes));
        return 0;
    }
    std::optional<std::vector<uint8_t>> bytes = store.bytes(key);
    if (!bytes) {
        std::cerr << "movlark-dev library raw: nothing stored under " << key << "\n";
        return 1;
    }
    // No newline is added, unlike in list: the output can be saved to a file and put back
    // unchanged with --set.
    std::cout.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return 0;
}

int runRemove(const Args& args) {
    const std::string id = args.positionalAt(1, "ID");
    if (GIFHistoryManager::removeEntry(id)) return 0;
    // The store has logged why (the preferences file and the system's reason).
    std::cerr << "movlark-dev library remove: " << id
              << " is still in the library: the library could not be written\n";
    return 1;
}

int runPrune(const Args&) {
    GIFHistoryManager::pruneDeletedFiles();
    return 0;
}

int runThumbnail(const Args& args) {
    const std::string id = args.positionalAt(1, "ID");
    const long long maxSize = args.integer("max");
    if (maxSize < 1) throw UsageError("--max must be at least 1");
    for (const GIFHistoryEntry& entry : GIFHistoryManager::loadEntries()) {
        if (entry.id != id) continue;
        // An entry can outlive its file, so a missing file gets a message of its own, apart from
        // an unknown id.
        std::optional<std::filesystem::path> file = GIFHistoryManager::resolveURL(entry);
        if (!file) {
            std::cerr << "movlark-dev library thumbnail: the file of " << id << " is gone\n";
            return 1;
        }
        // This call has to come before the look at the stored path. An image alone is not enough:
        // the path is printed for the caller to open, so the file must exist on disk too.
        const Image image = ThumbnailExtractor::cached(id, *file, static_cast<double>(maxSize));
        const std::filesystem::path stored = ThumbnailExtractor::cachedPath(id);
        if (!image || !std::filesystem::exists(stored)) {
            std::cerr << "movlark-dev library thumbnail: no thumbnail of " << file->string() << "\n";
            return 1;
        }
        // The size is that of the image returned, which need not equal --max.
        std::cout << stored.string() << " " << image.width() << "x" << image.height() << "\n";
        return 0;
    }
    std::cerr << "movlark-dev library thumbnail: no entry " << id << "\n";
    return 1;
}

int runLibrary(const Args& args) {
    // All handlers share one signature and get the full arguments, subcommand name included. A new
    // subcommand needs a row here and a place in the usage text below.
    static const std::map<std::string, int (*)(const Args&)> subcommands = {
        {"add", runAdd},       {"commit", runCommit}, {"list", runList},          {"raw", runRaw},
        {"remove", runRemove}, {"prune", runPrune},   {"thumbnail", runThumbnail},
    };
    const std::string name = args.positionalAt(0, "library subcommand");
    const auto found = subcommands.find(name);
    if (found == subcommands.end()) throw UsageError("unknown library subcommand '" + name + "'");
    return found->second(args);
}

// The braces after the usage text name the option that is read as a bare flag. --set and --max
// carry values and are not listed there.
const Registration registration(
    {"library",
     "library add FILE | library commit FILE | library list | library raw [--backup] [--set FILE] "
     "| library remove ID | library prune | library thumbnail ID --max N",
     {"backup"},
     runLibrary});

} // namespace
} // namespace movlark::dev
