/*
 * Keeps the frames of an unfinished encoding on disk and encodes them at a later start. keep()
 * links the frame file under a second name and writes a JSON record beside it; drop() removes
 * both. Later, finishPending() reads the records back, oldest first, counts a try in each before
 * encoding it, and hands over the resulting file together with its record's path. Records that
 * cannot be read, have no usable frame or have used up their tries are released. The state set by
 * keep() and drop() is guarded by lock_, while the work on pending records lives in the folder's
 * files.
 */
#include "Recording/RecordingRecovery.hpp"

#include "Encoding/DiskFrameStore.hpp"
#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/FrameIndexEntry.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONValue.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/Uuid.hpp"
#include "Platform/Log.hpp"
#include "Recording/FailureCause.hpp"
#include "Recording/RecordingFileName.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace movlark {

namespace {

// readKept() refuses a record with another version, and finishPending() then removes it, so
// raising this number discards recordings kept under the old one.
constexpr int kRecordVersion = 1;
// A record holds 24 bytes of numbers per frame in text: hours of frames fit far below this.
constexpr std::uintmax_t kMaximumRecordBytes = std::uintmax_t{256} << 20;

JSONValue recordFor(const DiskFrameStore& store, const FrameTimeline* timeline,
                    const RecordingRecovery::Settings& settings, const std::string& framesName,
                    int attempts) {
    // Offsets and lengths go into one flat array: frames of 500 and 300 bytes stored back to back
    // become 0, 500, 500, 300. readKept() reads it back in pairs.
    JSONValue::Array index;
    index.reserve(store.offsets().size() * 2);
    for (const FrameIndexEntry& entry : store.offsets()) {
        index.emplace_back(entry.offset);
        index.emplace_back(entry.length);
    }
    JSONValue::Object record{
        {"version", kRecordVersion},
        {"frames", framesName},
        {"format", std::string(rawValue(settings.format))},
        {"fps", settings.fps},
        {"loopCount", settings.loopCount},
        {"frameDiffing", settings.frameDiffing},
        {"attempts", attempts},
        {"index", JSONValue(std::move(index))},
    };
    if (!settings.output.empty()) record.emplace("output", settings.output);
    // Without a timeline neither key is written, and readKept() then leaves the timeline null, so
    // the encoder gives every frame 1/fps.
    if (timeline) {
        JSONValue::Array starts(timeline->starts().begin(), timeline->starts().end());
        record.emplace("starts", JSONValue(std::move(starts)));
        record.emplace("end", timeline->end());
    }
    return JSONValue(std::move(record));
}

// One kept recording as read back: refused (with the reason) when anything in it is not what
// keep() writes, since the folder's files are read by a later start.
struct Kept {
    std::filesystem::path frames;
    RecordingRecovery::Settings settings;
    std::vector<FrameIndexEntry> index;
    std::shared_ptr<const FrameTimeline> timeline;
    int attempts = 0;
    // The whole parsed record, held so that writeAttempts() can change one number and write
    // everything else back as it was.
    JSONValue raw;
};

Kept readKept(const std::filesystem::path& recordPath) {
    const std::string text = readRegularFileText(recordPath, kMaximumRecordBytes);
    Kept kept;
    kept.raw = JSONReader::parse(text);
    const JSONValue& record = kept.raw;
    auto number = [&record](std::string_view key) {
        const JSONValue* value = record.find(key);
        std::optional<int64_t> n = value ? value->intValue() : std::nullopt;
        // A missing key and a value that is no integer end the same way: the exception makes
        // finishPending() remove the recording.
        if (!n) throw std::runtime_error("no " + std::string(key));
        return *n;
    };
    if (number("version") != kRecordVersion) throw std::runtime_error("unknown version");
    const JSONValue* framesName = record.find("frames");
    const std::string* name = framesName ? framesName->stringPointer() : nullptr;
    // Only a frame file of our own naming beside the record: never a path elsewhere.
    if (!name || *name != recordPath.stem().string() + ".frames" || name->find('/') != std::string::npos)
        throw std::runtime_error("frame file name does not match the record");
    kept.frames = recordPath.parent_path() / *name;
    const JSONValue* format = record.find("format");
    const std::optional<OutputFormat> parsed =
        format && format->stringPointer() ? outputFormatFromRawValue(*format->stringPointer()) : std::nullopt;
    if (!parsed) throw std::runtime_error("unknown format");
    kept.settings.format = *parsed;
    const int64_t fps = number("fps");
    // Checked before the cast to int, since a large 64-bit number could otherwise wrap into a
    // plausible rate.
    if (fps < 1 || fps > 240) throw std::runtime_error("frame rate out of range");
    kept.settings.fps = static_cast<int>(fps);
    // Out-of-range values are pulled in, not refused: -1 becomes 0 and 70000 becomes 65535.
    kept.settings.loopCount = std::clamp<int64_t>(number("loopCount"), 0, 65535);
    const JSONValue* diffing = record.find("frameDiffing");
    kept.settings.frameDiffing = diffing && diffing->boolValue().value_or(false);
    // The upper bound keeps the value within int and leaves room for the one that finishPending()
    // adds.
    kept.attempts = static_cast<int>(std::clamp<int64_t>(number("attempts"), 0, 1000));
    // Only a file of the recording's own format beside the record, never a path elsewhere nor one
    // of our other files there (a part file, frames, a record).
    if (const JSONValue* output = record.find("output")) {
        const std::string* text = output->stringPointer();
        // A name with a directory part fails the filename comparison below: "sub/a.gif" has the
        // filename "a.gif". The extension test uses the format, which therefore has to be read
        // before this.
        const std::filesystem::path outputName =
            text ? std::filesystem::path(*text) : std::filesystem::path();
        if (!text || text->empty() || outputName.filename() != outputName || text->front() == '.' ||
            text->starts_with(RecordingRecovery::kFilePrefix) ||
            text->starts_with(DiskFrameWriter::kFilePrefix) ||
            outputName.extension() != "." + std::string(fileExtension(kept.settings.format)))
            throw std::runtime_error("output file name is not one of a recording");
        kept.settings.output = *text;
    }

    const JSONValue* index = record.find("index");
    const JSONValue::Array* entries = index ? index->arrayPointer() : nullptr;
    // An odd count would leave an offset without its length, and an empty index has nothing to
    // encode; keep() writes neither.
    if (!entries || entries->empty() || entries->size() % 2 != 0) throw std::runtime_error("no frame index");
    for (std::size_t i = 0; i < entries->size(); i += 2) {
        const std::optional<int64_t> offset = (*entries)[i].intValue();
        const std::optional<int64_t> length = (*entries)[i + 1].intValue();
        // Negative offsets are refused before the cast to unsigned, which would turn -1 into an
        // enormous position.
        if (!offset || !length || *offset < 0 || *length < 0) throw std::runtime_error("bad frame index");
        kept.index.push_back({static_cast<uint64_t>(*offset), *length});
    }
    if (const JSONValue* starts = record.find("starts")) {
        const JSONValue::Array* values = starts->arrayPointer();
        const JSONValue* end = record.find("end");
        const std::optional<double> endTime = end ? end->numberValue() : std::nullopt;
        // Each frame needs its own start time, and the last one needs the end to have a duration,
        // so a record with starts but no usable end is refused.
        if (!values || values->size() != kept.index.size() || !endTime || !std::isfinite(*endTime))
            throw std::runtime_error("bad frame times");
        std::vector<double> times;
        for (const JSONValue& value : *values) {
            const std::optional<double> t = value.numberValue();
            if (!t || !std::isfinite(*t)) throw std::runtime_error("bad frame times");
            times.push_back(*t);
        }
        kept.timeline = std::make_shared<const FrameTimeline>(std::move(times), *endTime);
    }
    return kept;
}

// Writes the number of tries into the record: this start's try is counted before the encoding
// begins, so a try that takes the program down is counted all the same.
void writeAttempts(const std::filesystem::path& recordPath, const Kept& kept, int attempts) {
    // Works on a copy, so kept.attempts and kept.raw stay as read; finishPending() relies on that
    // to restore the old count. The record must come from readKept(), which has already found its
    // keys in an object.
    JSONValue::Object record = *kept.raw.objectPointer();
    record["attempts"] = attempts;
    PartFile::replaceWith(recordPath, JSONWriter::write(JSONValue(std::move(record)), JSONLayout::compact),
                          mode_t{0600});
}

// Whether the encoding failed because the disk refused the write (full, over quota, read-only):
// no fault of the recording, which then waits for a start with room.
bool refusedByDisk(const std::exception& error) {
    return diskProblem(systemReason(error)).has_value();
}

// Encodes one kept recording into `folder`; the finished file, or none when no frame could be used.
std::optional<std::filesystem::path> encodeKept(const Kept& kept, const std::filesystem::path& folder,
                                                RecordingEncoders& encoders) {
    // The store deletes the name it reads when it goes: it reads a working name of its own (the
    // sweep's prefix, so a start cut short leaves nothing the sweep misses), and the kept name
    // stays until the file is safely made.
    const std::filesystem::path working = folder / (DiskFrameWriter::kFilePrefix + makeUUIDString());
    // A hard link gives the same bytes a second name without copying them, so removing the working
    // name leaves the kept frames in place.
    std::filesystem::create_hard_link(kept.frames, working);
    std::shared_ptr<DiskFrameStore> store;
    try {
        store = std::make_shared<DiskFrameStore>(working, kept.index);
    } catch (...) {
        // No store exists yet to delete the working name, so it is removed here before the error
        // goes on to finishPending().
        std::error_code ignored;
        std::filesystem::remove(working, ignored);
        throw;
    }
    RecordingEncoders::Request request;
    request.frameStore = store;
    request.timeline = kept.timeline;
    request.fps = kept.settings.fps;
    // Set to the capture's own rate, so no lower limit makes the encoder merge frames.
    request.maxFps = kept.settings.fps;
    request.loopCount = kept.settings.loopCount;
    request.frameDiffing = kept.settings.frameDiffing;
    request.format = kept.settings.format;
    // A name stored in the record is used again, which lets a later start find the finished file
    // and skip the encoding. Without one, the name carries the time of this encoding, not of the
    // recording.
    request.destination =
        folder /
        (kept.settings.output.empty() ? RecordingFileName::make(kept.settings.format) : kept.settings.output);
    const bool ok = isVideoFormat(kept.settings.format) ? encoders.encodeVideo(request)
                                                        : encoders.encodeAnimation(request);
    if (!ok) return std::nullopt;
    return request.destination;
}

} // namespace

