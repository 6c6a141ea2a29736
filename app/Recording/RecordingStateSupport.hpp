#pragma once

// What the files of RecordingState share and nothing else includes: the helpers of its flows and
// the definitions of its private worker, encoding and recorder types.
#include "Encoding/OutputFormat.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "Recording/RecordingState.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace movlark {

namespace RecordingStateSupport {
bool analyticsOn();
bool storedBoolean(const char* key);
std::string frameCountText(int64_t count);
// The number of images (or, for a movie, pictures) a written file of `format` declares, read
// from its structure (no pixel is decoded); none when it cannot be read.
std::optional<int64_t> framesInFile(const std::filesystem::path& file, OutputFormat format);
std::string describe(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);
void removeQuietly(const std::filesystem::path& file);
} // namespace RecordingStateSupport

// A worker thread of the controller. Its result reaches the main thread through the executor,
// where the controller joins it.
class RecordingState::Worker {
public:
    std::jthread thread;
};

struct RecordingState::EncodingTask {
    std::stop_source stop;
    // The captured frames, kept for a later start until this encoding has ended in the program.
    std::shared_ptr<RecordingRecovery> recovery;
};

// The recorder of one capture and whether its start has ended: the recorder's stop waits for a
// start that is under way, so a stop during the start ends the capture the start opened.
struct RecordingState::RecorderSlot {
    std::shared_ptr<CaptureRecorder> recorder;
    std::mutex mutex;
    std::condition_variable changed;
    bool starting = false;

    void beginStart() {
        std::lock_guard lock(mutex);
        starting = true;
    }
    void endStart() {
        {
            std::lock_guard lock(mutex);
            starting = false;
        }
        changed.notify_all();
    }
    void waitForStart() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !starting; });
    }
};

} // namespace movlark
