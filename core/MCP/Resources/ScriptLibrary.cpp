/*
 * Lists and reads the .mvlk scripts of one folder, which directory() works out afresh on each
 * call. list() filters the folder's entries, adds size and time from stat and sorts them by name,
 * giving an empty list when the folder cannot be opened. read() checks the name before it touches
 * the disk, then builds the file's path from it; it calls list() only to word the error for a
 * script that is not there. Bad names, missing files and failed reads leave read() as
 * MCPToolError.
 */
#include "MCP/Resources/ScriptLibrary.hpp"


#include "MCP/Transport/MCPToolError.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Foundation/UserHome.hpp"
#include "Platform/EchoedText.hpp"
#include "Foundation/FileBytes.hpp"
#include "Scripting/ScriptEngine.hpp"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace movlark::ScriptLibrary {

namespace {

// The extension as the platform defines it: the text after the last "." of the last component,
// when that "." is not the component's first character.
std::string extensionOf(const std::string& component) {
    // "a.b.mvlk" gives "mvlk"; "README" and ".mvlk" give an empty text.
    std::size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return component.substr(dot + 1);
}

// Splits at the same dot as extensionOf(), so the two halves belong together: "a.b.mvlk" has the
// stem "a.b". A name without an extension is its own stem.
std::string stemOf(const std::string& component) {
    std::size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0) return component;
    return component.substr(0, dot);
}

// A localized, case-insensitive order of names (ICU collation at secondary strength: letter
// case is ignored, accents are not). Falls back to comparing lower-cased text.
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(ucol_open(uloc_getDefault(), &status));
        // ICU also reports warnings, such as falling back to default rules, which do not count as
        // failures here. After a real failure the empty pointer sends each comparison to the
        // lower-cased fallback.
        if (U_FAILURE(status))
            collator_.reset();
        else
            ucol_setStrength(collator_.get(), UCOL_SECONDARY);
    }
    // "Demo" and "demo" compare as equal, neither being less than the other, so the stable sort
    // leaves them in the order the folder gave them.
    bool operator()(const Entry& a, const Entry& b) const {
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            UCollationResult result =
                ucol_strcollUTF8(collator_.get(), a.name.data(), static_cast<int32_t>(a.name.size()),
                                 b.name.data(), static_cast<int32_t>(b.name.size()), &status);
            if (U_SUCCESS(status)) return result == UCOL_LESS;
        }
        return UTF8Text::lowercased(a.name) < UTF8Text::lowercased(b.name);
    }

private:
    // Lets the unique_ptr release the collator through ICU's own close function. The pointer also
    // makes NameOrder impossible to copy.
    struct Close {
        void operator()(UCollator* c) const { ucol_close(c); }
    };
    std::unique_ptr<UCollator, Close> collator_;
};

} // namespace

std::filesystem::path directory() {
    if (const char* override = std::getenv("MOVLARK_SCRIPT_DIR")) return std::filesystem::path(override);
    return std::filesystem::path(userHomeFolder()) / ".movlark" / "scripts";
}

std::vector<Entry> list() {
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::path folder = directory();
    std::filesystem::directory_iterator it(folder, error);
    if (error) return entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        // absolute() below shares this error variable, but increment() sets it again before each
        // further test, so only a failed step through the folder ends the loop. Entries gathered
        // until then are kept.
        if (error) break;
        std::string component = it->path().filename().string();
        if (component.empty() || component.front() == '.') continue; // hidden
        if (UTF8Text::lowercased(extensionOf(component)) != "mvlk") continue;
        Entry entry;
        entry.name = stemOf(component);
        entry.path = std::filesystem::absolute(it->path(), error).string();
        if (error) entry.path = it->path().string();
        // Stays in place when stat fails, for example on a link whose target is gone; such an
        // entry is still listed.
        entry.modifiedAt = ISO8601::distantPast();
        struct stat st {};
        // stat follows symbolic links, so a linked script shows the size and time of its target.
        // The size is taken for regular files only.
        if (::stat(it->path().c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) entry.fileSize = static_cast<std::int64_t>(st.st_size);
            entry.modifiedAt = DateSeconds(std::chrono::duration<double>(
                static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9));
        }
        entries.push_back(std::move(entry));
    }
    NameOrder order;
    // The sort takes its comparator by value and may copy it, which NameOrder does not allow, so a
    // lambda holding a reference is passed instead.
    std::stable_sort(entries.begin(), entries.end(),
                     [&order](const Entry& a, const Entry& b) { return order(a, b); });
    return entries;
}

std::string read(const std::string& name) {
    // Checked before any file-system access: nothing may name a file outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw MCPToolError("Invalid script name: " + echoed(name));
    std::string base = name;
    // The suffix is optional: "demo" and "demo.mvlk" both lead to "demo.mvlk". Only one is
    // removed, so "a.mvlk.mvlk" still finds the file of that full name.
    if (base.size() >= 5 && base.compare(base.size() - 5, 5, ".mvlk") == 0) base.erase(base.size() - 5);
    if (base.empty())
        throw MCPToolError("Invalid script name: " + echoed(name)); // ".mvlk" alone names no script

    std::filesystem::path folder = directory();
    std::filesystem::path location = folder / (base + ".mvlk");
    std::error_code error;
    // A failed check counts as a missing file, because the error code is not examined.
    if (std::filesystem::exists(location, error)) {
        std::string text;
        try {
            text = readRegularFileText(location, ScriptEngine::maximumScriptBytes);
        } catch (const FileReadError& e) {
            throw MCPToolError("Failed to read script '" + base + "': " + e.cause());
        }
        // The size limit and the file's type were dealt with by the read; this rejects content
        // that is not text before it is returned.
        if (!UTF8Text::isValid(text))
            throw MCPToolError("Failed to read script '" + base + "': the file is not valid UTF-8 text");
        return text;
    }

    std::string available;
    for (const Entry& entry : list()) {
        if (!available.empty()) available += ", ";
        available += entry.name;
    }
    // The names appear in the order list() sorted them. With none to offer, the message below
    // names the folder that was searched instead.
    if (!available.empty())
        throw MCPToolError("Script '" + echoed(base) + "' not found. Available: " + available);
    throw MCPToolError("Script '" + echoed(base) + "' not found. No scripts in " + folder.string() + ".");
}

} // namespace movlark::ScriptLibrary