bool RecordingRecovery::keep(const CollectedFrames& frames, const Settings& settings) {
    const auto* store = dynamic_cast<const DiskFrameStore*>(frames.store.get());
    // Only frames in a disk store have a file to link. An empty store is turned away too, because
    // readKept() would refuse its record.
    if (!store || store->count() == 0) return false;
    std::lock_guard guard(lock_);
    // Checked under the lock: after drop() nothing may be kept again, and a second keep() must not
    // replace the pair already on disk.
    if (dropped_ || record_) return false;
    const std::string name = std::string(kFilePrefix) + makeUUIDString();
    const std::filesystem::path framesPath = folder_ / (name + ".frames");
    const std::filesystem::path recordPath = folder_ / (name + ".json");
    try {
        // The frames are linked before the record is written. If the program ends in between, what
        // remains is a frame file without a record, which sweepLeftovers() removes once it is old
        // enough.
        std::filesystem::create_hard_link(store->fileURL(), framesPath);
        frames_ = framesPath;
        const JSONValue record = recordFor(*store, frames.timeline.get(), settings, name + ".frames", 0);
        PartFile::replaceWith(recordPath, JSONWriter::write(record, JSONLayout::compact), mode_t{0600});
        // Set only after the record is in place, so isKept() never reports a recording that has
        // frames but no record.
        record_ = recordPath;
        return true;
    } catch (const std::exception& e) {
        log::warning(std::string("Movlark: the frames being encoded are not kept for a later start: ") +
                     e.what());
        std::error_code ignored;
        std::filesystem::remove(framesPath, ignored);
        frames_.reset();
        return false;
    }
}

