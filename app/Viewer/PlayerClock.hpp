#pragma once

#include "Viewer/PlaybackSpeed.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace movlark {

// The player's timing without a toolkit: which frame an animation shows as display refreshes
// pass, at five speeds, with stepping and seeking. The view owns one, calls tick() from its
// refresh timer with monotonic seconds, and shows the frame index a call hands back.
//
// "Running" means the refresh timer should be on; `isPlaying` is what the view reports to its
// embedder. A new clock reports playing but does not run until start(), as the viewer and the
// editor decide when an animation begins. Main thread only.
class PlayerClock {
public:
    explicit PlayerClock(std::vector<double> delays);

    std::size_t frameCount() const { return ends_.size(); }
    bool isAnimated() const { return ends_.size() >= 2; }
    std::size_t currentFrameIndex() const { return current_; }
    double elapsedTime() const { return elapsed_; }
    bool isPlaying() const { return playing_; }
    bool isRunning() const { return running_; }
    PlaybackSpeed speed() const { return speed_; }
    // The sum of the delays; 0 without frames.
    double totalDuration() const { return ends_.empty() ? 0 : ends_.back(); }
    // When frame `index` starts, in animation seconds.
    double startTime(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }

    // Starts the clock; nothing for a still or a clock already running. The first tick after a
    // start only takes the reference time, so a pause is never counted. True when running.
    bool start();
    // Stops the clock and reports not playing; the position stays.
    void stop();
    // Starts or stops by isPlaying; a still ends up not playing.
    void togglePlayPause();

    // One display refresh at `timestamp` seconds: the frame to show when it changed, else none.
    // Reaching the end of the loop shows frame 0 for that refresh. An animation whose delays add
    // up to nothing stays on frame 0.
    std::optional<std::size_t> tick(double timestamp);

    // Stop, then move one frame with wrap-round; the animation time stays where it stopped.
    // None without frames.
    std::optional<std::size_t> stepForward();
    std::optional<std::size_t> stepBackward();
    // Shows frame `index` from its start time; the play state stays. None when out of range.
    std::optional<std::size_t> seek(long long index);

    void cycleSpeed() { speed_ = nextSpeed(speed_); }
    // One place up or down the speed list, not past either end; true when the speed changed.
    bool speedUp();
    bool speedDown();

private:
    std::vector<double> ends_; // ends_[i] = delays 0…i added in order
    std::size_t current_ = 0;
    double elapsed_ = 0;
    std::optional<double> lastTimestamp_;
    bool playing_ = true;
    bool running_ = false;
    PlaybackSpeed speed_ = PlaybackSpeed::normal;
};

} // namespace movlark
