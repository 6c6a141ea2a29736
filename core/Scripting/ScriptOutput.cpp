// ScriptEngine output: the rendered frames encoded into the output file (or a preview), with the
// recorded sound re-timed to the edited picture for MP4.
#include "Scripting/ScriptEngine.hpp"

#include "Audio/AudioMixer.hpp"
#include "Audio/AudioTimeWarp.hpp"
#include "Audio/AudioTrackAssembler.hpp"
#include "Encoding/OutputFormatForFile.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/Log.hpp"
#include "Platform/ScriptText.hpp"
#include "Platform/TempFolder.hpp"
#include "Foundation/PartFile.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptContext.hpp"
#include "Scripting/ScriptInstruction.hpp"
#include "Scripting/ScriptValue.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace movlark {

namespace {

// How many numbered names a preview tries within one second before it gives up.
constexpr int previewNameAttempts = 1000;
const std::string kPreviewPrefix = "movlark-preview-";
// How long a preview is left for its viewer before a later preview render removes it.
constexpr std::chrono::hours previewLifetime{1};

// Owner read and write only, on the file itself (never through a link).
void makePrivate(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make " + path + " private");
}

} // namespace

std::optional<std::string> ScriptEngine::formatMismatch(const std::string& formatText,
                                                        const std::string& outputPath) {
    return outputFormatMismatch(formatText, outputPath);
}

std::optional<std::string> ScriptEngine::unsupportedOutput(const std::string& outputPath) {
    return unsupportedOutputName(outputPath);
}

void ScriptEngine::OutputSettingsCheck::see(const ScriptInstruction& instruction, std::int64_t line) {
    auto* set = instruction.as<ScriptInstruction::Set>();
    if (!set || (set->key != "format" && set->key != "output")) return;
    std::optional<std::string> literal;
    if (auto* text = set->value.as<ScriptValue::String>()) literal = text->text;
    if (auto* number = set->value.as<ScriptValue::Number>()) literal = scripttext::formatNumber(number->value);
    // An interpolated value is known only when the script runs (which checks it then).
    if (literal && literal->find('$') != std::string::npos) literal.reset();
    (set->key == "format" ? format : output) = literal;
    if (set->key == "output" && output)
        if (std::optional<std::string> unsupported = unsupportedOutput(*output))
            throw ScriptError::runtimeError(line, *unsupported);
    if (format && output)
        if (std::optional<std::string> mismatch = formatMismatch(*format, *output))
            throw ScriptError::runtimeError(line, *mismatch);
}

void ScriptEngine::checkOutputWritable(const std::string& path, std::int64_t line) {
    if (std::optional<std::string> why = PartFile::whyUnwritable(path))
        throw ScriptError::runtimeError(line, "The output '" + path + "' cannot be written: " + *why);
}

void ScriptEngine::checkOutputBeforeRecording(std::int64_t line) const {
    if (previewMode || shellRunMayMakeOutputFolder()) return;
    checkOutputWritable(outputPath(outputFormat()), line);
}

void ScriptEngine::checkOutputSetting(const std::string& key, const std::string& value, std::int64_t line) const {
    if (previewMode || (key != "format" && key != "output")) return;
    if (key == "output") {
        if (std::optional<std::string> unsupported = unsupportedOutput(value))
            throw ScriptError::runtimeError(line, *unsupported);
        if (!shellRunMayMakeOutputFolder()) checkOutputWritable(value, line);
    }
    // The context's default output stands for "output." and the format's extension.
    std::optional<std::string> format, output;
    if (auto stored = context_.settings.find("format"); stored != context_.settings.end()) format = stored->second;
    if (auto stored = context_.settings.find("output");
        stored != context_.settings.end() && stored->second != ScriptContext::kDefaultOutput)
        output = stored->second;
    (key == "format" ? format : output) = value;
    if (format && output)
        if (std::optional<std::string> mismatch = formatMismatch(*format, *output))
            throw ScriptError::runtimeError(line, *mismatch);
}

