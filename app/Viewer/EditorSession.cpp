#include "Viewer/EditorSession.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Editing/GIFEditor.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/Uuid.hpp"
#include "Platform/Log.hpp"
#include "Recording/FailureCause.hpp"
#include "Recording/RecordingFileName.hpp"
#include "Recording/RecordingRecovery.hpp"

#include <cmath>
#include <system_error>
#include <utility>

namespace movlark {

namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::optional<GIFFile> decodeQuietly(const std::filesystem::path& file) {
    try {
        return GIFDecoder::decode(file);
    } catch (...) {
        return std::nullopt;
    }
}

std::string times(int64_t a, int64_t b) {
    return std::to_string(a) + " \u00d7 " + std::to_string(b);
}

} // namespace

void EditorSession::open(Ports ports, std::filesystem::path file, int64_t frameCount, OutputFormat format,
                         std::function<void(std::shared_ptr<EditorSession>)> onReady,
                         std::function<void(std::exception_ptr)> onFailure) {
    auto background = ports.background;
    background([ports = std::move(ports), file = std::move(file), frameCount, format,
                onReady = std::move(onReady), onFailure = std::move(onFailure)]() mutable {
        std::optional<GIFFile> gif;
        std::exception_ptr error;
        try {
            gif = GIFDecoder::decode(file);
        } catch (...) {
            error = std::current_exception();
        }
        MainExecutor* main = ports.main;
        main->post([ports = std::move(ports), file = std::move(file), frameCount, format,
                    gif = std::move(gif), error, onReady = std::move(onReady),
                    onFailure = std::move(onFailure)]() mutable {
            if (!gif) {
                // The recording stays on disk: the user is told, and may still open it elsewhere.
                log::error("Movlark: Failed to decode for preview: " + describe(error));
                if (onFailure) onFailure(error);
                return;
            }
            auto session = std::make_shared<EditorSession>(std::move(ports), std::move(*gif), std::move(file),
                                                           frameCount, format);
            if (onReady) onReady(std::move(session));
        });
    });
}

EditorSession::EditorSession(Ports ports, GIFFile gif, std::filesystem::path file, int64_t frameCount,
                             OutputFormat format)
    : ports_(std::move(ports)), gif_(std::move(gif)), file_(std::move(file)), openedFile_(file_),
      frameCount_(frameCount), format_(format), offersFrameModes_(gif_.isAnimated()),
      trimBar_(static_cast<int64_t>(gif_.frameCount())), scrubber_(static_cast<int64_t>(gif_.frameCount())) {
    // A caller without the encoder's count (a file opened by name) takes the decoded one.
    if (frameCount_ <= 0) frameCount_ = static_cast<int64_t>(gif_.frameCount());
    rebuildControls();
}

EditorSession::~EditorSession() = default;

void EditorSession::attach(View* view) {
    view_ = view;
    if (view_ && gif_.isAnimated()) view_->startPlayback();
}

void EditorSession::changed() {
    if (view_) view_->changed();
}

std::string EditorSession::label() const {
    switch (mode_) {
    case Mode::normal:
        return {};
    case Mode::trimming:
        return trimLabel_;
    case Mode::frames:
        return std::to_string(editPosition_ + 1) + " / " + std::to_string(survivingIndices().size());
    case Mode::cropping:
        return cropLabel_;
    }
    return {};
}

void EditorSession::rebuildControls() {
    auto count = static_cast<int64_t>(gif_.frameCount());
    trimBar_ = TrimBarModel(count);
    trimLabel_ = "1\u2013" + std::to_string(count) + " / " + std::to_string(count);
    scrubber_ = FrameScrubberModel(count);
    cropLabel_ = times(gif_.pixelWidth, gif_.pixelHeight);
}

std::filesystem::path EditorSession::destinationFor(const std::string& prefix) const {
    return file_.parent_path() / (prefix + makeUUIDString() + file_.extension().string());
}

