#include "Platform/GIFImageSource.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/ProcessorCount.hpp"
#include "Platform/GIFLZWDecoder.hpp"
#include "Types/PixelBufferPool.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace movlark {

namespace {

// Threads that expand LZW data ahead of the drawing (with the reading thread); decoders run in
// background tasks that share the machine with capture and encoding, so this stays small.
constexpr unsigned kMaxWorkers = 4;
// Pictures drawn ahead of the requests, at most (but a batch per worker).
constexpr std::size_t kAheadBytes = std::size_t{16} << 20;
// Records and data sub-blocks the opening scan walks between cancellation checks.
constexpr std::size_t kStepsBetweenChecks = std::size_t{1} << 16;

// giflib pulls bytes through this callback exactly as it needs them (it keeps no read-ahead),
// so `position` always sits right after the last byte giflib consumed.
struct MemoryReader {
    std::span<const uint8_t> bytes;
    std::size_t position = 0;
    bool paddedTerminator = false;
};

int readFromMemory(GifFileType* gif, GifByteType* into, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0) return 0;
    std::size_t available =
        reader->position < reader->bytes.size() ? reader->bytes.size() - reader->position : 0;
    if (available == 0) {
        // Files cut right after their last data sub-block are common (the block terminator and
        // trailer missing). One zero byte at the very end ends the image there; anything cut
        // inside the LZW data still fails, since a zero block length mid-image is an error.
        if (length == 1 && !reader->paddedTerminator) {
            reader->paddedTerminator = true;
            into[0] = 0;
            return 1;
        }
        return 0;
    }
    std::size_t n = std::min(available, static_cast<std::size_t>(length));
    std::memcpy(into, reader->bytes.data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

GifHandle openGif(MemoryReader& reader) {
    int error = 0;
    return GifHandle(DGifOpen(&reader, readFromMemory, &error));
}

// Row of the picture that the n-th row of an interlaced stream holds: rows 0, 8, 16, … first,
// then 4, 12, …, then 2, 6, …, then the odd rows.
int interlacedRow(int streamRow, int height) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int rowsInPass = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (streamRow < rowsInPass) return kStart[pass] + streamRow * kStep[pass];
        streamRow -= rowsInPass;
    }
    return -1;
}

// An image's own size is checked apart from the canvas: its LZW data is expanded row by row at
// full width, visible or not.
bool withinLimit(const GIFImageSource::Record& record) {
    return static_cast<std::uint64_t>(record.width) * static_cast<std::uint64_t>(record.height) <=
           PictureLimit::maxPixels;
}

} // namespace

// Threads that stay for the source's lifetime and run each batch's work beside the reading
// thread. Threads made per batch cost more than their share of the work: a fresh stack and
// arena to fault in, and glibc handing the stack back to the kernel when each one ends.
class GIFImageSource::Helpers {
public:
    // Starts up to `count` threads; fewer (even none) when the system refuses more.
    explicit Helpers(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Helpers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Runs `job` on every thread and on the caller's; returns once each has returned. `job`
    // must not throw.
    void run(const std::function<void()>& job) {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            ++generation_;
            running_ = threads_.size();
        }
        wake_.notify_all();
        job();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
    }

private:
    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

bool GIFImageSource::hasSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 &&
           (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

GIFImageSource::GIFImageSource(std::span<const uint8_t> bytes, const Options& options)
    : bytes_(bytes), options_(options) {}

GIFImageSource::~GIFImageSource() = default;

std::unique_ptr<GIFImageSource> GIFImageSource::open(std::span<const uint8_t> bytes, const Options& options) {
    if (!hasSignature(bytes)) return nullptr;
    MemoryReader reader{bytes};
    GifHandle gif = openGif(reader);
    if (!gif) return nullptr;
    std::unique_ptr<GIFImageSource> source(new GIFImageSource(bytes, options));
    source->canvasWidth_ = gif->SWidth;
    source->canvasHeight_ = gif->SHeight;

    // Walk the records; a damaged or cut-off stream ends the scan, keeping what came before.
    // A large file is walked in steps between which a cancelled task stops.
    Record control;
    std::size_t steps = 0;
    auto step = [&steps] {
        if (++steps % kStepsBetweenChecks == 0) CurrentTask::checkCancelled();
    };
    for (bool more = true; more;) {
        step();
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            Record record = control;
            control = Record{};
            record.descriptorOffset = reader.position - 1;
            if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
                more = false;
                break;
            }
            record.left = gif->Image.Left;
            record.top = gif->Image.Top;
            record.width = gif->Image.Width;
            record.height = gif->Image.Height;
            record.interlaced = gif->Image.Interlace;
            // One image past the bound is enough to know the file has too many: the walk ends
            // there, so millions of tiny images cost no more than the bound's worth.
            if (source->records_.size() >= options.maxImages) {
                source->imagesBeyond_ = 1;
                more = false;
                break;
            }
            source->records_.push_back(record);
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) {
                more = false;
                break;
            }
            while (block != nullptr) {
                step();
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) {
                    more = false;
                    break;
                }
            }
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                more = false;
                break;
            }
            GraphicsControlBlock gcb;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
                control.hasControl = true;
                control.disposal = gcb.DisposalMode;
                control.transparentIndex = gcb.TransparentColor;
                control.delayCentiseconds = gcb.DelayTime;
            }
            while (block != nullptr) {
                step();
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    more = false;
                    break;
                }
            }
            break;
        }
        default: // trailer, or a byte that starts no record
            more = false;
            break;
        }
    }

    // A logical screen of 0 in either direction: size the canvas to the first image.
    if ((source->canvasWidth_ <= 0 || source->canvasHeight_ <= 0) && !source->records_.empty()) {
        const Record& first = source->records_.front();
        source->canvasWidth_ = std::int64_t{first.left} + first.width;
        source->canvasHeight_ = std::int64_t{first.top} + first.height;
    }
    return source;
}

