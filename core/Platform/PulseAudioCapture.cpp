/*
 * Records sound through PulseAudio and hands it to a handler as timed buffers of 48 kHz stereo
 * float samples. open connects on a threaded main loop, asks the server for its devices and picks
 * one; start opens a record stream on it. From then on the loop's thread runs the read callback,
 * which places each fragment on the time line with the arrival clock and calls the handler. stop
 * takes everything down for good, so a later start throws.
 */
#include "Platform/PulseAudioCapture.hpp"

#include "Platform/AudioArrivalClock.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace movlark {

namespace {

constexpr int captureRate = 48000;
constexpr int captureChannels = 2;

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The read callback holds a plain pointer to this object, so it has to stay at one address while a
// stream exists; keeping it behind a unique_ptr sees to that.
struct PulseAudioCapture::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string device;
    Handler handler;
    AudioArrivalClock clock{captureRate};

    ~Impl() { teardown(); }

    std::string lastError() const { return context ? pa_strerror(pa_context_errno(context)) : "no context"; }

    // Copes with a half-built Impl, since open can throw at several stages, and a second call
    // finds loop null and returns. It must not run on the loop's thread, and so not from the
    // handler: that thread cannot wait for its own end.
    void teardown() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            // Callbacks go first, so that disconnecting cannot call back into an object being
            // taken apart.
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        // The loop's thread needs the lock to finish, so stopping it with the lock held would
        // never return. Once it has stopped, no handler call is under way.
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    static void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

    static void onRead(pa_stream* s, size_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            // Zero bytes means the buffer is empty and there is nothing to drop. A null pointer
            // with a size is a hole, which still has to be dropped below.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data)
                self->deliver(static_cast<const uint8_t*>(data), bytes);
            else
                self->skip(bytes);
            pa_stream_drop(s);
        }
    }

    // A hole in the stream: later buffers keep their place on the time line.
    void skip(size_t size) { clock.skip(int64_t(size / (sizeof(float) * captureChannels))); }

    void deliver(const uint8_t* data, size_t size) {
        const AudioFormat format{AudioFormat::SampleType::float32, captureRate, captureChannels};
        // Whole frames only: with 8-byte frames, 7683 bytes give 7680 usable ones, or 960 frames.
        size_t usable = size - size % size_t(format.bytesPerFrame());
        if (usable == 0 || !handler) return;
        auto frames = int64_t(usable / size_t(format.bytesPerFrame()));
        const AudioArrivalClock::Placement placed = clock.place(uptimeSeconds(), frames);
        if (placed.droppedFrames >= frames) return;
        // Dropped frames come off the front: with 100 of 960 dropped, 860 are kept, starting at
        // byte 800.
        const uint8_t* kept = data + size_t(placed.droppedFrames) * size_t(format.bytesPerFrame());
        // A copy, because PulseAudio's memory is no longer valid after the pa_stream_drop in
        // onRead.
        std::vector<uint8_t> bytes(kept, data + usable);
        auto buffer =
            AudioSampleBuffer::make(format, std::move(bytes), MediaTime(placed.firstFrame, captureRate));
        if (buffer) handler(std::move(*buffer));
    }
};

PulseAudioCapture::PulseAudioCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseAudioCapture::~PulseAudioCapture() = default;

const std::string& PulseAudioCapture::deviceName() const {
    return impl_->device;
}

