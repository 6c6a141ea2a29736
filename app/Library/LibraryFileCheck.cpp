#include "Library/LibraryFileCheck.hpp"

#include "Decoding/MovieReader.hpp"
#include "Decoding/VideoDecoderError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Foundation/FileBytes.hpp"
#include "Foundation/FileContents.hpp"
#include "Platform/AnimatedImageSource.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>

namespace movlark::LibraryFileCheck {

namespace {

// The image kind a signature names, for the message.
const char* imageKind(std::span<const uint8_t> head) {
    if (head[0] == 'G') return "GIF";
    if (head[0] == 0x89) return "PNG";
    if (head[0] == 'R') return "WebP";
    return "JPEG";
}

} // namespace

std::optional<std::string> whyUnreadable(const std::filesystem::path& file) {
    std::array<uint8_t, AnimatedImageSource::kSignatureBytes> head{};
    std::streamsize got = 0;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return "cannot be opened: " + std::string(std::strerror(errno));
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        got = in.gcount();
    }
    const std::span<const uint8_t> start(head.data(), static_cast<std::size_t>(got));

    // A file that starts as an image does is the image reader's alone: it is never handed on to
    // the movie reader.
    if (AnimatedImageSource::hasSignature(start)) {
        const std::string kind = imageKind(start);
        std::error_code sizeError;
        if (std::filesystem::file_size(file, sizeError) > kMaxFileBytes && !sizeError) return std::nullopt;
        const std::optional<FileContents> contents = AnimatedImageSource::readFile(file, kMaxFileBytes);
        if (!contents) return "not a readable " + kind + " image: it cannot be read";
        // Only the first picture is looked at, as a thumbnail does.
        const AnimatedImageSource::Options firstOnly = AnimatedImageSource::firstImageOnly();
        const std::unique_ptr<AnimatedImageSource> source = AnimatedImageSource::open(*contents, firstOnly);
        if (!source) return "not a readable " + kind + " image: its header does not parse";
        if (source->count() == 0) return "not a readable " + kind + " image: it holds no frame";
        // A file whose first picture does not decode shows an empty cell and opens to an error.
        // A canvas beyond the readers' memory says nothing of the content (as a file over their
        // size limit): such a file is not refused here.
        if (!AnimatedImageSource::canAllocateCanvas(source->canvasWidth(), source->canvasHeight(),
                                                    firstOnly.memoryBudgetBytes))
            return std::nullopt;
        if (!source->imageAt(0)) {
            CurrentTask::checkCancelled();
            return "not a readable " + kind + " image: its first picture does not decode: " + source->whyImageFails(0);
        }
        return std::nullopt;
    }
    try {
        const MovieReader reader(file);
        return std::nullopt;
    } catch (const CancellationError&) {
        throw;
    } catch (const VideoDecoderError& error) {
        // The movie reader refuses by the first bytes what starts as no movie does; nor did
        // they name an image.
        if (error.text().rfind("not a movie file", 0) == 0)
            return "not an image or a movie: it starts as no GIF, PNG, WebP, JPEG, MP4, MOV, Matroska, WebM or "
                   "AVI file does";
        return error.description();
    } catch (const std::exception& error) {
        return "Could not read " + file.filename().string() + ": " + error.what();
    }
}

} // namespace movlark::LibraryFileCheck