bool GIFImageSource::withinPictureLimit() const {
    return PictureLimit::allows(canvasWidth_, canvasHeight_) &&
           std::all_of(records_.begin(), records_.end(), withinLimit);
}

std::uint64_t GIFImageSource::decodedPixelCount() const {
    std::uint64_t total = 0;
    for (const Record& record : records_) {
        if (record.left >= canvasWidth_ || record.top >= canvasHeight_ || record.width <= 0) continue;
        const std::int64_t rows = record.interlaced
                                      ? record.height
                                      : std::min<std::int64_t>(record.height, canvasHeight_ - record.top);
        total += static_cast<std::uint64_t>(record.width) *
                 static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0));
    }
    return total; // at most 2^32 pixels per record, and records are bounded by the file's size
}

std::uint64_t GIFImageSource::largestImagePixelCount() const {
    std::uint64_t largest = 0;
    for (const Record& record : records_) {
        if (record.left >= canvasWidth_ || record.top >= canvasHeight_ || record.width <= 0) continue;
        const std::int64_t rows = record.interlaced
                                      ? record.height
                                      : std::min<std::int64_t>(record.height, canvasHeight_ - record.top);
        largest = std::max(largest, static_cast<std::uint64_t>(record.width) *
                                        static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)));
    }
    return largest;
}

bool GIFImageSource::reachesWithoutRewind(std::size_t index) const {
    return index >= nextIndex_ || (!ahead_.empty() && index >= ahead_.front().first);
}

void GIFImageSource::saveState(std::vector<std::uint8_t>& state) const {
    StateWriter writer(state);
    if (canvas_.empty()) return;
    writer.bytes.reserve(canvas_.size() * sizeof(uint32_t) + pending_.saved.size() * sizeof(uint32_t) + 64);
    writer.put<std::uint64_t>(nextIndex_);
    writer.put(pending_.method);
    writer.put(pending_.x0);
    writer.put(pending_.y0);
    writer.put(pending_.x1);
    writer.put(pending_.y1);
    writer.putVector(pending_.method == 3 ? pending_.saved : std::vector<uint32_t>{});
    writer.putVector(canvas_);
}