// Returns null when no fitting device is found and throws when the connection fails. On a throw
// the unique_ptr destroys Impl, whose teardown frees what exists so far.
std::unique_ptr<PulseAudioCapture> PulseAudioCapture::open(Device device) {
    auto impl = std::make_unique<Impl>();
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop) throw PulseAudioError("PulseAudio: cannot create the main loop");
    pa_threaded_mainloop_set_name(impl->loop, "movlark-audio");
    impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->loop), "Movlark");
    if (!impl->context) throw PulseAudioError("PulseAudio: cannot create a context");
    pa_context_set_state_callback(
        impl->context,
        [](pa_context*, void* loop) { Impl::signal(static_cast<pa_threaded_mainloop*>(loop)); }, impl->loop);
    if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw PulseAudioError("PulseAudio: " + impl->lastError());
    // The thread starts only here, so the calls above need no lock; the PulseAudio calls after it
    // do.
    if (pa_threaded_mainloop_start(impl->loop) < 0)
        throw PulseAudioError("PulseAudio: cannot start the main loop");

    pa_threaded_mainloop_lock(impl->loop);
    for (;;) {
        pa_context_state_t state = pa_context_get_state(impl->context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            std::string error = impl->lastError();
            pa_threaded_mainloop_unlock(impl->loop);
            throw PulseAudioError("PulseAudio: " + error);
        }
        // The wait releases the lock while it sleeps, so the loop's thread can run the callback
        // that wakes it. The state is read again after each wake, since a signal does not say what
        // changed.
        pa_threaded_mainloop_wait(impl->loop);
    }
    struct Source {
        std::string name;
        bool monitor = false;
    };
    struct Query {
        pa_threaded_mainloop* loop;
        std::string source;
        std::string sink;
        std::vector<Source> sources;
        bool done = false;
    } query{impl->loop, {}, {}, {}};
    auto await = [&](pa_operation* operation) {
        if (!operation) return;
        // Either the callback's flag or the end of the operation stops the wait, so a lost
        // connection, which cancels the operation, ends it too.
        while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(impl->loop);
        pa_operation_unref(operation);
    };
    await(pa_context_get_server_info(
        impl->context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info) {
                if (info->default_source_name) q->source = info->default_source_name;
                if (info->default_sink_name) q->sink = info->default_sink_name;
            }
            q->done = true;
            Impl::signal(q->loop);
        },
        &query));
    if (device == Device::defaultSource) {
        // The first query left the flag set; without this reset the wait would end before the list
        // arrives.
        query.done = false;
        await(pa_context_get_source_info_list(
            impl->context,
            [](pa_context*, const pa_source_info* info, int end, void* user) {
                auto* q = static_cast<Query*>(user);
                // The callback runs once per source, then once more with a nonzero end, negative
                // on an error.
                if (end || !info) {
                    q->done = true;
                    Impl::signal(q->loop);
                } else if (info->name) {
                    q->sources.push_back({info->name, info->monitor_of_sink != PA_INVALID_INDEX});
                }
            },
            &query));
    }
    pa_threaded_mainloop_unlock(impl->loop);

    if (device == Device::defaultSource) {
        // Without an input device PulseAudio makes the default sink's monitor the default
        // source; recording it would pass the speakers off as the microphone (and mix system
        // audio into itself). A monitor is never a microphone: the default source when it is a
        // real input, else the first real input.
        auto isInput = [](const Source& source) { return !source.monitor; };
        auto byDefault = std::find_if(query.sources.begin(), query.sources.end(),
                                      [&](const Source& source) { return source.name == query.source; });
        if (byDefault != query.sources.end() && isInput(*byDefault))
            impl->device = byDefault->name;
        else if (auto first = std::find_if(query.sources.begin(), query.sources.end(), isInput);
                 first != query.sources.end())
            impl->device = first->name;
    } else if (!query.sink.empty()) {
        // PulseAudio's usual name for a sink's monitor: "speakers" gives "speakers.monitor".
        impl->device = query.sink + ".monitor";
    }
    if (impl->device.empty()) return nullptr;
    return std::unique_ptr<PulseAudioCapture>(new PulseAudioCapture(std::move(impl)));
}

// Returns once the stream is ready. While a stream exists, a further call changes nothing and its
// handler is discarded.
void PulseAudioCapture::start(Handler handler) {
    Impl& impl = *impl_;
    if (!impl.loop || !impl.context) throw PulseAudioError("PulseAudio: the capture was stopped");
    pa_threaded_mainloop_lock(impl.loop);
    if (impl.stream) {
        pa_threaded_mainloop_unlock(impl.loop);
        return;
    }
    impl.handler = std::move(handler);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, captureRate, captureChannels};
    impl.stream = pa_stream_new(impl.context, "Movlark capture", &spec, nullptr);
    if (!impl.stream) {
        std::string error = impl.lastError();
        pa_threaded_mainloop_unlock(impl.loop);
        throw PulseAudioError("PulseAudio: " + error);
    }
    pa_stream_set_state_callback(
        impl.stream, [](pa_stream*, void* loop) { Impl::signal(static_cast<pa_threaded_mainloop*>(loop)); },
        impl.loop);
    pa_stream_set_read_callback(impl.stream, &Impl::onRead, &impl);
    pa_buffer_attr attributes;
    // All bits set is (uint32_t)-1, which leaves a field to the server. Only fragsize is then
    // chosen: 960 frames of 8 bytes, 7680 bytes.
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.fragsize = uint32_t(captureRate / 50 * captureChannels * sizeof(float)); // 20 ms
    bool ready = pa_stream_connect_record(impl.stream, impl.device.c_str(), &attributes,
                                          PA_STREAM_ADJUST_LATENCY) >= 0;
    while (ready) {
        pa_stream_state_t state = pa_stream_get_state(impl.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state))
            ready = false;
        else
            pa_threaded_mainloop_wait(impl.loop);
    }
    if (!ready) {
        // Taken before the cleanup calls, which can change the context's error.
        std::string error = impl.lastError();
        pa_stream_set_read_callback(impl.stream, nullptr, nullptr);
        pa_stream_set_state_callback(impl.stream, nullptr, nullptr);
        pa_stream_disconnect(impl.stream);
        pa_stream_unref(impl.stream);
        // Null keeps teardown from releasing the stream again and lets a later start make a new
        // one.
        impl.stream = nullptr;
        pa_threaded_mainloop_unlock(impl.loop);
        throw PulseAudioError("PulseAudio: " + error);
    }
    pa_threaded_mainloop_unlock(impl.loop);
}

void PulseAudioCapture::stop() {
    impl_->teardown();
}

} // namespace movlark
