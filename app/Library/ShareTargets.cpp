/*
 * Builds the share menu for one file and the command lines behind it. forFile goes through the
 * installed desktop entries, keeps those that list the type and hands each Exec to commandForFile,
 * which puts the file in place of a field code. An entry whose command comes back empty is left
 * out of the menu. The openWith and email targets carry a complete argv; for the others it stays
 * empty.
 */
#include "Library/ShareTargets.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Platform/Workspace.hpp"

#include <algorithm>

namespace movlark::ShareTargets {

namespace {

// This application's own entry: handing a recording back to ourselves passes nothing on.
constexpr std::string_view kOwnDesktopFileId = "com.movlark.Movlark.desktop";

// Stands for the file in an Exec line while it is split; "%%" keeps it from being read as a
// field code, and splitting turns it into kFileToken (outside quotes).
constexpr std::string_view kFileMarker = "%%movlark-file%%";
constexpr std::string_view kFileToken = "%movlark-file%";

// The type must equal a listed one exactly; wildcards and differences in case are not resolved
// here.
bool accepts(const DesktopEntry& entry, std::string_view mimeType) {
    return std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end();
}

} // namespace

std::vector<std::string> commandForFile(std::string_view exec, const std::filesystem::path& file) {
    std::string marked;
    bool placed = false;
    bool asURL = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        // A percent sign and the character after it are consumed together, so in "%%f" the second
        // percent belongs to the first and the f is plain text, not a file code.
        if (exec[i] == '%' && i + 1 < exec.size()) {
            const char code = exec[i + 1];
            ++i;
            if (!placed && (code == 'f' || code == 'F' || code == 'u' || code == 'U')) {
                marked += kFileMarker;
                placed = true;
                asURL = code == 'u' || code == 'U';
            } else {
                // Every other code (and a second file code) is dropped by the split.
                marked += '%';
                marked += code;
            }
            continue;
        }
        marked += exec[i];
    }
    // The split sees the marker, not the path, so spaces or quotes in a file name cannot break it
    // into several arguments.
    std::optional<std::vector<std::string>> arguments = DesktopEntry::splitExec(marked);
    if (!arguments || arguments->empty()) return {};
    const std::string value = asURL ? Workspace::fileURI(file) : file.string();
    if (!placed) {
        arguments->push_back(value);
        return *arguments;
    }
    // Quoted text keeps its percent signs, so there the marker stays whole.
    for (std::string& argument : *arguments) {
        // The longer marker is tried first because it contains the token; matching the token first
        // would leave a stray percent sign on each side.
        for (std::string_view token : {kFileMarker, kFileToken}) {
            if (std::size_t at = argument.find(token); at != std::string::npos) {
                // Only the marker is replaced, so an argument such as --input=%f keeps its prefix.
                argument.replace(at, token.size(), value);
                break;
            }
        }
    }
    return *arguments;
}

std::vector<ShareTarget> forFile(const std::filesystem::path& file, std::string_view mimeType) {
    std::vector<ShareTarget> targets;
    targets.push_back({ShareTarget::Kind::openDefault, "open", "share.open",
                       Localizer::text("share.open", "Open With Default Application"), {}});

    const std::optional<DesktopEntry> preferred = DesktopEntry::defaultFor(mimeType);
    std::vector<ShareTarget> others;
    for (const DesktopEntry& entry : DesktopEntry::installed()) {
        if (!accepts(entry, mimeType) || entry.fileId == kOwnDesktopFileId) continue;
        // The default application is already offered by the first target.
        if (preferred && entry.fileId == preferred->fileId) continue;
        std::vector<std::string> argv = commandForFile(entry.exec, file);
        if (argv.empty() || entry.name.empty()) continue;
        others.push_back({ShareTarget::Kind::openWith, "openWith:" + entry.fileId, "share.openWith",
                          Localizer::text("share.openWithApplication", "Open With") + " " + entry.name,
                          std::move(argv)});
    }
    // Titles compare byte by byte, so ASCII capitals sort before small letters; equal titles keep
    // the order installed() gave.
    std::stable_sort(others.begin(), others.end(),
                     [](const ShareTarget& a, const ShareTarget& b) { return a.title < b.title; });
    for (ShareTarget& other : others)
        targets.push_back(std::move(other));

    targets.push_back({ShareTarget::Kind::copyFile, "copyFile", "share.copyFile",
                       Localizer::text("share.copyFile", "Copy File"), {}});
    if (std::optional<std::filesystem::path> mailer = DesktopEntry::findExecutable("xdg-email"))
        targets.push_back({ShareTarget::Kind::email, "email", "share.email",
                           Localizer::text("share.email", "Email"),
                           {mailer->string(), "--attach", file.string()}});
    targets.push_back({ShareTarget::Kind::reveal, "reveal", "share.reveal",
                       Localizer::text("share.reveal", "Show in Folder"), {}});
    return targets;
}

} // namespace movlark::ShareTargets
