/*
 * Pins down the stored form of a library entry: the exact JSON it writes, which variations still
 * read, and how a whole list decodes. One sample entry feeds the tests, which compare its text and
 * then alter copies of it. Reading a single bad object throws, while decoding a list skips and
 * counts the bad objects and reports text that is no array as unreadable.
 */
#include "Library/GIFHistoryEntry.hpp"
#include "Library/GIFHistoryManager.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Sets the five required members and leaves the optional ones unset, so tests can add them or
// check that they stay absent.
GIFHistoryEntry sampleEntry() {
    GIFHistoryEntry entry;
    entry.id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    entry.filename = "clip.gif";
    entry.createdAt = GIFHistoryEntry::fromReferenceSeconds(700000000.5);
    // In Base64 the first three bytes give AQID and 250 gives +g==, so the text exercises both the
    // padding and the plus sign of the standard alphabet.
    entry.bookmarkData = {1, 2, 3, 250};
    entry.fileSize = 1234;
    return entry;
}

TEST(GIFHistoryEntry, StoredFormKeepsMemberOrderAndLeavesOutAbsentOptionals) {
    GIFHistoryEntry entry = sampleEntry();
    // Compared as text, since parsing into a sorted JSON object would hide a change in member
    // order.
    EXPECT_EQ(entry.toJSON().dump(), R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","filename":"clip.gif",)"
                                     R"("createdAt":700000000.5,"bookmarkData":"AQID+g==","fileSize":1234})");
    entry.duration = 1.0;
    entry.pixelWidth = 64;
    entry.pixelHeight = 48;
    EXPECT_EQ(entry.toJSON().dump(), R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","filename":"clip.gif",)"
                                     R"("createdAt":700000000.5,"bookmarkData":"AQID+g==","fileSize":1234,)"
                                     R"("duration":1.0,"pixelWidth":64,"pixelHeight":48})");
    // The round trip goes through dumped text, so it covers what a reader of the stored bytes
    // would get and not just the object in memory.
    EXPECT_EQ(GIFHistoryEntry::fromJSON(nlohmann::json::parse(entry.toJSON().dump())), entry);
}

TEST(GIFHistoryEntry, ReferenceDateIsTheStartOf2001) {
    const auto date = GIFHistoryEntry::fromReferenceSeconds(0);
    // From 1970 to 2001 there are 31 years with 8 leap days, 11323 days in all, and 11323 × 86400
    // = 978307200.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count(), 978307200);
    EXPECT_DOUBLE_EQ(GIFHistoryEntry::referenceSeconds(date), 0);
}

TEST(GIFHistoryEntry, DecodingNeedsTheFiveRequiredMembersWithTheirKinds) {
    const nlohmann::json good = nlohmann::json::parse(sampleEntry().toJSON().dump());
    struct Row {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool reads;
    };
    const std::vector<Row> rows = {
        {"as written", [](nlohmann::json&) {}, true},
        {"members in another order plus unknown ones",
         [](nlohmann::json& o) {
             nlohmann::json copy = nlohmann::json::object();
             copy["extra"] = {1, 2};
             for (auto it = o.rbegin(); it != o.rend(); ++it) copy[it.key()] = *it;
             o = copy;
         },
         true},
        {"null optionals", [](nlohmann::json& o) { o["duration"] = nullptr, o["pixelWidth"] = nullptr; }, true},
        {"lower-case id", [](nlohmann::json& o) { o["id"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"; }, true},
        {"integer date", [](nlohmann::json& o) { o["createdAt"] = 5; }, true},
        {"no fileSize", [](nlohmann::json& o) { o.erase("fileSize"); }, false},
        {"no id", [](nlohmann::json& o) { o.erase("id"); }, false},
        {"no createdAt", [](nlohmann::json& o) { o.erase("createdAt"); }, false},
        {"no bookmarkData", [](nlohmann::json& o) { o.erase("bookmarkData"); }, false},
        {"no filename", [](nlohmann::json& o) { o.erase("filename"); }, false},
        {"id not a UUID", [](nlohmann::json& o) { o["id"] = "../../etc"; }, false},
        {"bookmark not Base64", [](nlohmann::json& o) { o["bookmarkData"] = "%%"; }, false},
        {"fractional fileSize", [](nlohmann::json& o) { o["fileSize"] = 1.5; }, false},
        {"string duration", [](nlohmann::json& o) { o["duration"] = "1"; }, false},
        {"not an object", [](nlohmann::json& o) { o = nlohmann::json::array(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row alters a fresh copy, so one row's damage cannot reach the next.
        nlohmann::json object = good;
        row.change(object);
        if (row.reads) {
            GIFHistoryEntry entry = GIFHistoryEntry::fromJSON(object);
            // The same upper-case id is expected in every row that reads, so the lower-case row
            // also proves that ids are normalised.
            EXPECT_EQ(entry.id, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
            // The sample has no duration, and a null one must read as absent, not as zero.
            EXPECT_FALSE(entry.duration);
        } else {
            // The JSON library's own exceptions do not derive from runtime_error, so one that
            // escaped untranslated would fail here.
            EXPECT_THROW(GIFHistoryEntry::fromJSON(object), std::runtime_error);
        }
    }
}

TEST(GIFHistoryEntry, AStoredListReadsObjectByObject) {
    const std::string good = sampleEntry().toJSON().dump();
    struct Row {
        const char* name;
        std::string text;
        std::size_t entries;
        std::size_t skipped;
        bool unreadable;
    };
    // A bad object costs only itself: good, good, {"id":1}, good gives 3 entries and 1 skipped.
    // When the text as a whole is no array, unreadable is set and skipped stays 0, as there were
    // no objects to count.
    const std::vector<Row> rows = {
        {"empty array", "[]", 0, 0, false},
        {"one good", "[" + good + "]", 1, 0, false},
        {"one bad of four", "[" + good + "," + good + R"(,{"id":1},)" + good + "]", 3, 1, false},
        {"not JSON", "[{\"id\":", 0, 0, true},
        {"an object, not an array", good, 0, 0, true},
        {"empty bytes", "", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = GIFHistoryManager::decode(std::vector<uint8_t>(row.text.begin(), row.text.end()));
        EXPECT_EQ(decoded.entries.size(), row.entries);
        EXPECT_EQ(decoded.skipped, row.skipped);
        EXPECT_EQ(decoded.unreadable, row.unreadable);
    }
}

} // namespace
} // namespace movlark::test
