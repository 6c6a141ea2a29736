#include "Platform/FFmpeg.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

namespace movlark::ffmpeg {

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int conversionThreadCount() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

} // namespace movlark::ffmpeg
