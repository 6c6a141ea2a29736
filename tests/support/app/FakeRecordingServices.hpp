/*
 * Records what the recording code asks of its surroundings and plays back answers the test has
 * set. Apart from lastCommitFailure(), the service calls append a line through log(), and the test
 * reads the list back as a copy. Answers come from public fields such as saveTo and commitInto, to
 * be set before the call that needs them. Callbacks passed in for the preview and the share picker
 * are kept, not run, so the test decides when they report. The mutex covers just the list of
 * lines; the fields beside it, except the atomic permission, have no lock.
 */
#pragma once

#include "Recording/RecordingServices.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace movlark::test {

// Services that keep every call as a line of text ("notifyError:…", "copy:gif:123", …) and
// answer as told. The permission check may come from a worker thread.
class FakeRecordingServices : public RecordingServices {
public:
    class Anchor : public ShareAnchor {
    public:
        Anchor(FakeRecordingServices& owner, int id) : owner_(owner), id_(id) {}
        // An anchor dropped without close() logs its close here; closed_ keeps close() followed by
        // destruction to one line. As this writes to owner_, the services must outlive their
        // anchors.
        ~Anchor() override { close(); }
        void close() override {
            if (closed_) return;
            closed_ = true;
            owner_.log("shareAnchor.close:" + std::to_string(id_));
        }

    private:
        FakeRecordingServices& owner_;
        int id_;
        bool closed_ = false;
    };

    PermissionResult ensureScreenCapturePermission() override {
        log("permission");
        return permission.load();
    }
    void showPermissionRequiredAlert() override { log("permissionAlert"); }
    void nudgeSplash() override { log("nudgeSplash"); }
    void activateApplication() override { log("activate"); }
    void notifyError(const std::string& message) override { log("notifyError:" + message); }
    void notifyCopiedToClipboard(int64_t frameCount, OutputFormat format) override {
        // A GIF adds no suffix: 12 frames log "notifyCopied:12", while another format appends a
        // colon and its raw value.
        log("notifyCopied:" + std::to_string(frameCount) +
            (format == OutputFormat::gif ? "" : ":" + std::string(rawValue(format))));
    }
    void notifySavedToFile(const std::filesystem::path&, int64_t frameCount, OutputFormat format) override {
        log("notifySaved:" + std::to_string(frameCount) +
            (format == OutputFormat::gif ? "" : ":" + std::string(rawValue(format))));
    }
    void notifyKeptInLibrary(OutputFormat format) override {
        log("notifyKept:" + std::string(rawValue(format)));
    }
    void copyToClipboard(const std::vector<uint8_t>& bytes, OutputFormat format,
                         const std::filesystem::path&) override {
        // The number is the size in bytes, not a frame count.
        log("copy:" + std::string(rawValue(format)) + ":" + std::to_string(bytes.size()));
    }
    std::optional<std::filesystem::path> saveFile(const std::filesystem::path& file, OutputFormat) override {
        log("save");
        if (!saveTo) return std::nullopt;
        // The file is moved, so its old path is gone afterwards. rename() throws when saveTo lies
        // on another file system.
        std::filesystem::rename(file, *saveTo);
        return saveTo;
    }
    // Logged as "review", which is the line a test has to look for.
    void recordCompletion() override { log("review"); }
    std::optional<std::filesystem::path> commitEphemeralCapture(const std::filesystem::path& file) override {
        log("commit");
        // Runs even when commitInto is empty, so a test can also act on the file before a commit
        // that fails.
        if (onCommit) onCommit(file);
        if (!commitInto) return std::nullopt;
        // commitInto is a folder and the file keeps its name: a/x.gif with commitInto "lib"
        // becomes lib/x.gif. The folder must exist already, as rename() creates none.
        std::filesystem::path moved = *commitInto / file.filename();
        std::filesystem::rename(file, moved);
        return moved;
    }
    std::string lastCommitFailure() override { return commitFailure; }
    void createLibraryEntry(const std::filesystem::path&, bool hasSecurityScope) override {
        log(std::string("libraryEntry:") + (hasSecurityScope ? "scoped" : "plain"));
    }
    void showFloatingThumbnail(const std::filesystem::path& file, OutputFormat, bool isTemporary) override {
        lastThumbnail = file;
        log(std::string("thumbnail:") + (isTemporary ? "temporary" : "kept"));
    }
    void showPreview(const std::filesystem::path& file, int64_t frameCount, OutputFormat,
                     std::function<void()> handedOver) override {
        lastPreview = file;
        // Replaces the callback of an earlier preview.
        previewHandedOver = std::move(handedOver);
        log("preview:" + std::to_string(frameCount));
    }
    std::unique_ptr<ShareAnchor> showSharePicker(const std::filesystem::path& file,
                                                 std::optional<Rect> anchor,
                                                 std::function<void(bool chosen)> onDone) override {
        // Ids start at 1 while dismissals starts at 0: the first picker logs "sharePicker:1" and
        // its report is dismissals[0], as long as the test leaves that vector alone.
        int id = ++anchors_;
        log("sharePicker:" + std::to_string(id));
        lastShared = file;
        lastShareAnchor = anchor;
        dismissals.push_back(std::move(onDone));
        return std::make_unique<Anchor>(*this, id);
    }
    void writeAnalytics(const std::string& event,
                        const std::map<std::string, std::string>& properties) override {
        std::string line = "analytics:" + event;
        // A map is walked in key order, so the line doesn't depend on insertion order: event "x"
        // with b=2 and a=1 gives "analytics:x a=1 b=2".
        for (const auto& [key, value] : properties)
            line += " " + key + "=" + value;
        log(line);
    }
    void recordError(const std::string& description, const std::string& context) override {
        // The context comes before the description, the reverse of the parameters.
        log("crash:" + context + ":" + description);
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool called(const std::string& line) const {
        auto all = calls();
        // Matches the whole line, unlike count(), which takes a prefix.
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : calls())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Forgets just the lines: anchors_ and dismissals stay, so the next picker's id goes on
        // from the last one.
        calls_.clear();
    }

    std::atomic<PermissionResult> permission{PermissionResult::granted};
    std::optional<std::filesystem::path> saveTo;
    std::optional<std::filesystem::path> commitInto;
    // Runs as a commit begins (before the file moves).
    std::function<void(const std::filesystem::path& file)> onCommit;
    std::filesystem::path lastThumbnail;
    std::filesystem::path lastPreview;
    // What the last showPreview() was given to call once the editor has handed the recording over.
    std::function<void()> previewHandedOver;
    // What lastCommitFailure() says after a failed commit.
    std::string commitFailure;
    std::filesystem::path lastShared;
    std::optional<Rect> lastShareAnchor;
    // Each picker's report: call with true for a choice, false for a dismissal.
    std::vector<std::function<void(bool chosen)>> dismissals;

private:
    void log(std::string line) {
        // The mutex is not recursive, so log() must not be called by code that already holds it.
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int anchors_ = 0;
};

} // namespace movlark::test