OutputFormat ScriptEngine::outputFormat() const {
    auto stored = context_.settings.find("format");
    if (stored != context_.settings.end())
        if (std::optional<OutputFormat> format = outputFormatFromRawValue(stored->second)) return *format;
    // Without a format of its own the script gets what its output's name says (GIF for any
    // other name), so `set output "demo.mp4"` alone makes an MP4.
    auto output = context_.settings.find("output");
    return output != context_.settings.end() ? outputFormatForFile(output->second) : OutputFormat::gif;
}

std::string ScriptEngine::outputPath(OutputFormat format) const {
    auto stored = context_.settings.find("output");
    if (stored == context_.settings.end() || stored->second == ScriptContext::kDefaultOutput)
        return "output." + std::string(fileExtension(format));
    return stored->second;
}

std::string ScriptEngine::claimPreviewPath(OutputFormat format) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::filesystem::path folder = TempFolder::privateFolder();
    // Each preview stays for the viewer it was handed to; the ones of earlier runs go once that
    // viewer has long had them.
    TempFolder::removeStaleFiles(folder, kPreviewPrefix, std::chrono::system_clock::now() - previewLifetime);
    const std::string stem = kPreviewPrefix + std::to_string(seconds);
    const std::string extension = "." + std::string(fileExtension(format));
    for (int attempt = 1; attempt <= previewNameAttempts; ++attempt) {
        const std::string name = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + extension;
        const std::filesystem::path path = folder / name;
        try {
            TempFolder::createExclusive(path); // closed again at once: the claim is the file itself
            return path.string();
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists),
                            "no free preview name in " + folder.string());
}

std::optional<std::function<void(RenderPhase, std::int64_t, std::int64_t)>>
ScriptEngine::makeProgressCounter() const {
    if (quiet_ || !output_.isTerminal()) return std::nullopt;
    return [this](RenderPhase phase, std::int64_t done, std::int64_t total) {
        output_.partial(std::string("\r  ") + (phase == RenderPhase::palette ? "Palette" : "Encoding") +
                        ": " + std::to_string(done) + "/" + std::to_string(total));
        if (phase == RenderPhase::palette && done == total) output_.line("");
    };
}

std::vector<AudioTrack> ScriptEngine::buildAudioTracks(const StitchedRender& render) {
    const bool heard = std::any_of(audioSegments.begin(), audioSegments.end(),
                                   [](const CapturedAudio& audio) { return !audio.isEmpty(); });
    const bool asked = std::any_of(audioSegments.begin(), audioSegments.end(),
                                   [](const CapturedAudio& audio) { return audio.soundRequested; });
    // Sound was asked for but none arrived (the run failed before the sound server delivered,
    // or it stayed silent): the movie still gets its sound track, silent for the picture's length.
    if (!heard) return asked ? std::vector<AudioTrack>{spanningPicture({}, render)} : std::vector<AudioTrack>{};
    std::vector<CapturedAudio> retimed;
    std::vector<std::optional<MediaTime>> origins;
    retimed.reserve(audioSegments.size());
    for (std::size_t i = 0; i < audioSegments.size(); ++i) {
        CapturedAudio audio = audioSegments[i];
        // Every buffer goes where the frame captured at the same instant shows: the picture's
        // first moment is the epoch. (A device that was idle hands over its first buffers late,
        // so the earliest buffer is no stand-in for it.) Without a picture clock the earliest
        // buffer is all there is.
        const std::optional<MediaTime> epoch =
            audio.frameOrigin ? audio.frameOrigin
                              : AudioTimeWarp::earliestPTS(audio.systemSamples, audio.micSamples);
        const TimeMap* map = i < render.segmentTimeMaps.size() ? &render.segmentTimeMaps[i] : nullptr;
        if (epoch && map && !map->breakpoints().empty()) {
            audio.systemSamples = AudioTimeWarp::warp(audio.systemSamples, *map, *epoch);
            audio.micSamples = AudioTimeWarp::warp(audio.micSamples, *map, *epoch);
            origins.push_back(audio.frameOrigin ? std::optional<MediaTime>(MediaTime::zero()) : std::nullopt);
        } else {
            origins.push_back(audio.frameOrigin);
        }
        retimed.push_back(std::move(audio));
    }
    // Each segment's sound starts where the stitched picture starts showing it (a crossfade
    // brings it in), so joins cost no drift.
    std::vector<AudioTrack> assembled =
        AudioTrackAssembler::assembleAtStarts(retimed, render.segmentStarts, render.introOffset, origins);
    std::vector<AudioTrack> tracks = AudioMixer::mixedTracks(assembled);
    if (assembled.size() == 2 && tracks.size() == 2)
        print("note: could not mix system + mic into one track; writing two separate audio tracks (some "
              "players surface only the first).");
    for (AudioTrack& track : tracks)
        track = spanningPicture(track, render);
    return tracks;
}

