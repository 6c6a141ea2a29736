#include "Platform/FFmpeg.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace movlark::ffmpeg {

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int conversionThreadCount() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

AVSampleFormat packedSampleFormat(AudioFormat::SampleType type) {
    switch (type) {
    case AudioFormat::SampleType::int16:
        return AV_SAMPLE_FMT_S16;
    case AudioFormat::SampleType::int32:
        return AV_SAMPLE_FMT_S32;
    case AudioFormat::SampleType::float32:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

int makeResampler(SwrPtr& resampler, const AudioFormat& source, int outChannels, AVSampleFormat outFormat,
                  int outRate) {
    resampler.reset();
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, source.channels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* raw = nullptr;
    int status = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &inLayout,
                                     packedSampleFormat(source.sampleType), source.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    SwrPtr context(raw);
    if (status < 0) return status;
    if (!context) return AVERROR(ENOMEM);
    if (source.channels == 1) {
        const std::vector<double> everyChannelFull(static_cast<std::size_t>(outChannels), 1.0); // [out][in]
        status = swr_set_matrix(context.get(), everyChannelFull.data(), 1);
        if (status < 0) return status;
    }
    status = swr_init(context.get());
    if (status < 0) return status;
    resampler = std::move(context);
    return 0;
}

} // namespace movlark::ffmpeg
