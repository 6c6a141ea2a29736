/*
 * Exercises the undo and redo stacks of EditHistory on real files, because the history deletes the
 * files of redo states that a new edit makes unreachable. The history does not hold the current
 * state: record takes the state before an edit, while popUndo and popRedo take the state being
 * left, put it on the other stack and return the one to show. Each test therefore keeps track of
 * the current snapshot itself.
 */
#include "Viewer/EditHistory.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class EditHistoryFiles : public testing::Test {
protected:
    // The content is just the name: these tests ask whether a file exists, and the frame count is
    // only carried along.
    EditHistory::Snapshot make(const std::string& name, int64_t frames) {
        auto file = dir / name;
        std::ofstream(file) << name;
        return {file, frames};
    }
    std::filesystem::path dir = makeTempDir("history");
    EditHistory history;
};

TEST_F(EditHistoryFiles, TheWorkedSequenceDeletesOnlyTheUndoneState) {
    auto a = make("a.gif", 10), b = make("b.gif", 9), c = make("c.gif", 8), d = make("d.gif", 7);
    history.record(a);
    history.record(b);
    EXPECT_EQ(history.popUndo(c), b);
    EXPECT_EQ(history.popRedo(b), c);
    EXPECT_EQ(history.popUndo(c), b);
    // Undo now holds a, redo holds c, and b is current and so in neither; undo files are listed
    // before redo files.
    EXPECT_EQ(history.allURLs(), (std::vector<std::filesystem::path>{a.url, c.url}));
    history.record(b); // the new edit d replaces b
    EXPECT_EQ(history.undoStack(), (std::vector<EditHistory::Snapshot>{a, b}));
    EXPECT_TRUE(history.redoStack().empty());
    EXPECT_FALSE(std::filesystem::exists(c.url));
    for (const auto& kept : {a, b, d}) EXPECT_TRUE(std::filesystem::exists(kept.url)) << kept.url;
}

TEST_F(EditHistoryFiles, RecordEmptiesTheRedoStackEvenWhenAFileIsAlreadyGone) {
    auto a = make("a.gif", 3), b = make("b.gif", 3), c = make("c.gif", 3), d = make("d.gif", 3);
    history.record(a);
    history.record(b);
    history.popUndo(c);
    history.popUndo(b); // redo: c, b
    // Deleting c will find nothing, which must neither keep the redo stack filled nor spare b.
    std::filesystem::remove(c.url);
    history.record(a);
    EXPECT_TRUE(history.redoStack().empty());
    EXPECT_FALSE(std::filesystem::exists(b.url));
    EXPECT_TRUE(std::filesystem::exists(d.url));
}

TEST_F(EditHistoryFiles, EmptyStacksReturnNothingAndPushNothing) {
    auto a = make("a.gif", 1), b = make("b.gif", 1);
    EXPECT_EQ(history.popUndo(a), std::nullopt);
    EXPECT_EQ(history.popRedo(a), std::nullopt);
    EXPECT_TRUE(history.allURLs().empty());
    history.record(a);
    history.popUndo(b); // redo: b
    EXPECT_EQ(history.popUndo(a), std::nullopt);
    EXPECT_EQ(history.redoStack(), (std::vector<EditHistory::Snapshot>{b}));
}

TEST_F(EditHistoryFiles, RevertingAnExchangeRestoresBothStacks) {
    auto a = make("a.gif", 1), b = make("b.gif", 2), c = make("c.gif", 3);
    history.record(a);
    history.record(b);
    auto undoBefore = history.undoStack();
    auto back = history.popUndo(c);
    ASSERT_TRUE(back);
    // Takes the snapshot popUndo returned, puts it back on the undo stack and drops c from redo,
    // as if the undo had never been asked for.
    history.revertUndo(*back);
    EXPECT_EQ(history.undoStack(), undoBefore);
    EXPECT_TRUE(history.redoStack().empty());

    history.popUndo(c);
    auto redoBefore = history.redoStack();
    auto undoMid = history.undoStack();
    auto forward = history.popRedo(b);
    ASSERT_TRUE(forward);
    history.revertRedo(*forward);
    EXPECT_EQ(history.redoStack(), redoBefore);
    EXPECT_EQ(history.undoStack(), undoMid);
}

TEST_F(EditHistoryFiles, AHundredEditsKeepEveryFile) {
    for (int i = 0; i < 100; ++i) history.record(make("s" + std::to_string(i) + ".gif", i));
    EXPECT_EQ(history.undoStack().size(), 100u);
    for (const auto& url : history.allURLs()) EXPECT_TRUE(std::filesystem::exists(url));
}

} // namespace
} // namespace movlark::test
