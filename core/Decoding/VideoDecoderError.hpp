#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace movlark {

// Why a movie could not be read (or remuxed). Both texts name the file by its last path component.
class VideoDecoderError : public std::runtime_error {
public:
    enum class Kind {
        noVideoTrack, // no video track, or one from which no picture could be decoded
        readFailed,   // the reader could not open, start or finish reading; `text()` says why
    };

    static VideoDecoderError noVideoTrack(const std::filesystem::path& url);
    static VideoDecoderError readFailed(const std::filesystem::path& url, std::string text);

    Kind kind() const { return kind_; }
    const std::filesystem::path& url() const { return url_; }
    const std::string& text() const { return text_; }
    std::string description() const { return what(); }

private:
    VideoDecoderError(Kind kind, std::filesystem::path url, std::string text, const std::string& description)
        : std::runtime_error(description), kind_(kind), url_(std::move(url)), text_(std::move(text)) {}

    Kind kind_;
    std::filesystem::path url_;
    std::string text_;
};

} // namespace movlark
