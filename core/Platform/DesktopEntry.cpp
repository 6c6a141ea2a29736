/*
 * Finds installed applications by reading .desktop files, and turns their Exec values into
 * argument lists and back into quoted text. Text flows through readGroup(), which yields raw
 * key/value pairs in file order, then through unescapeValue(), and for lists on to splitList().
 * installed() walks the folders from applicationFolders() and hands each file to parse();
 * defaultFor() matches ids from the mimeapps.list files against that result. Folders come from
 * environment variables that are read again on each call, and nothing is cached between calls.
 * Files that cannot be read are skipped, while execValue() reports unusable input by throwing.
 */
#include "Platform/DesktopEntry.hpp"

#include "Foundation/FileBytes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace movlark {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to callers, so both make them fall back to
// their defaults.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty parts are dropped: "/a::/b" gives "/a" and "/b". An empty PATH element therefore adds no
// folder to the search in findExecutable().
std::vector<std::string> splitColons(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, ':'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// A carriage return is stripped at the end only, which lets files with CRLF line ends parse like
// those with plain newlines.
std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The string escapes every value may carry: \s \n \t \r \\.
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Not a string escape (\; in lists): keep it for the list splitter.
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

// A list value ("a;b;"), "\;" standing for a semicolon inside an item.
std::vector<std::string> splitList(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // This test must come before the plain semicolon one, or an escaped semicolon would end
        // the item. "a\;b;c" gives "a;b" and "c".
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            // Empty items vanish, so the usual closing semicolon, or a doubled one, adds nothing
            // to the list.
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += value[i];
        }
    }
    // The last item may lack its closing semicolon.
    if (!item.empty()) items.push_back(item);
    return items;
}

// Key/value pairs of one group of an ini-style file, in file order; localised keys ("Name[de]")
// are left out.
std::vector<std::pair<std::string, std::string>> readGroup(std::string_view text, std::string_view group) {
    // Repeated keys are all returned; each caller's loop decides which one counts. A missing group
    // and a group without keys both give an empty result.
    std::vector<std::pair<std::string, std::string>> values;
    bool inGroup = false;
    std::istringstream stream{std::string(text)};
    std::string line;
    while (std::getline(stream, line)) {
        std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        if (content[0] == '[') {
            // Every line starting with "[" ends the current group, even a malformed header. Keys
            // after it are ignored until a header matches again, and a group that appears twice
            // contributes both times.
            inGroup = content.size() >= 2 && content.back() == ']' &&
                      std::string_view(content).substr(1, content.size() - 2) == group;
            continue;
        }
        if (!inGroup) continue;
        // Only the first equals sign separates, so "Exec=env A=1 app" has the value "env A=1 app".
        std::size_t equals = content.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trimmed(std::string_view(content).substr(0, equals));
        if (key.find('[') != std::string::npos) continue;
        values.emplace_back(key, trimmed(std::string_view(content).substr(equals + 1)));
    }
    return values;
}

// Desktop entries are a few kilobytes; anything at the path that is no regular file counts as
// missing.
std::optional<std::string> readFile(const fs::path& path) {
    // The size limit also covers the mimeapps.list files, which defaultFor() reads through here.
    return readFileString(path, kMaxDesktopEntryBytes);
}

// The regular-file test is needed because directories usually carry the execute bit too. With the
// error code argument, a path that cannot be examined counts as not executable instead of
// throwing.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The user's folder comes first so that its choices outrank the system's. Without XDG_CONFIG_HOME
// and HOME, only the system folders remain.
std::vector<fs::path> configFolders() {
    std::vector<fs::path> folders;
    std::string home = environment("XDG_CONFIG_HOME");
    if (home.empty() && !environment("HOME").empty()) home = environment("HOME") + "/.config";
    if (!home.empty()) folders.emplace_back(home);
    std::string dirs = environment("XDG_CONFIG_DIRS");
    for (const std::string& dir : splitColons(dirs.empty() ? "/etc/xdg" : dirs))
        folders.emplace_back(dir);
    return folders;
}

// mimeapps.list files in the order their answers count.
std::vector<fs::path> mimeAppsFiles() {
    // The folder outranks the desktop name: all files of one folder come before those of the next.
    // With XDG_CURRENT_DESKTOP set to "X:GNOME", each folder gives x-mimeapps.list,
    // gnome-mimeapps.list, then mimeapps.list.
    std::vector<std::string> desktops;
    for (const std::string& desktop : splitColons(environment("XDG_CURRENT_DESKTOP")))
        desktops.push_back(lowerASCII(desktop));
    std::vector<fs::path> folders = configFolders();
    for (const fs::path& folder : DesktopEntry::applicationFolders())
        folders.push_back(folder);
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        for (const std::string& desktop : desktops)
            files.push_back(folder / (desktop + "-mimeapps.list"));
        files.push_back(folder / "mimeapps.list");
    }
    return files;
}

