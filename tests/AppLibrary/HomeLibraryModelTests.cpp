/*
 * Drives a HomeLibraryModel over an in-memory list and checks what becomes of its selection when
 * entries are added, deleted or stepped through. The fixture gives the model a store of two
 * functions: one returns a copy of library_, the other erases an entry from it and posts the
 * history notice. A posted notice refreshes the model only once the test runs the ManualExecutor,
 * so a test can look at the state between the post and the refresh. Lists run from newest to
 * oldest, so a higher index is an older entry.
 */
#include "Shell/NotificationCenter.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Settings/SettingsNotification.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A library held in memory, changed by the test or by the model's deletes.
class HomeLibraryModelTest : public ::testing::Test {
protected:
    HomeLibraryModelTest() { setLibrary({"A", "B", "C", "D"}); }

    // Posts no notice, so a model that already exists keeps its old entries until the test posts
    // one or calls refresh().
    void setLibrary(const std::vector<std::string>& ids) {
        library_.clear();
        for (const std::string& id : ids) {
            GIFHistoryEntry entry;
            entry.id = id;
            entry.filename = id + ".gif";
            library_.push_back(entry);
        }
    }
    // Both store functions capture the fixture, so the model must not outlive it; the tests hold
    // it in a local, which goes first.
    std::unique_ptr<HomeLibraryModel> makeModel() {
        return std::make_unique<HomeLibraryModel>(
            executor_, HomeLibraryModel::Store{[this] { return library_; },
                                               [this](const std::string& id) {
                                                   // The erase comes before the post, so a refresh
                                                   // caused by the notice already finds the entry gone.
                                                   // An unknown id erases nothing but still posts.
                                                   std::erase_if(library_,
                                                                 [&](const auto& e) { return e.id == id; });
                                                   NotificationCenter::defaultCenter().post(
                                                       SettingsNotification::gifHistoryChanged);
                                               }});
    }
    // Keeps the model's order, so one comparison checks both which entries there are and how they
    // are sorted.
    static std::vector<std::string> ids(const HomeLibraryModel& model) {
        std::vector<std::string> result;
        for (const auto& entry : model.entries())
            result.push_back(entry.id);
        return result;
    }

    ManualExecutor executor_;
    std::vector<GIFHistoryEntry> library_;
};

TEST_F(HomeLibraryModelTest, StartsFilledWithNothingSelected) {
    auto model = makeModel();
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_FALSE(model->selectedID());
}

TEST_F(HomeLibraryModelTest, ChangesElsewhereKeepOrRepairTheSelectionOneTurnLater) {
    auto model = makeModel();
    model->select("C");
    // C moves from index 2 to index 3. A selection remembered by position would now be on B.
    setLibrary({"N", "A", "B", "C", "D"});
    NotificationCenter::defaultCenter().post(SettingsNotification::gifHistoryChanged);
    EXPECT_EQ(model->entries().size(), 4u) << "refreshed inside the post";
    executor_.runPending();
    EXPECT_EQ(model->entries().size(), 5u);
    EXPECT_EQ(model->selectedID(), "C") << "the selection follows its entry";

    setLibrary({"N", "A"});
    NotificationCenter::defaultCenter().post(SettingsNotification::gifHistoryChanged);
    executor_.runPending();
    EXPECT_EQ(model->selectedID(), "N") << "the newest when the selected entry went";

    // refresh() called directly takes effect at once, without the executor. The empty list clears
    // the selection, and A's return below must not bring one back.
    setLibrary({});
    model->refresh();
    EXPECT_FALSE(model->selectedID());
    setLibrary({"A"});
    model->refresh();
    EXPECT_FALSE(model->selectedID()) << "a refresh never creates a selection";
}

