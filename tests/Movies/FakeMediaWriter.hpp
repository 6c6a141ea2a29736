/*
 * Plays the part of a media writer in tests: a script decides when it refuses, fails or reports
 * not being ready, and a log records what it was given. The video input and the audio inputs each
 * keep a reference to the writer, so a refused append on one of them goes through refuse() and can
 * fail the writer as a whole. The log is shared, so a test holding its own pointer can still read
 * it once the writer is gone. The order of calls is not checked.
 */
#pragma once

#include "Encoding/MediaWriter.hpp"

#include <fstream>
#include <memory>
#include <vector>

namespace movlark::test {

// A scripted writer that records what the encoder hands it. It creates its file when made
// ("partial") and rewrites it on a completed finish ("complete"), so tests can see which file
// survives.
struct FakeWriterScript {
    // Appends before the refusal is reported (counting video and audio separately); -1 never.
    int refuseVideoAfter = -1;
    // Held against each audio input's own count, not a total: with 2 and two inputs, each takes
    // two buffers and refuses its third.
    int refuseAudioAfter = -1;
    bool failOnRefusal = false;    // the refusal puts the writer into the failed state
    // Also affects failOnStart, which goes through refuse() too; a failed finishStatus sets an
    // error regardless.
    bool failWithoutError = false; // ... holding no error object
    bool refuseStart = false;
    bool failOnStart = false;
    bool videoNeverReady = false;
    int maxAudioInputs = 8;
    MediaWriter::Status finishStatus = MediaWriter::Status::completed;
};

struct FakeWriterLog {
    std::filesystem::path file;
    VideoWriterSettings settings;
    std::vector<int64_t> videoTimes; // 1/600 s of each accepted picture
    std::vector<Image> videoImages;
    // Shares its index with audioFinished: addAudioInput() grows both together.
    std::vector<std::vector<int64_t>> audioTimes; // per input: sample-rate units of each accepted buffer
    std::vector<bool> audioFinished;
    bool videoFinished = false;
    MediaTime sessionStart;
    MediaTime sessionEnd;
    bool cancelled = false;
    bool finished = false;
};

class FakeMediaWriter final : public MediaWriter {
public:
    FakeMediaWriter(const std::filesystem::path& file, const VideoWriterSettings& settings,
                    FakeWriterScript script, std::shared_ptr<FakeWriterLog> log)
        : script_(script), log_(std::move(log)), video_(*this) {
        log_->file = file;
        log_->settings = settings;
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the constructor returns.
        std::ofstream(file) << "partial";
    }

    VideoWriterInput& videoInput() override { return video_; }
    bool canAddAudioInput() const override {
        return static_cast<int>(audio_.size()) < script_.maxAudioInputs;
    }
    AudioWriterInput& addAudioInput() override {
        // The size before the push becomes the input's index (0 for the first). Holding inputs by
        // pointer keeps returned references good when the vector grows.
        audio_.push_back(std::make_unique<Audio>(*this, audio_.size()));
        log_->audioTimes.emplace_back();
        log_->audioFinished.push_back(false);
        return *audio_.back();
    }
    bool startWriting() override {
        if (script_.failOnStart) return refuse(true);
        if (script_.refuseStart) return false;
        status_ = Status::writing;
        return true;
    }
    void startSession(MediaTime time) override { log_->sessionStart = time; }
    void endSession(MediaTime time) override { log_->sessionEnd = time; }
    void finishWriting() override {
        log_->finished = true;
        status_ = script_.finishStatus;
        // Opening truncates, so "complete" replaces "partial"; with another status the file keeps
        // its old content.
        if (status_ == Status::completed) std::ofstream(log_->file) << "complete";
        if (status_ == Status::failed) error_ = Error{"FakeDomain", -12, "The disk is full."};
    }
    void cancelWriting() override {
        log_->cancelled = true;
        status_ = Status::cancelled;
    }
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

private:
    struct Video final : VideoWriterInput {
        explicit Video(FakeMediaWriter& writer) : writer(writer) {}
        bool isReadyForMoreMediaData() const override { return !writer.script_.videoNeverReady; }
        void markAsFinished() override { writer.log_->videoFinished = true; }
        bool append(const Image& image, MediaTime time) override {
            // With 2, pictures one and two pass and the third is refused. A refusal does not raise
            // the count, so later ones are refused too.
            if (writer.script_.refuseVideoAfter >= 0 && accepted >= writer.script_.refuseVideoAfter)
                return writer.refuse(writer.script_.failOnRefusal);
            ++accepted;
            writer.log_->videoTimes.push_back(time.convertScale(600).value());
            writer.log_->videoImages.push_back(image);
            return true;
        }
        FakeMediaWriter& writer;
        int accepted = 0;
    };
    struct Audio final : AudioWriterInput {
        Audio(FakeMediaWriter& writer, std::size_t index) : writer(writer), index(index) {}
        bool isReadyForMoreMediaData() const override { return true; }
        void markAsFinished() override { writer.log_->audioFinished[index] = true; }
        bool append(const AudioSampleBuffer& buffer) override {
            if (writer.script_.refuseAudioAfter >= 0 && accepted >= writer.script_.refuseAudioAfter)
                return writer.refuse(writer.script_.failOnRefusal);
            ++accepted;
            // Taken in the time's own timescale, without the conversion video times get.
            writer.log_->audioTimes[index].push_back(buffer.presentationTime().value());
            return true;
        }
        FakeMediaWriter& writer;
        std::size_t index;
        int accepted = 0;
    };

    // Returns false in either case so callers can return it directly; without `fail` the status
    // stays as it was.
    bool refuse(bool fail) {
        if (fail) {
            status_ = Status::failed;
            if (!script_.failWithoutError)
                error_ = Error{"FakeDomain", -11800, "The operation could not be completed."};
        }
        return false;
    }

    FakeWriterScript script_;
    std::shared_ptr<FakeWriterLog> log_;
    Video video_;
    std::vector<std::unique_ptr<Audio>> audio_;
    Status status_ = Status::unknown;
    std::optional<Error> error_;
};

} // namespace movlark::test