// Length of the well-formed UTF-8 sequence at text[at], or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    // The cast matters because char may be signed, and bytes from 0x80 up would then compare as
    // negative. `at` must lie inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    std::size_t length = 0;
    uint32_t codePoint = 0;
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only begin overlong two-byte forms, so leaving them out here
    // spares that length a check below. Stray continuation bytes, 0x80 to 0xBF, reach the final
    // else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 130 to 8364,
        // which is U+20AC.
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, which needs one byte, and
    // F4 90 80 80 decodes to 0x110000, just past the last code point.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

bool isTrue(std::string_view value) { return value == "true" || value == "1"; }

} // namespace

std::optional<std::vector<std::string>> DesktopEntry::splitExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool hasArgument = false; // something (even an empty quoted pair) has started an argument
    // Runs at each blank, so a row of blanks ends one argument and then does nothing. The flag,
    // not the length of `current`, decides, which is how "" yields an empty argument.
    auto finish = [&] {
        if (hasArgument) arguments.push_back(current);
        current.clear();
        hasArgument = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            // Quotes do not end an argument by themselves: a"b c"d is the single argument ab cd.
            hasArgument = true;
            bool closed = false;
            // Starts past the opening quote and stops on the closing one, which the outer loop's
            // increment then steps over.
            for (++i; i < exec.size(); ++i) {
                if (exec[i] == '"') {
                    closed = true;
                    break;
                }
                // Before any other character the backslash is ordinary text and stays.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                current += exec[i];
            }
            // Arguments already collected are discarded too, so a caller never gets half a
            // command.
            if (!closed) return std::nullopt;
        } else if (c == '%' && i + 1 < exec.size()) {
            // The code letter is consumed here. A lone %U leaves hasArgument false and gives no
            // argument, while --file=%f gives "--file=". A percent sign at the very end misses
            // this branch and is kept as text.
            char code = exec[++i];
            if (code == '%') {
                current += '%';
                hasArgument = true;
            }
            // Any other field code stands for files, URLs, the icon or the entry's name: we
            // start applications without any of them.
        } else {
            current += c;
            hasArgument = true;
        }
    }
    // The last argument usually has no blank after it to finish it.
    finish();
    return arguments;
}

std::vector<std::string> DesktopEntry::commandLine() const {
    return splitExec(exec).value_or(std::vector<std::string>{});
}

std::string DesktopEntry::windowClass() const {
    if (!startupWMClass.empty()) return startupWMClass;
    std::vector<std::string> arguments = commandLine();
    if (arguments.empty()) return {};
    // Keeps only the last path component: "/usr/bin/editor --new" gives "editor".
    return fs::path(arguments.front()).filename().string();
}

std::optional<std::string> DesktopEntry::entryValue(std::string_view entryText, std::string_view key) {
    std::optional<std::string> found;
    // The loop runs to the end so that a later line overwrites an earlier one. A key with nothing
    // after the equals sign gives an empty string, not none.
    for (const auto& [name, value] : readGroup(entryText, "Desktop Entry"))
        if (name == key) found = unescapeValue(value);
    return found;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string fileId, fs::path path) {
    DesktopEntry entry;
    entry.fileId = std::move(fileId);
    entry.path = std::move(path);
    std::string type;
    bool hidden = false;
    bool found = false;
    // The string escapes are undone here and the quoting later, in splitExec(). Four backslashes
    // inside quotes in the file become two in `exec` and one in the argument.
    for (const auto& [key, raw] : readGroup(text, "Desktop Entry")) {
        found = true;
        if (key == "Type")
            type = unescapeValue(raw);
        else if (key == "Name")
            entry.name = unescapeValue(raw);
        else if (key == "Exec")
            entry.exec = unescapeValue(raw);
        else if (key == "TryExec")
            entry.tryExec = unescapeValue(raw);
        else if (key == "StartupWMClass")
            entry.startupWMClass = unescapeValue(raw);
        else if (key == "MimeType")
            entry.mimeTypes = splitList(unescapeValue(raw));
        else if (key == "Categories")
            entry.categories = splitList(unescapeValue(raw));
        else if (key == "Hidden")
            hidden = isTrue(raw);
    }
    // A hidden entry gives the same answer as an invalid one; isHidden() tells them apart.
    if (!found || type != "Application" || hidden) return std::nullopt;
    return entry;
}

