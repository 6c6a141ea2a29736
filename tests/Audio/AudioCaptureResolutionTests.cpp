/*
 * Exercises the narrowing of a requested audio source by output format and microphone permission,
 * and the listing of captured buffers as tracks. The permission cases install a provider in
 * MicRecorder, call resolveForCapture, and compare the source and note that come back. That
 * provider is static state shared with other tests, so each case here that replaces it puts the
 * previous one back.
 */
#include "Audio/AudioCaptureResolution.hpp"
#include "Audio/CapturedAudio.hpp"
#include "Audio/MicRecorder.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Installs a microphone permission for one test and counts the prompts.
class PermissionScope {
public:
    // The prompt callback holds `this`, so the scope must stay alive and in place while its
    // provider is installed. The destructor swaps the earlier provider back in, which is why
    // nested scopes have to end in reverse order.
    explicit PermissionScope(MicAuthorizationStatus status, bool grantWhenAsked = true) {
        previous_ = MicRecorder::setPermissionProvider({[status] { return status; },
                                                        [this, grantWhenAsked] {
                                                            ++prompts;
                                                            return grantWhenAsked;
                                                        }});
    }
    ~PermissionScope() { MicRecorder::setPermissionProvider(previous_); }
    int prompts = 0;

private:
    MicRecorder::PermissionProvider previous_;
};

TEST(AudioCaptureResolution, ResolvesRequestsByFormatAndPermission) {
    using S = AudioSource;
    using N = AudioSourceDowngradeNote;
    using M = MicAuthorizationStatus;
    struct Row {
        std::optional<S> requested;
        OutputFormat format;
        M permission;
        AudioCaptureResolution expected;
    };
    // The format is decided before the permission: a microphone request for WebP with access
    // denied gets the non-video note, not the denial. For MP4 with access denied, `both` falls
    // back to system audio while `mic` has nothing left to record.
    const Row rows[] = {
        {std::nullopt, OutputFormat::gif, M::denied, {}},
        {std::nullopt, OutputFormat::mp4, M::denied, {}},
        {std::nullopt, OutputFormat::webp, M::authorized, {}},
        {S::both, OutputFormat::gif, M::authorized, {std::nullopt, N::ignoredNonVideo("GIF")}},
        {S::mic, OutputFormat::webp, M::denied, {std::nullopt, N::ignoredNonVideo("WebP")}},
        {S::system, OutputFormat::apng, M::authorized, {std::nullopt, N::ignoredNonVideo("APNG")}},
        {S::system, OutputFormat::mp4, M::denied, {S::system, std::nullopt}},
        {S::system, OutputFormat::mp4, M::authorized, {S::system, std::nullopt}},
        {S::mic, OutputFormat::mp4, M::authorized, {S::mic, std::nullopt}},
        {S::both, OutputFormat::mp4, M::authorized, {S::both, std::nullopt}},
        {S::both, OutputFormat::mp4, M::denied, {S::system, N::micDeniedSystemOnly()}},
        {S::both, OutputFormat::mp4, M::restricted, {S::system, N::micDeniedSystemOnly()}},
        {S::mic, OutputFormat::mp4, M::denied, {std::nullopt, N::micDeniedNoAudio()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.requested ? rawValue(*row.requested) : "none") + " for " +
                     std::string(rawValue(row.format)));
        // A new scope for every row, so the prompt count starts at zero each time.
        PermissionScope permission(row.permission);
        EXPECT_EQ(resolveForCapture(row.requested, row.format), row.expected);
        // No row uses notDetermined: once the user has decided, resolving must not ask again.
        EXPECT_EQ(permission.prompts, 0);
    }
}

TEST(AudioCaptureResolution, AsksOnlyWhenThePermissionIsUndecidedAndNeeded) {
    {
        PermissionScope permission(MicAuthorizationStatus::notDetermined, false);
        // System audio needs no microphone, so even an undecided permission is left alone. The
        // count of 1 further down therefore comes from the `mic` request alone.
        EXPECT_EQ(resolveForCapture(AudioSource::system, OutputFormat::mp4).source, AudioSource::system);
        EXPECT_EQ(permission.prompts, 0);
        auto result = resolveForCapture(AudioSource::mic, OutputFormat::mp4);
        EXPECT_EQ(result.note, AudioSourceDowngradeNote::micDeniedNoAudio());
        EXPECT_EQ(permission.prompts, 1);
    }
    PermissionScope granted(MicAuthorizationStatus::notDetermined, true);
    EXPECT_EQ(resolveForCapture(AudioSource::both, OutputFormat::mp4).source, AudioSource::both);
    EXPECT_EQ(granted.prompts, 1);
}

TEST(AudioCaptureResolution, MicrophoneIsGrantedWhenNoProviderIsInstalled) {
    // PermissionScope cannot be used here because it installs a provider, so the old one is kept
    // and restored by hand. The checks are EXPECT, not ASSERT, so that a failure still reaches the
    // restore.
    auto previous = MicRecorder::setPermissionProvider({});
    EXPECT_EQ(MicRecorder::permissionStatus(), MicAuthorizationStatus::authorized);
    EXPECT_EQ(resolveForCapture(AudioSource::both, OutputFormat::mp4).source, AudioSource::both);
    MicRecorder::setPermissionProvider(previous);
}

TEST(AudioCaptureResolution, NotesCarryTheWarningTexts) {
    EXPECT_EQ(AudioSourceDowngradeNote::ignoredNonVideo("WebP").warningSuffix(),
              ": audio is only captured for MP4 output; ignoring for WebP");
    EXPECT_EQ(AudioSourceDowngradeNote::micDeniedSystemOnly().warningSuffix(),
              ": microphone access denied; capturing system audio only");
    EXPECT_EQ(AudioSourceDowngradeNote::micDeniedNoAudio().warningSuffix(),
              ": microphone access denied; recording without audio");
    // The format name takes part in the comparison, so the table test can tell a GIF note from an
    // APNG one.
    EXPECT_NE(AudioSourceDowngradeNote::ignoredNonVideo("GIF"),
              AudioSourceDowngradeNote::ignoredNonVideo("APNG"));
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    EXPECT_EQ(MicRecorderError(MicRecorderError::Case::noInputDevice).what(),
              std::string("No microphone input device is available."));
}

TEST(AudioCaptureResolution, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<AudioSource>("both"), AudioSource::both);
    // Matching is case sensitive, and unknown or empty text gives no value.
    EXPECT_EQ(fromRawValue<AudioSource>("Mic"), std::nullopt);
    EXPECT_EQ(fromRawValue<AudioSource>(""), std::nullopt);
}

TEST(CapturedAudio, TracksKeepOnlyTheNonEmptyListsSystemFirst) {
    AudioTrack tone = SyntheticAudioGenerator::sine(440, 0.3);
    CapturedAudio none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.tracks().empty());
    // The first list is the system's and the second the microphone's. With the first one empty,
    // the microphone track moves up to index 0, so an index alone does not tell the source.
    CapturedAudio micOnly{{}, tone};
    EXPECT_FALSE(micOnly.isEmpty());
    ASSERT_EQ(micOnly.tracks().size(), 1u);
    EXPECT_EQ(micOnly.tracks()[0].size(), tone.size());
    AudioTrack other = SyntheticAudioGenerator::sine(880, 0.1);
    CapturedAudio both{other, tone};
    ASSERT_EQ(both.tracks().size(), 2u);
    EXPECT_EQ(both.tracks()[0].size(), other.size());
}

} // namespace
} // namespace movlark