bool GIFImageSource::restoreState(std::span<const std::uint8_t> state) {
    lastRequested_.reset();
    ahead_.clear();
    if (!state.empty() && ensureCanvas()) {
        StateReader reader(state);
        std::uint64_t next = 0;
        Disposal pending;
        if (reader.get(next) && next <= records_.size() && reader.get(pending.method) &&
            reader.get(pending.x0) && reader.get(pending.y0) && reader.get(pending.x1) &&
            reader.get(pending.y1) && pending.x0 >= 0 && pending.y0 >= 0 && pending.x1 <= canvasWidth_ &&
            pending.y1 <= canvasHeight_) {
            const std::size_t area = pending.method == 3 && pending.x1 > pending.x0 && pending.y1 > pending.y0
                                         ? static_cast<std::size_t>(pending.x1 - pending.x0) *
                                               static_cast<std::size_t>(pending.y1 - pending.y0)
                                         : 0;
            if (reader.getVector(pending.saved, area) && reader.getVector(canvas_, canvas_.size()) &&
                reader.atEnd()) {
                nextIndex_ = static_cast<std::size_t>(next);
                pending_ = std::move(pending);
                return true;
            }
        }
    }
    rewind();
    return state.empty();
}

std::optional<AnimatedImageProperties> GIFImageSource::propertiesAt(std::size_t index) const {
    if (index >= records_.size()) return std::nullopt;
    AnimatedImageProperties properties;
    const Record& record = records_[index];
    if (record.hasControl) {
        double seconds = record.delayCentiseconds / 100.0;
        properties.gifUnclampedDelaySeconds = seconds;
        properties.gifDelaySeconds = record.delayCentiseconds <= 1 ? 0.1 : seconds;
    }
    return properties;
}

bool GIFImageSource::decodeRaster(const Record& record, Raster& raster) const {
    if (!withinLimit(record)) return false;
    const int canvasWidth = static_cast<int>(canvasWidth_);
    const int canvasHeight = static_cast<int>(canvasHeight_);
    raster.x0 = std::min(record.left, canvasWidth);
    raster.y0 = std::min(record.top, canvasHeight);
    raster.x1 = std::min(record.left + record.width, canvasWidth);
    raster.y1 = std::min(record.top + record.height, canvasHeight);
    raster.transparentIndex = record.hasControl ? record.transparentIndex : -1;
    const int columns = raster.x1 - raster.x0;
    const int rows = raster.y1 - raster.y0;
    raster.indices.resize(static_cast<std::size_t>(columns) * rows);

    MemoryReader reader{bytes_};
    GifHandle gif = openGif(reader);
    if (!gif) return false;
    reader.position = record.descriptorOffset;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE) return false;
    if (DGifGetImageHeader(gif.get()) == GIF_ERROR) return false;

    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    for (int i = 0; i < 256; ++i) {
        // Indexes past the table show black; a file without any table gets a grey ramp.
        uint32_t r = 0, g = 0, b = 0;
        if (map == nullptr) {
            r = g = b = static_cast<uint32_t>(i);
        } else if (i < map->ColorCount) {
            r = map->Colors[i].Red;
            g = map->Colors[i].Green;
            b = map->Colors[i].Blue;
        }
        raster.colors[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }

    if (columns <= 0 || rows <= 0) return true; // nothing of it lands on the canvas
    // Only rows that land on the canvas matter; decoding stops once all of them arrived, so a
    // huge image hanging off a small canvas costs no more than the visible part. giflib has read
    // the LZW minimum code size just before where it stands; the data sub-blocks follow.
    const std::size_t dataStart = reader.position;
    if (dataStart == 0 || dataStart > bytes_.size()) return false;
    GIFLZWDecoder lzw(bytes_.subspan(dataStart), bytes_[dataStart - 1]);
    const std::size_t width = static_cast<std::size_t>(record.width);
    // Stream rows up to the last one that lands on the canvas (interlaced: in pass order).
    int streamRows = rows;
    if (record.interlaced) {
        streamRows = 0;
        for (int streamRow = 0; streamRow < record.height; ++streamRow)
            if (interlacedRow(streamRow, record.height) < rows) streamRows = streamRow + 1;
    }
    const bool wholeImage = streamRows == record.height;
    const std::size_t skip = static_cast<std::size_t>(raster.x0 - record.left);
    if (!record.interlaced && skip == 0 && static_cast<int>(width) == columns) {
        // The image lies on the canvas as it is: expand straight into the raster.
        if (!lzw.decode(raster.indices)) return false;
    } else {
        std::vector<uint8_t>& stream = raster.stream;
        stream.resize(width * static_cast<std::size_t>(streamRows));
        if (!lzw.decode(stream)) return false;
        for (int streamRow = 0; streamRow < streamRows; ++streamRow) {
            const int row = record.interlaced ? interlacedRow(streamRow, record.height) : streamRow;
            if (row < 0 || row >= rows) continue;
            std::memcpy(raster.indices.data() + static_cast<std::size_t>(row) * columns,
                        stream.data() + static_cast<std::size_t>(streamRow) * width + skip,
                        static_cast<std::size_t>(columns));
        }
    }
    // Once an image's last pixel is in, the rest of its data must be whole up to its end.
    return !wholeImage || lzw.skipToTerminator();
}