std::vector<fs::path> DesktopEntry::applicationFolders() {
    std::vector<fs::path> folders;
    std::string home = environment("XDG_DATA_HOME");
    if (home.empty() && !environment("HOME").empty()) home = environment("HOME") + "/.local/share";
    if (!home.empty()) folders.push_back(fs::path(home) / "applications");
    std::string dirs = environment("XDG_DATA_DIRS");
    for (const std::string& dir : splitColons(dirs.empty() ? "/usr/local/share:/usr/share" : dirs))
        folders.push_back(fs::path(dir) / "applications");
    return folders;
}

std::vector<DesktopEntry> DesktopEntry::installed() {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const fs::path& folder : applicationFolders()) {
        std::vector<std::pair<std::string, fs::path>> files;
        std::error_code error;
        // A folder that does not exist sets `error`, so the loop below is not entered and the next
        // folder is tried.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // A file in a subfolder takes the folder's name into its id: "kde/editor.desktop"
            // becomes "kde-editor.desktop".
            std::string id = it->path().lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            files.emplace_back(id, it->path());
        }
        // Directory iteration has no defined order, so sorting makes the result repeatable. If two
        // files of one folder map to the same id, the path settles which comes first.
        std::sort(files.begin(), files.end());
        for (const auto& [id, path] : files) {
            // The first file with an id decides, also when it hides the application.
            if (!seen.insert(id).second) continue;
            std::optional<std::string> text = readFile(path);
            if (!text) continue;
            std::optional<DesktopEntry> entry = parse(*text, id, path);
            if (!entry) continue;
            // The id is already in `seen`, so an entry dropped here still blocks files with the
            // same id in later folders.
            if (!entry->tryExec.empty() && !findExecutable(entry->tryExec)) continue;
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::optional<DesktopEntry> DesktopEntry::defaultFor(std::string_view mimeType) {
    std::vector<DesktopEntry> entries = installed();
    // Points into `entries`, which must not change while the pointer is in use; the match is
    // copied on return.
    auto byId = [&](const std::string& id) -> const DesktopEntry* {
        for (const DesktopEntry& entry : entries)
            if (entry.fileId == id) return &entry;
        return nullptr;
    };
    std::vector<fs::path> files = mimeAppsFiles();
    // The group is the outer loop, so a default named in the last file still beats an added
    // association in the first. Ids that are not installed are passed over and the search goes on.
    for (std::string_view group : {"Default Applications", "Added Associations"}) {
        for (const fs::path& file : files) {
            std::optional<std::string> text = readFile(file);
            if (!text) continue;
            for (const auto& [key, value] : readGroup(*text, group)) {
                if (key != mimeType) continue;
                for (const std::string& id : splitList(value))
                    if (const DesktopEntry* entry = byId(id)) return *entry;
            }
        }
    }
    // With no listed choice, the order of installed() decides, so the user's own folder is
    // favoured.
    for (const DesktopEntry& entry : entries)
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end())
            return entry;
    return std::nullopt;
}

std::optional<fs::path> DesktopEntry::findExecutable(std::string_view program) {
    if (program.empty()) return std::nullopt;
    // A name with a slash skips PATH, and a relative one is resolved against the current
    // directory.
    if (program.find('/') != std::string_view::npos) {
        fs::path path{std::string(program)};
        return isExecutableFile(path) ? std::optional<fs::path>(path) : std::nullopt;
    }
    for (const std::string& folder : splitColons(environment("PATH"))) {
        fs::path candidate = fs::path(folder) / std::string(program);
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string DesktopEntry::execValue(std::string_view argument) {
    // First the Exec key's own quoting, then the key file's escapes over the result.
    std::string quoted = "\"";
    // Steps by whole UTF-8 sequences, so a multi-byte character is validated and copied as a unit.
    for (std::size_t at = 0; at < argument.size();) {
        const std::size_t length = utf8SequenceLength(argument, at);
        if (length == 0) throw std::invalid_argument("the path is not UTF-8 text");
        const char c = argument[at];
        if (length == 1) {
            const bool control = static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
            // These three pass because the second loop can write them as escapes; a raw newline
            // would end the key's line.
            if (control && c != '\n' && c != '\t' && c != '\r')
                throw std::invalid_argument("the path holds a control character");
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            if (c == '%') quoted += '%';
        }
        quoted.append(argument.substr(at, length));
        at += length;
    }
    quoted += '"';

    // Escaping has to come second so that it also covers the backslashes added above. a$b becomes
    // "a\$b" and then "a\\$b", and one literal backslash ends up as four.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// Reads the group directly instead of using parse(), so the answer does not depend on the entry's
// Type. Text without the group counts as not hidden.
bool DesktopEntry::isHidden(std::string_view entryText) {
    bool hidden = false;
    for (const auto& [key, value] : readGroup(entryText, "Desktop Entry"))
        if (key == "Hidden") hidden = isTrue(value);
    return hidden;
}

} // namespace movlark
