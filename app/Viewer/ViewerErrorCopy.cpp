/*
 * Turns a failure into the title and guidance of an alert, with texts looked up by key and the
 * English wording passed alongside. forError() throws the exception again so that its type picks
 * the branch: decoder errors get a text by kind, other standard exceptions show their own message,
 * and the rest share a generic text. A missing video player arrives as no exception, so it has a
 * function of its own.
 */
#include "Viewer/ViewerErrorCopy.hpp"

#include "Shell/Localizer.hpp"
#include "Decoding/GIFDecoder.hpp"

namespace movlark {

ViewerErrorCopy ViewerErrorCopy::forError(std::exception_ptr error) {
    using Kind = GIFDecoder::DecodingError::Kind;
    try {
        // An exception_ptr does not give access to what it holds, so rethrowing is how the
        // handlers below get to see the type. The pointer must not be null.
        std::rethrow_exception(error);
    } catch (const GIFDecoder::DecodingError& e) {
        switch (e.kind()) {
        case Kind::fileNotFound:
            return {Localizer::text("viewer.error.notFound.title", "File Not Found"),
                    Localizer::text("viewer.error.notFound.message",
                                    "This GIF may have been moved or deleted. Try reopening it from its "
                                    "current location.")};
        case Kind::tooManyFrames:
            return {Localizer::text("viewer.error.tooLarge.title", "GIF Too Large"),
                    Localizer::text("viewer.error.tooLarge.message",
                                    "This GIF has more frames than Movlark can open. Try a shorter recording "
                                    "or a lower frame rate.")};
        case Kind::noFrames:
            return {Localizer::text("viewer.error.empty.title", "Empty GIF"),
                    Localizer::text("viewer.error.empty.message",
                                    "This file has no frames to display. It may have been saved incompletely.")};
        case Kind::invalidData:
            return {Localizer::text("viewer.error.invalid.title", "Cannot Open GIF"),
                    Localizer::text("viewer.error.invalid.message",
                                    "This file appears to be corrupted or isn't an image Movlark can read. Try "
                                    "re-exporting or downloading it again.")};
        }
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one has to stay below the decoder's. The
        // message of what() is shown as it is, without a lookup.
        return {Localizer::text("viewer.error.title", "Cannot Open GIF"), e.what()};
    } catch (...) {
    }
    // Reached for a thrown object that is no std::exception, and for a decoder error whose kind
    // matches no case above.
    return {Localizer::text("viewer.error.title", "Cannot Open GIF"), "Unknown error"};
}

ViewerErrorCopy ViewerErrorCopy::forMissingPlayer() {
    return {Localizer::text("viewer.error.noPlayer.title", "Cannot Play Movie"),
            Localizer::text("viewer.error.noPlayer.message",
                            "Movies play in the desktop's video player, and none could be started "
                            "(xdg-open is missing). Install xdg-utils and a video player, or open the "
                            "file from the file manager.")};
}

} // namespace movlark