AudioTrack ScriptEngine::spanningPicture(const AudioTrack& track, const StitchedRender& render) {
    // The sound lasts as long as the picture: silence where nothing was heard at the end (a
    // device that delivered late or stopped early), nothing past the last frame.
    double pictureSeconds = 0;
    for (std::size_t i = 0; i < render.frames.size(); ++i)
        pictureSeconds += render.frames.delay(i) > 0 ? render.frames.delay(i) : 1.0 / std::max(render.fps, 1);
    return AudioTrackAssembler::spanning(track, MediaTime::fromSeconds(pictureSeconds, 48000));
}

void ScriptEngine::encodeRender(const StitchedRender& render, OutputFormat format, const std::string& path) {
    const auto counter = makeProgressCounter();
    if (format == OutputFormat::mp4) {
        VideoEncoder::Progress progress;
        if (counter)
            progress = [&counter](int done, int total) { (*counter)(RenderPhase::encode, done, total); };
        const std::vector<AudioTrack> tracks = buildAudioTracks(render);
        const bool written = VideoEncoder::encode(render.frames, render.fps, tracks, path, progress);
        if (counter) output_.line("");
        if (!written) throw ScriptError::encodingFailed();
        return;
    }
    GIFEncoder::PhaseProgress progress;
    if (counter) progress = *counter;
    // WebP and APNG take every frame whole; palettes and frame diffing are GIF's.
    const bool frameDiffing = format == OutputFormat::gif && render.frameDiffing;
    try {
        SequenceEncoder::encode(render.frames, format, path, render.loopCount, render.paletteStrategy,
                                frameDiffing, render.fps, progress);
    } catch (const SequenceEncoder::EncodingFailure&) {
        throw ScriptError::encodingFailed();
    }
    if (counter) output_.line("");
}

std::string ScriptEngine::writeOutput() {
    const OutputFormat format = outputFormat();
    std::string path;
    if (!previewMode) {
        path = outputPath(format);
        if (std::optional<std::string> unsupported = unsupportedOutput(path))
            throw ScriptError::runtimeError(0, *unsupported);
        auto stored = context_.settings.find("format");
        if (stored != context_.settings.end())
            if (std::optional<std::string> mismatch = formatMismatch(stored->second, path))
                throw ScriptError::runtimeError(0, *mismatch);
    }
    StitchedRender render = buildStitchedFrames();
    // The preview's name is claimed (an empty private file) before the encode, so no other
    // process can plant a file or link under it; the encoder then replaces it.
    if (previewMode) path = claimPreviewPath(format);
    print("Encoding " + std::to_string(render.frames.size()) + " frames...");
    try {
        encodeRender(render, format, path);
        // The encoder's part file took the claimed name with the usual mode; a preview stays private.
        if (previewMode) makePrivate(path);
    } catch (...) {
        std::error_code ignored;
        if (previewMode) std::filesystem::remove(path, ignored);
        throw;
    }

    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    char megabytes[64];
    std::snprintf(megabytes, sizeof megabytes, "%.1f",
                  sizeError ? 0.0 : static_cast<double>(size) / 1048576.0);
    print("Saved " + path + " (" + megabytes + " MB)");

    if (previewMode) {
        try {
            if (!platform_.openPreview) throw std::runtime_error("no viewer in this context");
            platform_.openPreview(path);
        } catch (const std::exception& error) {
            log::error("MovlarkCore: ScriptEngine: failed to open preview for " + path + ": " + error.what());
        }
    }
    return path;
}

} // namespace movlark