void EditorSession::applyEdit(const std::string& prefix, Operation operation, std::function<void(bool)> end) {
    auto destination = destinationFor(prefix);
    auto old = file_;
    busy_ = true;
    changed();
    std::weak_ptr<EditorSession> weak = weak_from_this();
    MainExecutor* main = ports_.main;
    ports_.background(
        [weak, main, base = gif_, destination, old, operation = std::move(operation), end = std::move(end)] {
            // The written file belongs to nobody until the editor takes it on the main thread. The
            // guard travels with the result, so a result never delivered (the editor closed, or the
            // event loop ended with it still queued) deletes its file when it is dropped.
            auto pending = std::make_shared<PartFile::Guard>(destination);
            std::optional<GIFFile> result;
            if (!weak.expired() && operation(base, destination)) result = decodeQuietly(destination);
            main->post([weak, destination, old, pending, result = std::move(result), end]() mutable {
                auto self = weak.lock();
                // Nobody will ever refer to a file written for an editor that is gone; the guard
                // deletes it.
                if (!self || self->closed_) return;
                self->busy_ = false;
                bool ok = result.has_value();
                if (ok) {
                    pending->release();
                    self->replaceRecording(destination, std::move(*result), old);
                } else {
                    PartFile::discard(destination);
                }
                end(ok);
            });
        });
}

void EditorSession::replaceRecording(const std::filesystem::path& url, GIFFile gif,
                                     const std::filesystem::path& old) {
    history_.record({old, frameCount_});
    file_ = url;
    gif_ = std::move(gif);
    frameCount_ = static_cast<int64_t>(gif_.frameCount());
    if (view_) view_->installPlayer(gif_);
    rebuildControls();
    changed();
}

void EditorSession::backToNormal() {
    mode_ = Mode::normal;
    if (view_) {
        view_->showFrame(0);
        if (gif_.isAnimated()) view_->startPlayback();
    }
    changed();
}

// ---- trim ----

void EditorSession::enterTrimMode() {
    if (!idle() || !gif_.isAnimated()) return;
    mode_ = Mode::trimming;
    if (view_) {
        view_->stopPlayback();
        view_->showFrame(0);
    }
    changed();
}

void EditorSession::handleTrimChange(const TrimBarModel::Change& change) {
    if (mode_ != Mode::trimming) return;
    trimLabel_ = std::to_string(change.inFrame + 1) + "\u2013" + std::to_string(change.outFrame + 1) + " / " +
                 std::to_string(gif_.frameCount());
    if (view_) view_->showFrame(static_cast<std::size_t>(change.movedIn ? change.inFrame : change.outFrame));
    changed();
}

void EditorSession::cancelTrim() {
    if (mode_ != Mode::trimming || busy_) return;
    exitTrimMode();
}

void EditorSession::exitTrimMode() {
    backToNormal();
}

void EditorSession::applyTrim() {
    if (mode_ != Mode::trimming || busy_) return;
    GIFEditor::ClosedRange range{trimBar_.inFrame(), trimBar_.outFrame()};
    OutputFormat format = format_;
    applyEdit(
        "movlark-trim-",
        [range, format](const GIFFile& base, const std::filesystem::path& to) {
            return GIFEditor::writeTrimmed(base, range, format, 0, to);
        },
        [this](bool) { exitTrimMode(); });
}

// ---- frame removal ----

std::vector<int64_t> EditorSession::survivingIndices() const {
    std::vector<int64_t> kept;
    auto count = static_cast<int64_t>(gif_.frameCount());
    kept.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        if (!removed_.contains(i)) kept.push_back(i);
    }
    return kept;
}

void EditorSession::enterFrameMode() {
    if (!idle() || !gif_.isAnimated()) return;
    mode_ = Mode::frames;
    removed_.clear();
    editPosition_ = 0;
    rangeAnchor_.reset();
    if (view_) {
        view_->stopPlayback();
        view_->showFrame(0);
    }
    scrubber_.setFrameCount(std::max<int64_t>(1, static_cast<int64_t>(gif_.frameCount())));
    scrubber_.setCurrentFrame(0);
    changed();
}