bool GIFImageSource::ensureCanvas() {
    if (!canvas_.empty()) return true;
    if (!canAllocateCanvas(canvasWidth_, canvasHeight_, options_.memoryBudgetBytes)) return false;
    const std::size_t pixels = static_cast<std::size_t>(canvasWidth_) * static_cast<std::size_t>(canvasHeight_);
    canvas_.reserve(pixels);
    PixelBufferPool::prepareFresh(canvas_.data(), pixels * sizeof(uint32_t));
    canvas_.assign(pixels, 0);
    return true;
}

void GIFImageSource::rewind() {
    std::fill(canvas_.begin(), canvas_.end(), 0u);
    pending_ = Disposal{};
    nextIndex_ = 0;
    ahead_.clear();
}

bool GIFImageSource::advance(std::size_t index) {
    return advance(index, raster_, decodeRaster(records_[index], raster_));
}

bool GIFImageSource::advance(std::size_t index, const Raster& r, bool decoded) {
    nextIndex_ = index + 1;
    if (!decoded) return false; // skipped: the canvas stays as it was
    composeRows(records_[index], r, pending_, 0, static_cast<int>(canvasHeight_));
    return true;
}

void GIFImageSource::composeRows(const Record& record, const Raster& r, Disposal& pending, int rowBegin,
                                 int rowEnd) {
    const std::size_t width = static_cast<std::size_t>(canvasWidth_);

    // The previous image's disposal happens now, just before this one is drawn. An image that
    // covered nothing of the canvas (it lay wholly outside) has nothing to clear or restore.
    if ((pending.method == 2 || pending.method == 3) && pending.x1 > pending.x0 && pending.y1 > pending.y0) {
        const int columns = pending.x1 - pending.x0;
        const int from = std::max(pending.y0, rowBegin);
        for (int y = from; y < std::min(pending.y1, rowEnd); ++y) {
            uint32_t* row = canvas_.data() + y * width + pending.x0;
            if (pending.method == 2)
                std::fill(row, row + columns, 0u);
            else
                std::memcpy(row, pending.saved.data() + static_cast<std::size_t>(y - from) * columns,
                            static_cast<std::size_t>(columns) * sizeof(uint32_t));
        }
    }

    const int columns = r.x1 - r.x0;
    const int y0 = std::max(r.y0, rowBegin);
    const int y1 = std::min(r.y1, rowEnd);
    pending.method = record.hasControl ? record.disposal : 0;
    pending.x0 = r.x0;
    pending.y0 = r.y0;
    pending.x1 = r.x1;
    pending.y1 = r.y1;
    if (pending.method == 3 && columns > 0 && y1 > y0) {
        pending.saved.resize(static_cast<std::size_t>(columns) * (y1 - y0));
        for (int y = y0; y < y1; ++y)
            std::memcpy(pending.saved.data() + static_cast<std::size_t>(y - y0) * columns,
                        canvas_.data() + y * width + r.x0, static_cast<std::size_t>(columns) * sizeof(uint32_t));
    }

    std::array<uint32_t, 256> paint{}, keep{};
    if (r.transparentIndex >= 0 && y1 > y0) {
        paint = r.colors;
        paint[static_cast<std::size_t>(r.transparentIndex)] = 0;
        keep[static_cast<std::size_t>(r.transparentIndex)] = ~0u;
    }
    for (int y = y0; y < y1; ++y) {
        uint32_t* dst = canvas_.data() + y * width + r.x0;
        const uint8_t* src = r.indices.data() + static_cast<std::size_t>(y - r.y0) * columns;
        if (r.transparentIndex < 0) {
            for (int x = 0; x < columns; ++x)
                dst[x] = r.colors[src[x]];
        } else {
            // Table lookups and masks rather than a branch: transparent pixels come in no
            // predictable pattern (an encoder that diffs frames leaves unchanged pixels
            // transparent), and a compare and select is compiled back into a branch that noisy
            // footage mispredicts half the time. `keep` is all ones for the transparent index
            // only, whose `paint` is 0.
            for (int x = 0; x < columns; ++x) {
                const uint8_t index = src[x];
                dst[x] = (dst[x] & keep[index]) | paint[index];
            }
        }
    }
}