bool RecordingRecovery::isKept() {
    std::lock_guard guard(lock_);
    return record_.has_value();
}

void RecordingRecovery::release(const std::filesystem::path& record) noexcept {
    std::error_code ignored;
    // The frames go first. If only this step completes, the record is still there for a later
    // finishPending() to deal with.
    std::filesystem::remove(record.parent_path() / (record.stem().string() + ".frames"), ignored);
    std::filesystem::remove(record, ignored);
}

int RecordingRecovery::sweepLeftovers(const std::filesystem::path& folder,
                                      std::chrono::seconds olderThan) noexcept {
    // The age limit spares files that may still be in use. With a limit of one hour at 12:00, a
    // file changed at 11:30 stays and one changed at 10:59 goes.
    const auto cutoff = std::chrono::system_clock::now() - olderThan;
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        const bool part = name.starts_with('.') && name.ends_with(".part");
        // Kept frames go with their record: alone, no start can ever use them.
        std::error_code missing;
        // When the check for the record itself fails, missing is set and the frames are not
        // counted as alone, so doubt leaves them in place.
        const bool loneFrames =
            name.starts_with(kFilePrefix) && path.extension() == ".frames" &&
            !std::filesystem::exists(folder / (path.stem().string() + ".json"), missing) && !missing;
        // The editor's copy for a save dialog, which only the process that made it can use.
        const bool saveCopy = name.starts_with(kSaveCopyPrefix);
        if (!part && !loneFrames && !saveCopy) continue;
        struct stat info {};
        // lstat looks at the entry itself, so symbolic links, directories and files of other users
        // are passed over.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (changed > cutoff) continue;
        std::error_code ignored;
        if (std::filesystem::remove(path, ignored)) ++removed;
    }
    if (removed > 0)
        log::info("Movlark: removed " + std::to_string(removed) +
                  " files left by an interrupted write from " + folder.string());
    return removed;
}