void EditorSession::scrubTo(int64_t position) {
    if (mode_ != Mode::frames) return;
    auto kept = static_cast<int64_t>(survivingIndices().size());
    if (position < 0 || position >= kept) return;
    editPosition_ = position;
    if (view_) view_->showFrame(static_cast<std::size_t>(position));
    changed();
}

void EditorSession::deleteCurrentFrame() {
    if (mode_ != Mode::frames || busy_) return;
    auto kept = survivingIndices();
    if (kept.size() < 2 || editPosition_ >= static_cast<int64_t>(kept.size())) return;
    removed_.insert(kept[static_cast<std::size_t>(editPosition_)]);
    rangeAnchor_.reset();
    editPosition_ = std::min(static_cast<int64_t>(kept.size()) - 2, editPosition_);
    refreshFramePreview();
}

void EditorSession::removeRangeAction() {
    if (mode_ != Mode::frames || busy_) return;
    auto kept = survivingIndices();
    if (kept.size() < 2 || editPosition_ >= static_cast<int64_t>(kept.size())) return;
    if (!rangeAnchor_) {
        rangeAnchor_ = editPosition_;
        changed();
        return;
    }
    int64_t lo = std::min(editPosition_, *rangeAnchor_);
    int64_t hi = std::max(editPosition_, *rangeAnchor_);
    rangeAnchor_.reset();
    if (hi - lo + 1 >= static_cast<int64_t>(kept.size())) {
        changed();
        return;
    }
    for (int64_t p = lo; p <= hi; ++p)
        removed_.insert(kept[static_cast<std::size_t>(p)]);
    editPosition_ = std::min(static_cast<int64_t>(kept.size()) - (hi - lo + 1) - 1, lo);
    refreshFramePreview();
}

void EditorSession::refreshFramePreview() {
    auto kept = survivingIndices();
    GIFFile preview;
    preview.pixelWidth = gif_.pixelWidth;
    preview.pixelHeight = gif_.pixelHeight;
    preview.fileSize = 0;
    // The surviving frames of the same list: nothing is decoded to show the selection.
    std::vector<std::size_t> indices(kept.begin(), kept.end());
    preview.frames = gif_.frames.subset(indices);
    if (view_) {
        view_->installPlayer(preview);
        view_->showFrame(static_cast<std::size_t>(editPosition_));
    }
    auto n = static_cast<int64_t>(kept.size());
    scrubber_.setFrameCount(std::max<int64_t>(1, n));
    scrubber_.setCurrentFrame(std::min(std::max<int64_t>(1, n) - 1, std::max<int64_t>(0, editPosition_)));
    changed();
}

void EditorSession::cancelFrames() {
    if (mode_ != Mode::frames || busy_) return;
    exitFrameMode(!removed_.empty());
}

void EditorSession::exitFrameMode(bool restoringOriginalPlayer) {
    removed_.clear();
    editPosition_ = 0;
    rangeAnchor_.reset();
    if (restoringOriginalPlayer && view_) view_->installPlayer(gif_);
    backToNormal();
}

void EditorSession::applyFrames() {
    if (mode_ != Mode::frames || busy_) return;
    if (removed_.empty()) {
        exitFrameMode(false);
        return;
    }
    std::set<int64_t> removing = removed_;
    OutputFormat format = format_;
    applyEdit(
        "movlark-frames-",
        [removing, format](const GIFFile& base, const std::filesystem::path& to) {
            return GIFEditor::writeRemoving(base, removing, format, 0, to);
        },
        [this](bool ok) { exitFrameMode(!ok); });
}

// ---- crop ----

void EditorSession::enterCropMode() {
    if (!idle()) return;
    mode_ = Mode::cropping;
    if (view_) {
        view_->stopPlayback();
        view_->showFrame(0);
    }
    crop_ = std::make_unique<CropModel>(
        Size{static_cast<double>(gif_.pixelWidth), static_cast<double>(gif_.pixelHeight)});
    changed();
}