Image GIFImageSource::snapshot(std::vector<uint8_t> pixels) const {
    const std::size_t bytes = canvas_.size() * sizeof(uint32_t);
    const auto* canvas = reinterpret_cast<const uint8_t*>(canvas_.data());
    if (pixels.size() == bytes)
        std::memcpy(pixels.data(), canvas, bytes);
    else
        pixels = PixelBufferPool::takeCopy(canvas, bytes);
    return Image::adopt(static_cast<int>(canvasWidth_), static_cast<int>(canvasHeight_), std::move(pixels));
}

std::size_t GIFImageSource::batchSize() const {
    const unsigned workers = std::clamp(usableProcessorCount(), 1u, kMaxWorkers);
    // The pictures of a batch are held until they are asked for: large canvases get fewer.
    const std::size_t canvasBytes = std::max<std::size_t>(canvas_.size() * sizeof(uint32_t), 1);
    return std::clamp<std::size_t>(kAheadBytes / canvasBytes, workers, std::size_t{workers} * 4);
}

void GIFImageSource::drawInParallel(std::size_t first, std::size_t count, bool keep) {
    const unsigned workers = std::clamp(usableProcessorCount(), 1u, kMaxWorkers);
    const std::size_t batch = std::min(records_.size() - first, count);
    // Rasters are kept between batches: fresh ones would be fresh memory (page faults) every time.
    if (batchRasters_.size() < batch) batchRasters_.resize(batch);
    std::vector<Raster>& rasters = batchRasters_;

    // The canvas is drawn in horizontal bands, one per worker: what happens to a row of the
    // canvas (disposal, the save before a restore, the image, the copy into the frame's
    // picture) depends on that row alone, so each band goes through the batch's images in order
    // on its own, with its own share of the pending disposal.
    const int height = static_cast<int>(canvasHeight_);
    const int bandCount = std::clamp(height / 16, 1, static_cast<int>(workers));
    std::vector<Disposal> bands(static_cast<std::size_t>(bandCount));
    auto bandBegin = [&](int band) { return static_cast<int>(static_cast<int64_t>(height) * band / bandCount); };
    const int pendingColumns = pending_.x1 - pending_.x0;
    for (int band = 0; band < bandCount; ++band) {
        Disposal& share = bands[static_cast<std::size_t>(band)];
        share.method = pending_.method;
        share.x0 = pending_.x0;
        share.y0 = pending_.y0;
        share.x1 = pending_.x1;
        share.y1 = pending_.y1;
        const int from = std::max(pending_.y0, bandBegin(band));
        const int to = std::min(pending_.y1, bandBegin(band + 1));
        if (pending_.method == 3 && pendingColumns > 0 && to > from)
            share.saved.assign(pending_.saved.begin() + static_cast<std::ptrdiff_t>(from - pending_.y0) * pendingColumns,
                               pending_.saved.begin() + static_cast<std::ptrdiff_t>(to - pending_.y0) * pendingColumns);
    }
    // Pictures come from the pixel-buffer pool, where the frames a reader has let go return:
    // memory already touched, so the copies into them cost no page faults.
    const std::size_t pictureBytes = canvas_.size() * sizeof(uint32_t);
    std::vector<std::vector<uint8_t>> pictures(keep ? batch : 0);
    for (std::vector<uint8_t>& picture : pictures)
        picture = PixelBufferPool::takeForOverwrite(pictureBytes);

    // Tasks, taken in this order by every thread: each image's LZW data, then each band. A band
    // waits for each image's raster in turn; every raster has been taken by a running thread
    // before any band starts, so the waits end.
    enum : char { pending, expanded, failed };
    std::vector<std::atomic<char>> states(batch);
    std::atomic<std::size_t> nextTask{0};
    std::atomic<bool> outOfMemory{false};
    auto drawBand = [&](int band) {
        const int rowBegin = bandBegin(band), rowEnd = bandBegin(band + 1);
        const std::size_t rowBytes = static_cast<std::size_t>(canvasWidth_) * sizeof(uint32_t);
        for (std::size_t k = 0; k < batch; ++k) {
            states[k].wait(pending, std::memory_order_acquire);
            if (states[k].load(std::memory_order_acquire) != expanded) continue;
            composeRows(records_[first + k], rasters[k], bands[static_cast<std::size_t>(band)], rowBegin, rowEnd);
            if (keep)
                std::memcpy(pictures[k].data() + static_cast<std::size_t>(rowBegin) * rowBytes,
                            canvas_.data() + static_cast<std::size_t>(rowBegin) * canvasWidth_,
                            static_cast<std::size_t>(rowEnd - rowBegin) * rowBytes);
        }
    };
    auto work = [&] {
        for (std::size_t task; (task = nextTask.fetch_add(1)) < batch + static_cast<std::size_t>(bandCount);) {
            if (task >= batch) {
                try {
                    drawBand(static_cast<int>(task - batch));
                } catch (const std::bad_alloc&) {
                    outOfMemory = true;
                }
                continue;
            }
            bool decoded = false;
            try {
                decoded = decodeRaster(records_[first + task], rasters[task]);
            } catch (const std::bad_alloc&) {
                // The image fails; the others go on.
            }
            states[task].store(decoded ? expanded : failed, std::memory_order_release);
            states[task].notify_all();
        }
    };
    if (!helpers_) helpers_ = std::make_unique<Helpers>(workers - 1);
    helpers_->run(work);

    // Where the bands stand now is where the canvas stands.
    nextIndex_ = first + batch;
    const Disposal& last = bands.front();
    pending_.method = last.method;
    pending_.x0 = last.x0;
    pending_.y0 = last.y0;
    pending_.x1 = last.x1;
    pending_.y1 = last.y1;
    const int columns = last.x1 - last.x0;
    if (last.method == 3 && columns > 0 && last.y1 > last.y0) {
        pending_.saved.resize(static_cast<std::size_t>(columns) * (last.y1 - last.y0));
        for (int band = 0; band < bandCount; ++band) {
            const std::vector<uint32_t>& share = bands[static_cast<std::size_t>(band)].saved;
            const int from = std::max(last.y0, bandBegin(band));
            if (std::min(last.y1, bandBegin(band + 1)) > from)
                std::copy(share.begin(), share.end(),
                          pending_.saved.begin() + static_cast<std::ptrdiff_t>(from - last.y0) * columns);
        }
    }
    if (outOfMemory) throw std::bad_alloc();
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        if (states[k].load() == expanded)
            ahead_.emplace_back(first + k, Image::adopt(static_cast<int>(canvasWidth_), static_cast<int>(canvasHeight_),
                                                        std::move(pictures[k])));
        else {
            ahead_.emplace_back(first + k, Image());
            PixelBufferPool::recycle(std::move(pictures[k]));
        }
    }
}