TEST_F(HomeLibraryModelTest, DeleteMovesTheSelectionToTheOlderNeighbourElseTheNewer) {
    struct Case {
        std::vector<std::string> library;
        std::optional<std::string> selected;
        std::string deleted;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"A", "B", "C", "D"}, "B", "B", "C"}, // the middle: the next, older one
        {{"A", "B", "C", "D"}, "D", "D", "C"}, // the last: the previous one
        {{"A"}, "A", "A", std::nullopt},       // the only one: none
        {{"A", "B", "C"}, "A", "C", "A"},      // another entry: the selection stays
        {{"A", "B", "C"}, std::nullopt, "B", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted + " of " + std::to_string(c.library.size()));
        setLibrary(c.library);
        // The model takes its entries when it is made, so the row's library has to be set first.
        auto model = makeModel();
        model->select(c.selected);
        // The selection moves within this call, before the notice is run: deleting B from A B C D
        // leaves A C D with C selected, at the index B had.
        model->deleteEntry(c.deleted);
        EXPECT_EQ(model->selectedID(), c.expected);
        const std::vector<std::string> left = ids(*model);
        EXPECT_EQ(std::count(left.begin(), left.end(), c.deleted), 0);
        executor_.runPending(); // the store's notice refreshes once more
        // A refresh that still held the deleted B would pick the first entry, A, as for a change
        // made elsewhere. C here shows the delete had settled the selection already.
        EXPECT_EQ(model->selectedID(), c.expected);
    }
}

TEST_F(HomeLibraryModelTest, MoveSelectionClampsWithoutWrapping) {
    auto model = makeModel();
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedID(), "A") << "nothing selected: the first, whatever the step";
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedID(), "A");
    // From A at index 0 a step of 2 reaches C; the step of 5 after it would reach index 7 and is
    // held at 3, D.
    model->moveSelection(2);
    EXPECT_EQ(model->selectedID(), "C");
    model->moveSelection(5);
    EXPECT_EQ(model->selectedID(), "D");
    // An id that is not in the list counts as no selection, so the step lands on A whatever was
    // selected before.
    model->select("gone");
    model->moveSelection(1);
    EXPECT_EQ(model->selectedID(), "A");

    setLibrary({});
    auto empty = makeModel();
    empty->moveSelection(1);
    EXPECT_FALSE(empty->selectedID());
}

// Up and down in the grid: A B C on the first row of three, D E below.
TEST_F(HomeLibraryModelTest, MoveSelectionByRowsKeepsTheColumnAndStopsAtTheEnds) {
    setLibrary({"A", "B", "C", "D", "E"});
    struct Case {
        std::optional<std::string> selected;
        int rows;
        int columns;
        std::optional<std::string> expected;
    };
    // With three columns, C at index 2 plus 3 gives 5, past the last index 4, and lands on E
    // because there is a second row. D at index 3 is on the last row already, so it stays put and
    // does not slide on to E.
    const Case cases[] = {
        {"A", 1, 3, "D"},          // down a row, same column
        {"B", 1, 3, "E"},          //
        {"C", 1, 3, "E"},          // the row below ends before the column: its last entry
        {"D", 1, 3, "D"},          // the last row: stays
        {"E", -1, 3, "B"},         // up a row
        {"B", -1, 3, "B"},         // the first row: stays
        {"A", 1, 1, "B"},          // one column (the list): a row is an entry
        {std::nullopt, -1, 3, "A"} // nothing selected: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.value_or("none") + " by " + std::to_string(c.rows) + " in " +
                     std::to_string(c.columns) + " columns");
        auto model = makeModel();
        model->select(c.selected);
        model->moveSelectionByRows(c.rows, c.columns);
        EXPECT_EQ(model->selectedID(), c.expected);
    }
}

TEST_F(HomeLibraryModelTest, NoticesAfterTheModelIsGoneReachNothing) {
    auto model = makeModel();
    // Posted while the model still listens, so its refresh is already queued when the model is
    // destroyed. Running the queue afterwards must not touch the dead model.
    NotificationCenter::defaultCenter().post(SettingsNotification::gifHistoryChanged);
    model.reset();
    EXPECT_NO_FATAL_FAILURE(executor_.runPending());
}

} // namespace
} // namespace movlark::test