void EditorSession::cropSizeChanged(Size pixels) {
    if (mode_ != Mode::cropping) return;
    cropLabel_ = times(static_cast<int64_t>(std::trunc(pixels.width)),
                       static_cast<int64_t>(std::trunc(pixels.height)));
    changed();
}

void EditorSession::cancelCrop() {
    if (mode_ != Mode::cropping || busy_) return;
    exitCropMode();
}

void EditorSession::exitCropMode() {
    crop_.reset();
    backToNormal();
}

void EditorSession::applyCrop() {
    if (mode_ != Mode::cropping || busy_ || !crop_) return;
    Rect rect = crop_->normalizedCropRect();
    OutputFormat format = format_;
    applyEdit(
        "movlark-crop-",
        [rect, format](const GIFFile& base, const std::filesystem::path& to) {
            return GIFEditor::writeCropped(base, rect, format, 0, to);
        },
        [this](bool) { exitCropMode(); });
}

// ---- append, undo, redo ----

void EditorSession::appendAction() {
    if (!idle()) return;
    if (!ports_.canAppend || !ports_.beginAppend || !ports_.canAppend()) return;
    appending_ = true;
    if (view_) view_->hideWindow();
    std::weak_ptr<EditorSession> weak = weak_from_this();
    RecordingState::AppendSession request;
    request.format = format_;
    request.onSegmentReady = [weak, base = gif_, old = file_](const std::filesystem::path& segment) {
        auto self = weak.lock();
        if (!self || self->closed_) {
            PartFile::discard(segment);
            return;
        }
        self->finishAppend(segment, base, old);
    };
    request.onCancelled = [weak] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        self->appending_ = false;
        if (self->view_) self->view_->showWindow();
        if (self->ports_.services) self->ports_.services->activateApplication();
        self->changed();
    };
    changed();
    ports_.beginAppend(std::move(request));
}

void EditorSession::finishAppend(const std::filesystem::path& segment, GIFFile base,
                                 std::filesystem::path oldFile) {
    int64_t loopCount = ports_.appendLoopCount ? ports_.appendLoopCount() : 0;
    auto destination =
        oldFile.parent_path() / ("movlark-append-" + makeUUIDString() + oldFile.extension().string());
    busy_ = true;
    changed();
    std::weak_ptr<EditorSession> weak = weak_from_this();
    MainExecutor* main = ports_.main;
    OutputFormat format = format_;
    ports_.background([weak, main, segment, base = std::move(base), oldFile, destination, loopCount, format] {
        // The segment goes once joined or refused, whoever is still there to hear of it.
        auto segmentGuard = std::make_shared<PartFile::Guard>(segment);
        auto pending = std::make_shared<PartFile::Guard>(destination);
        std::optional<GIFFile> result;
        if (auto piece = decodeQuietly(segment)) {
            if (GIFEditor::writeAppending(piece->frames, base, format, loopCount, destination)) {
                result = decodeQuietly(destination);
            }
        }
        segmentGuard.reset();
        main->post([weak, oldFile, destination, pending, result = std::move(result)]() mutable {
            auto self = weak.lock();
            if (!self || self->closed_) return; // the guard deletes the joined file
            self->busy_ = false;
            self->appending_ = false;
            if (self->view_) self->view_->showWindow();
            if (self->ports_.services) self->ports_.services->activateApplication();
            if (result) {
                pending->release();
                self->replaceRecording(destination, std::move(*result), oldFile);
                // Show the joined recording the way every other edit does: playing.
                if (self->view_ && self->gif_.isAnimated()) self->view_->startPlayback();
            } else {
                PartFile::discard(destination);
                self->changed();
            }
        });
    });
}

void EditorSession::undoEdit() {
    if (!idle()) return;
    if (auto snapshot = history_.popUndo({file_, frameCount_})) adopt(std::move(*snapshot), true);
}

void EditorSession::redoEdit() {
    if (!idle()) return;
    if (auto snapshot = history_.popRedo({file_, frameCount_})) adopt(std::move(*snapshot), false);
}