void RecordingRecovery::drop() noexcept {
    std::lock_guard guard(lock_);
    // Stays set for the life of the object, so a keep() that was waiting for the lock returns
    // false instead of keeping the recording after all.
    dropped_ = true;
    std::error_code ignored;
    // Removed before the frames: once the record is gone, no later start will encode this
    // recording, even if the frames remain for the sweep.
    if (record_) std::filesystem::remove(*record_, ignored);
    if (frames_) std::filesystem::remove(*frames_, ignored);
    record_.reset();
    frames_.reset();
}

// Returns how many recordings were handed to finished, whether encoded now or found complete.
// Their records are not removed here; the path goes along with the result.
int RecordingRecovery::finishPending(const std::filesystem::path& folder, RecordingEncoders& encoders,
                                     const std::function<bool(const std::string& name)>& movedOn,
                                     const std::function<void(const Finished&)>& finished,
                                     std::stop_token stop) {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> records;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.starts_with(kFilePrefix) || path.extension() != ".json") continue;
        // Our own regular files only: never through a link.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // If the time cannot be read, the minimum value is returned and the record sorts first.
        // The increment that follows sets error anew, so this failure does not end the listing.
        records.emplace_back(it->last_write_time(error), path);
    }
    // Pairs compare by time and then by path, which puts the oldest recording first and settles
    // equal times.
    std::sort(records.begin(), records.end());

    // Makes stop the token of the current task, through which the blocking encoder calls are
    // cancelled.
    CurrentTask::Scope scope(stop);
    int count = 0;
    for (const auto& [when, recordPath] : records) {
        if (stop.stop_requested()) break;
        Kept kept;
        try {
            kept = readKept(recordPath);
        } catch (const std::exception& e) {
            log::error("Movlark: a recording kept at quit cannot be read (" + recordPath.filename().string() +
                       "): " + e.what());
            release(recordPath);
            continue;
        }
        // Finished by an earlier run that ended before the library took the file: handed over
        // as it is, never encoded a second time.
        const std::string& output = kept.settings.output;
        if (!output.empty()) {
            std::error_code error;
            // movedOn is asked only when the file is not in the folder, and it may be empty.
            if (std::filesystem::is_regular_file(folder / output, error) || (movedOn && movedOn(output))) {
                ++count;
                finished({folder / output, kept.settings.format, recordPath, false});
                continue;
            }
        }
        // Comes after the check for a finished file, so a recording that is already encoded is
        // handed over however many tries it took.
        if (kept.attempts >= kMaximumAttempts) {
            log::error("Movlark: a recording kept at quit failed to encode " + std::to_string(kept.attempts) +
                       " times; removed (" + recordPath.filename().string() + ")");
            release(recordPath);
            continue;
        }
        bool counted = false;
        try {
            // A failure to write the count also ends this try before any encoding; counted then
            // stays false and there is nothing to take back.
            writeAttempts(recordPath, kept, kept.attempts + 1);
            counted = true;
            std::optional<std::filesystem::path> file = encodeKept(kept, folder, encoders);
            if (!file) {
                log::error("Movlark: a recording kept at quit had no frame to encode; removed");
                release(recordPath);
                continue;
            }
            log::info("Movlark: finished a recording kept at quit (" + std::to_string(kept.index.size()) +
                      " frames)");
            ++count;
            finished({*file, kept.settings.format, recordPath, true});
        } catch (const CancellationError&) {
            break; // kept for the next start
        } catch (const std::exception& e) {
            if (refusedByDisk(e)) {
                log::error(
                    "Movlark: a recording kept at quit could not be encoded; it stays for a start with "
                    "room on the disk: " +
                    std::string(e.what()));
                // Not the recording's fault: its try is taken back (should the disk refuse that
                // too, it counts).
                if (counted) {
                    try {
                        // Writes the number read at the start: a record read with 1 was raised to
                        // 2 and returns to 1.
                        writeAttempts(recordPath, kept, kept.attempts);
                    } catch (const std::exception&) {
                    }
                }
                continue;
            }
            log::error("Movlark: a recording kept at quit could not be encoded: " + std::string(e.what()));
            // kept.attempts is still the count from before this try, hence the added one. With a
            // limit of 3, a record read with 2 is released here, not left for another start to
            // remove.
            if (kept.attempts + 1 >= kMaximumAttempts) release(recordPath);
        }
    }
    return count;
}

} // namespace movlark
