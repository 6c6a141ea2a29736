/*
 * Puts image bytes on the clipboard along with a temporary file, and saves a file to the default
 * folder or to a place the user picks. Temporary copies are noted in a process-wide list under a
 * mutex, and making a new copy first clears the earlier ones. Both ways of saving go through
 * transfer(), which fills a part file and then moves it into place; its callers turn an exception
 * into a log line or a message and return an empty result.
 */
#include "Clipboard/ClipboardExport.hpp"

#include "Foundation/PartFile.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Recording/RecordingFileName.hpp"
#include "Settings/SettingsManager.hpp"
#include "Shell/TestHold.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace movlark::ClipboardExport {

namespace {

// A copy this process made: its path and the identity of the file it wrote there, so clean-up
// never removes a file that has since been replaced by someone else's.
struct OwnCopy {
    std::filesystem::path path;
    // Device and inode together identify a file whatever its path; both come from fstat() on the
    // descriptor that was written.
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex& copiesLock() {
    static std::mutex lock;
    return lock;
}

// Read or change only while holding copiesLock().
std::vector<OwnCopy>& ownCopies() {
    static std::vector<OwnCopy> copies;
    return copies;
}

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, const uint8_t* data, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write", path, errno);
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

} // namespace

std::filesystem::path clipboardFolder() {
    return TempFolder::privateSubfolder("clipboard");
}

void cleanupTempFiles() {
    std::vector<OwnCopy> copies;
    {
        std::lock_guard lock(copiesLock());
        // Swapping empties the shared list in one step, so the file calls below run without the
        // lock and two callers never handle the same entry.
        copies.swap(ownCopies());
    }
    for (const OwnCopy& copy : copies) {
        struct stat st {};
        if (::lstat(copy.path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_dev != copy.device || st.st_ino != copy.inode) continue;
        ::unlink(copy.path.c_str());
    }
}

std::optional<std::filesystem::path> writeTemporaryCopy(const std::vector<uint8_t>& bytes,
                                                        OutputFormat format) {
    cleanupTempFiles();
    std::filesystem::path file;
    try {
        file = clipboardFolder() / RecordingFileName::make(format);
        UniqueFd out = TempFolder::createExclusive(file);
        PartFile::Guard guard(file);
        writeAll(out.get(), bytes.data(), bytes.size(), file);
        struct stat st {};
        // Has to come before close(), as the identity is read from the open descriptor rather than
        // looked up by path.
        if (::fstat(out.get(), &st) != 0) throwErrno("cannot inspect", file, errno);
        if (::fsync(out.get()) != 0) throwErrno("cannot flush", file, errno);
        // release() gives up the descriptor so it is not closed a second time, and closing by hand
        // lets a late write error count as a failure.
        if (::close(out.release()) != 0) throwErrno("cannot close", file, errno);
        guard.release();
        std::lock_guard lock(copiesLock());
        ownCopies().push_back({file, st.st_dev, st.st_ino});
        return file;
    } catch (const std::exception& error) {
        log::error("Movlark: Failed to write temp file: " + std::string(error.what()));
        return std::nullopt;
    }
}

void transfer(const std::filesystem::path& from, const std::filesystem::path& destination, SaveMode mode) {
    PartFile::checkReplaceable(destination);
    const std::filesystem::path part = PartFile::pathBeside(destination);
    PartFile::Guard guard(part);
    PartFile::copyInto(from, part);
    TestHold::at("save.partWritten");
    PartFile::moveIntoPlace(part, destination);
    guard.release();
    // The source is removed only after the new file is in place, so a failure before this point
    // leaves it where it was.
    if (mode != SaveMode::move) return;
    // Saving a file onto itself leaves just the one file.
    std::error_code same;
    if (std::filesystem::equivalent(from, destination, same)) return;
    std::error_code error;
    // remove() returns false without an error when the source is already gone, which needs no log
    // line. A real failure is only logged, since the save itself has succeeded.
    if (!std::filesystem::remove(from, error) && error) {
        log::error("Movlark: saved " + destination.string() + " but could not remove " + from.string() +
                   ": " + error.message());
    }
}

void copyGIF(const std::vector<uint8_t>& bytes, OutputFormat format, Presenter& presenter) {
    std::optional<std::filesystem::path> file = writeTemporaryCopy(bytes, format);
    // A failed copy does not stop this: the presenter still gets the bytes, with an empty file.
    presenter.setClipboard(utType(format), bytes, file);
}

std::optional<std::filesystem::path> saveGIFToDefaultLocation(const std::filesystem::path& from,
                                                              OutputFormat format, SaveMode mode) {
    std::optional<std::filesystem::path> folder = SettingsManager::defaultSaveLocation();
    if (!folder) return std::nullopt;
    const std::filesystem::path destination = *folder / RecordingFileName::make(format);
    try {
        transfer(from, destination, mode);
        return destination;
    } catch (const std::exception& error) {
        log::error("Movlark: Failed to save GIF to default location: " + std::string(error.what()));
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> saveGIFFromURL(const std::filesystem::path& url, OutputFormat format,
                                                    SaveMode mode, Presenter& presenter) {
    // Empty both when no default folder is set and when the transfer failed, so either way the
    // user is asked for a place.
    if (std::optional<std::filesystem::path> saved = saveGIFToDefaultLocation(url, format, mode))
        return saved;
    std::optional<std::filesystem::path> destination =
        presenter.chooseDestination(format, RecordingFileName::make(format));
    // Choosing no destination ends quietly; only a failed transfer shows a message.
    if (!destination || destination->empty()) return std::nullopt;
    try {
        transfer(url, *destination, mode);
        return destination;
    } catch (const std::exception& error) {
        presenter.showSaveFailed(std::string(error.what()));
        return std::nullopt;
    }
}

} // namespace movlark::ClipboardExport