void EditorSession::adopt(EditHistory::Snapshot snapshot, bool fromUndo) {
    busy_ = true;
    changed();
    std::weak_ptr<EditorSession> weak = weak_from_this();
    MainExecutor* main = ports_.main;
    ports_.background([weak, main, snapshot, fromUndo] {
        auto result = decodeQuietly(snapshot.url);
        main->post([weak, snapshot, fromUndo, result = std::move(result)]() mutable {
            auto self = weak.lock();
            if (!self || self->closed_) return; // the history's files were deleted on close
            self->busy_ = false;
            if (!result) {
                log::error("Movlark: failed to decode history snapshot for undo/redo");
                // The recording on screen is still the current one: put the stacks back as they were.
                if (fromUndo) {
                    self->history_.revertUndo(snapshot);
                } else {
                    self->history_.revertRedo(snapshot);
                }
                self->changed();
                return;
            }
            self->file_ = snapshot.url;
            self->gif_ = std::move(*result);
            self->frameCount_ = static_cast<int64_t>(self->gif_.frameCount());
            if (self->view_) {
                self->view_->installPlayer(self->gif_);
                if (self->gif_.isAnimated()) self->view_->startPlayback();
            }
            self->rebuildControls();
            self->changed();
        });
    });
}

// ---- export ----

// The file is read on the background queue: a long recording is large, and the window stays
// live meanwhile. Edits wait (busy) so the bytes are those of the recording on screen.
void EditorSession::copyAction() {
    if (closed_ || busy_) return;
    busy_ = true;
    changed();
    std::weak_ptr<EditorSession> weak = weak_from_this();
    MainExecutor* main = ports_.main;
    ports_.background([weak, main, file = file_] {
        auto bytes = readFileBytes(file);
        main->post([weak, bytes = std::move(bytes)]() mutable {
            auto self = weak.lock();
            if (!self || self->closed_) return;
            self->busy_ = false;
            self->finishCopy(std::move(bytes));
        });
    });
}

void EditorSession::finishCopy(std::optional<std::vector<uint8_t>> bytes) {
    if (!bytes) {
        if (view_) view_->closeWindow();
        return;
    }
    RecordingServices& services = *ports_.services;
    services.copyToClipboard(*bytes, format_, file_);
    const bool inLibrary = commitToLibrary();
    services.recordCompletion();
    if (inLibrary) {
        services.notifyCopiedToClipboard(frameCount_, format_);
    } else {
        // The clipboard's copy is no home for a recording (the next copy replaces it): the
        // recording stays for the next start that can write the library, and the notice says so.
        keptForNextStart_ = true;
        services.notifyError(libraryRefusedMessage(services.lastCommitFailure(), format_, true,
                                                   ports_.handedOver ? std::filesystem::path() : file_));
    }
    if (view_) view_->closeWindow();
}

void EditorSession::saveAction() {
    if (saving_ || busy_ || closed_) return;
    saving_ = true;
    // Edits wait for the copy: one changing the file under it would leave the dialog the old bytes.
    busy_ = true;
    changed();
    // The save hands over a copy, so the editor's file (perhaps the library's own) stays where it
    // is. The copy is made on the background queue; the dialog then asks on the main thread.
    auto copy = file_.parent_path() /
                (RecordingRecovery::kSaveCopyPrefix + makeUUIDString() + file_.extension().string());
    std::weak_ptr<EditorSession> weak = weak_from_this();
    MainExecutor* main = ports_.main;
    ports_.background([weak, main, source = file_, copy] {
        // Until the dialog has taken it, the copy is ours to delete on every way out.
        auto pending = std::make_shared<PartFile::Guard>(copy);
        bool copied = false;
        try {
            auto part = PartFile::pathBeside(copy);
            PartFile::Guard partGuard(part);
            PartFile::copyInto(source, part);
            PartFile::moveIntoPlace(part, copy);
            partGuard.release();
            copied = true;
        } catch (const std::exception& e) {
            log::error(std::string("Movlark: could not copy the recording to save it: ") + e.what());
        }
        main->post([weak, copy, pending, copied] {
            auto self = weak.lock();
            if (!self || self->closed_) return;
            self->busy_ = false;
            self->finishSave(copied ? std::optional<std::filesystem::path>(copy) : std::nullopt, *pending);
        });
    });
}