void GIFImageSource::runAhead(std::size_t first) {
    drawInParallel(first, batchSize(), true);
}

void GIFImageSource::drawUpTo(std::size_t next) {
    if (!ensureCanvas()) return;
    lastRequested_.reset();
    catchUp(std::min(next, records_.size()));
}

void GIFImageSource::catchUp(std::size_t next) {
    if (next < nextIndex_) rewind();
    ahead_.clear();
    // Images before the one wanted only need drawing; a long way is expanded in parallel
    // batches.
    while (next - nextIndex_ >= 4)
        drawInParallel(nextIndex_, std::min(next - nextIndex_, batchSize()), false);
    while (nextIndex_ < next)
        advance(nextIndex_);
}

Image GIFImageSource::imageAt(std::size_t index) {
    if (index >= records_.size() || !ensureCanvas()) return {};
    const bool sequential = lastRequested_ && *lastRequested_ + 1 == index;
    lastRequested_ = index;

    // Pictures drawn ahead: those before the request are no longer wanted.
    while (!ahead_.empty() && ahead_.front().first < index)
        ahead_.erase(ahead_.begin());
    if (!ahead_.empty() && ahead_.front().first == index) {
        Image image = std::move(ahead_.front().second);
        ahead_.erase(ahead_.begin());
        return image;
    }
    catchUp(index);
    if (sequential) {
        runAhead(index);
        return imageAt(index);
    }
    if (!advance(index)) return {};
    return snapshot({});
}

} // namespace movlark
