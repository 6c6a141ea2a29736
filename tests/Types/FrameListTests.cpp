/*
 * Checks that slicing, picking, joining and transforming a FrameList give the right frames in the
 * right order, and that these edits cost no decoding until a frame is read. Each test picture
 * carries its number in its first byte, so a list can be read back as plain integers. Lists are
 * built either from frames held in memory or from a counting source that makes a picture per
 * request.
 */
#include "Types/FrameList.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A 1×1 picture whose blue byte names the frame, so a list's order can be read back.
Image tagged(int tag) {
    // The number is cut to one byte, so pictures can be told apart for 0 to 255; the largest index
    // used here is 99.
    return Image::adopt(1, 1, std::vector<uint8_t>{static_cast<uint8_t>(tag), 0, 0, 255});
}

// A null image gives -1, which no stored byte can equal.
int tagOf(const Image& image) {
    return image ? image.bytes()[0] : -1;
}

// The delay follows from the number, 0.01 × (i + 1), so frame 7 lasts 0.08 and a test can tell
// that a delay moved along with its picture.
std::vector<ProcessedFrame> tenFrames() {
    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < 10; ++i) frames.push_back({tagged(i), 0.01 * (i + 1), std::nullopt});
    return frames;
}

std::vector<int> tags(const FrameList& list) {
    std::vector<int> out;
    for (ProcessedFrame frame : list) out.push_back(tagOf(frame.image));
    return out;
}

// Counts decodes and holds nothing, as a file read on demand would with an empty cache.
class CountingSource final : public FrameSource {
public:
    explicit CountingSource(std::size_t count) : count_(count) {}
    std::size_t size() const override { return count_; }
    double delay(std::size_t) const override { return 0.1; }
    ProcessedFrame frame(std::size_t index) const override {
        ++decodes;
        return {tagged(static_cast<int>(index)), 0.1, std::nullopt};
    }
    // Always null, so a caller that looks for a cached picture has to go without or ask for a
    // decode through frame().
    Image cachedImage(std::size_t) const override { return Image(); }
    // Mutable because frame() is const, and atomic so that the count holds if frames are asked for
    // from several threads.
    mutable std::atomic<int> decodes{0};

private:
    std::size_t count_;
};

// Slices are half-open, and positions count within the list being edited. slice(2, 8) holds frames
// 2 to 7, so picking 0 and 5 from it gives 2 and 7.
TEST(FrameList, EditsComposeInOrderAndKeepDelays) {
    const FrameList all(tenFrames());
    const std::vector<std::size_t> picks{7, 2, 2, 9};
    struct Row {
        const char* name;
        FrameList list;
        std::vector<int> expected;
    } rows[] = {
        {"whole", all, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"slice", all.slice(3, 6), {3, 4, 5}},
        {"empty slice", all.slice(4, 4), {}},
        {"subset keeps order and repeats", all.subset(picks), {7, 2, 2, 9}},
        {"subset of a slice", all.slice(2, 8).subset(std::vector<std::size_t>{0, 5}), {2, 7}},
        {"join", all.slice(8, 10).appending(all.slice(0, 2)), {8, 9, 0, 1}},
        {"join with empty", FrameList().appending(all.slice(1, 2)).appending(FrameList()), {1}},
        {"slice of a join", all.slice(8, 10).appending(all.slice(0, 3)).slice(1, 4), {9, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tags(row.list), row.expected);
        // Stops the test on a mismatch, since the loop below indexes expected by the list's
        // positions.
        ASSERT_EQ(row.list.size(), row.expected.size());
        for (std::size_t i = 0; i < row.list.size(); ++i)
            EXPECT_DOUBLE_EQ(row.list.delay(i), 0.01 * (row.expected[i] + 1));
    }
}

TEST(FrameList, HeldFramesShareTheirPixels) {
    std::vector<ProcessedFrame> frames = tenFrames();
    // Taken before the vector is moved into the list; the same address afterwards shows that the
    // pixels were not copied.
    const uint8_t* first = frames[0].image.bytes();
    const FrameList list(std::move(frames));
    EXPECT_TRUE(list.isResident());
    EXPECT_EQ(list.image(0).bytes(), first);
    EXPECT_EQ(list.slice(0, 1).cachedImage(0).bytes(), first);
    // Asking for a cached picture past the end gives a null image, where frame() and delay()
    // throw.
    EXPECT_EQ(list.cachedImage(10).isNull(), true);
}

TEST(FrameList, OutOfRangeIsAnErrorNotAGuess) {
    const FrameList list(tenFrames());
    EXPECT_THROW(list.frame(10), std::out_of_range);
    EXPECT_THROW(list.delay(10), std::out_of_range);
    EXPECT_THROW(list.slice(5, 11), std::out_of_range);
    EXPECT_THROW(list.slice(6, 5), std::out_of_range);
    EXPECT_THROW(list.subset(std::vector<std::size_t>{0, 10}), std::out_of_range);
    EXPECT_THROW(FrameList().image(0), std::out_of_range);
    EXPECT_TRUE(FrameList(std::vector<ProcessedFrame>{}).empty());
}

TEST(FrameList, OnDemandFramesAreReadOnlyWhenAsked) {
    auto source = std::make_shared<CountingSource>(100);
    const FrameList list(source);
    EXPECT_FALSE(list.isResident());

    int calls = 0;
    // The slice starts at 10, so picks 0, 40 and 79 are source frames 10, 50 and 89, which the
    // transform turns into 11, 51 and 90. The frame joined on afterwards stays 0, because the
    // transform comes earlier in the chain.
    const FrameList edited = list.slice(10, 90)
                                 .subset(std::vector<std::size_t>{0, 40, 79})
                                 .transformed([&calls](const Image& image) {
                                     ++calls;
                                     return tagged(tagOf(image) + 1);
                                 })
                                 .appending(list.slice(0, 1));
    EXPECT_EQ(source->decodes, 0);
    EXPECT_EQ(edited.size(), 4u);
    EXPECT_DOUBLE_EQ(edited.delay(3), 0.1);
    EXPECT_TRUE(edited.cachedImage(0).isNull());
    EXPECT_EQ(source->decodes, 0);
    EXPECT_FALSE(edited.isResident());

    EXPECT_EQ(tags(edited), (std::vector<int>{11, 51, 90, 0}));
    // One pass over four frames costs four decodes, and three transform calls because the joined
    // frame has none.
    EXPECT_EQ(source->decodes, 4);
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace movlark