void EditorSession::finishSave(const std::optional<std::filesystem::path>& copy, PartFile::Guard& pending) {
    std::optional<std::filesystem::path> place;
    if (copy) place = ports_.services->saveFile(*copy, format_);
    saving_ = false;
    if (!place) {
        changed();
        return; // the guard deletes the copy
    }
    pending.release();
    RecordingServices& services = *ports_.services;
    // As the save of a stop flow: the user chose the place (or set the default folder), which is
    // what grants the entry its access.
    services.createLibraryEntry(*place, true);
    services.recordCompletion();
    services.notifySavedToFile(*place, frameCount_, format_);
    if (view_) view_->closeWindow();
}

void EditorSession::shareAction() {
    if (closed_) return;
    RecordingServices& services = *ports_.services;
    services.activateApplication();
    sharing_ = true;
    commitToLibrary();
    if (!view_) {
        log::info("Movlark: share picker not shown \u2014 preview window has no contentView");
        changed();
        return;
    }
    std::weak_ptr<EditorSession> weak = weak_from_this();
    shareAnchor_ = services.showSharePicker(file_, view_->shareAnchor(), [weak](bool chosen) {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        // A dismissed picker leaves the editor open, still sharing and committed.
        if (chosen && self->view_)
            self->view_->closeWindow();
        else
            self->changed();
    });
    services.recordCompletion();
    changed();
}

bool EditorSession::commitToLibrary() {
    // A recording the library already holds stays as it is: committing it again would fail, and
    // a failed commit's clean-up would then delete the library's own file.
    if (committed_) return true;
    // An edit's file carries the editor's working name; in the library it is a recording like any
    // other, named by the clock. A name that cannot be taken leaves the working one.
    if (file_ != openedFile_) {
        const std::filesystem::path named = file_.parent_path() / RecordingFileName::make(format_);
        std::error_code error;
        if (!std::filesystem::exists(named, error)) {
            std::filesystem::rename(file_, named, error);
            if (!error) file_ = named;
        }
    }
    std::optional<std::filesystem::path> kept = ports_.services->commitEphemeralCapture(file_);
    if (!kept) return false;
    file_ = *kept;
    committed_ = true;
    releaseKept();
    return true;
}

void EditorSession::releaseKept() {
    if (std::function<void()> release = std::exchange(ports_.handedOver, nullptr)) release();
}

void EditorSession::discardAction() {
    if (closed_) return;
    // The library's copy is the user's now; discarding the editor only closes it.
    if (!committed_) PartFile::discard(file_);
    if (view_) view_->closeWindow();
}

void EditorSession::keepAtQuit() {
    if (closed_ || committed_) return;
    if (commitToLibrary()) {
        ports_.services->notifyKeptAtQuit(format_);
    } else {
        keptForNextStart_ = true;
        log::error("Movlark: the recording in the preview could not be added to the library at quit; it "
                   "stays for the next start: " +
                   file_.string());
    }
}

void EditorSession::windowClosed() {
    if (closed_) return;
    closed_ = true;
    if (view_) view_->stopPlayback();
    auto files = history_.allURLs();
    // A recording the library could not take stays, as it was first written (the next start finds
    // it by its record) and as edited (the notice may name it), for the next start.
    if (keptForNextStart_) {
        std::erase(files, openedFile_);
        std::erase(files, file_);
    }
    if (!sharing_ && !committed_ && !keptForNextStart_) files.push_back(file_);
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::exists(file, error)) std::filesystem::remove(file, error);
    }
    shareAnchor_.reset();
    view_ = nullptr;
    if (!keptForNextStart_) releaseKept();
}

} // namespace movlark
