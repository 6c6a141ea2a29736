#include "App/ui/WindowTracer.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <fstream>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

std::vector<nlohmann::json> windowRecords(const std::filesystem::path& path) {
    std::vector<nlohmann::json> found;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto value = nlohmann::json::parse(line);
        if (value["event"] == "window") found.push_back(value);
    }
    return found;
}

TEST(QtMainExecutor, RunsWorkOnTheGuiThreadInOrderAndCancelsDelayedWork) {
    qtApplication();
    QtMainExecutor executor;
    std::vector<std::string> ran;
    std::thread::id guiThread = std::this_thread::get_id();
    bool allOnGuiThread = true;
    ScheduledTask later;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            executor.post([&, i] {
                allOnGuiThread = allOnGuiThread && std::this_thread::get_id() == guiThread;
                ran.push_back("post " + std::to_string(i));
            });
        later = executor.postAfter(0.05, [&] { ran.push_back("later"); });
    });
    poster.join();
    // The application outlives the test: work still waiting when the test ends must not run into
    // a later test through this one's gone locals.
    struct CancelAtExit {
        ScheduledTask& task;
        ~CancelAtExit() { task.cancel(); }
    } laterGoesWithTheTest{later};
    ScheduledTask cancelled = executor.postAfter(0.02, [&] { ran.push_back("cancelled"); });
    EXPECT_TRUE(ran.empty()) << "ran inside post";
    cancelled.cancel();
    // The cancelled task was due first: by the time the later one has run, it would have too.
    EXPECT_TRUE(processEventsUntil([&] { return ran.size() >= 4; }));
    EXPECT_TRUE(allOnGuiThread);
    EXPECT_EQ(ran, (std::vector<std::string>{"post 0", "post 1", "post 2", "later"}));
}

// What a person sees of a window reaches the trace: its name, title and place, and the named
// controls in view; a record again after each change, none when nothing changed.
TEST(WindowTracer, RecordsWindowsAndTheirNamedControlsOnEachChange) {
    qtApplication();
    const std::filesystem::path path = makeTempDir("trace") / "trace.jsonl";
    ScopedEnvironment environment;
    environment.set("MOVLARK_TRACE_FILE", path.string());
    WindowTracer tracer;

    QWidget window;
    window.setObjectName("settingsWindow");
    window.setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea;
    scroll->setFixedSize(200, 100);
    auto* content = new QWidget;
    content->setFixedSize(180, 400);
    auto* top = new QPushButton("Top", content);
    top->setObjectName("settings.toggle.top");
    top->setGeometry(10, 10, 100, 30);
    auto* bottom = new QPushButton("Bottom", content);
    bottom->setObjectName("settings.toggle.bottom");
    bottom->setGeometry(10, 350, 100, 30);
    auto* unnamed = new QPushButton("Unnamed", content);
    unnamed->setGeometry(10, 50, 100, 30);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    window.setGeometry(100, 120, 260, 160);
    window.show();
    processEventsFor(100);

    auto records = windowRecords(path);
    ASSERT_FALSE(records.empty());
    const nlohmann::json first = records.back();
    EXPECT_EQ(first["objectName"], "settingsWindow");
    EXPECT_EQ(first["title"], "Settings");
    EXPECT_EQ(first["rect"], (nlohmann::json{{"x", 100}, {"y", 120}, {"width", 260}, {"height", 160}}));
    ASSERT_TRUE(first["controls"].contains("settings.toggle.top")) << first.dump();
    EXPECT_FALSE(first["controls"].contains("settings.toggle.bottom")) << "scrolled out of view";
    EXPECT_EQ(first["controls"].size(), 1u) << first.dump();
    const QPoint topGlobal = top->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(first["controls"]["settings.toggle.top"],
              (nlohmann::json{{"x", topGlobal.x()}, {"y", topGlobal.y()}, {"width", 100}, {"height", 30}}));

    // Nothing changed: no new record.
    const std::size_t before = records.size();
    window.update();
    processEventsFor(50);
    EXPECT_EQ(windowRecords(path).size(), before);

    // Scrolling to the bottom brings the other control into view and takes the first away.
    scroll->ensureWidgetVisible(bottom);
    processEventsFor(50);
    records = windowRecords(path);
    ASSERT_GT(records.size(), before);
    EXPECT_TRUE(records.back()["controls"].contains("settings.toggle.bottom")) << records.back().dump();
    EXPECT_FALSE(records.back()["controls"].contains("settings.toggle.top")) << records.back().dump();

    window.setWindowTitle("Settings — General");
    window.move(140, 160);
    processEventsFor(50);
    records = windowRecords(path);
    EXPECT_EQ(records.back()["title"], "Settings — General");
    const QRect moved = window.geometry();
    EXPECT_EQ(records.back()["rect"],
              (nlohmann::json{{"x", moved.x()}, {"y", moved.y()}, {"width", 260}, {"height", 160}}));
    EXPECT_NE(moved.topLeft(), QPoint(100, 120));
    for (const auto& record : records)
        EXPECT_EQ(record["objectName"], "settingsWindow") << record.dump();
}

// A dialog whose own destructor still changes a child (as a file dialog's does), so the dialog is
// due a record while its base destructor deletes the children one by one.
class DialogTidyingUpOnDelete : public QDialog {
public:
    using QDialog::QDialog;
    ~DialogTidyingUpOnDelete() override {
        if (field) field->hide();
    }
    QLineEdit* field = nullptr;
};

// Deleting a dialog deletes its children in turn; a visible popup among them is hidden then,
// from inside the dialog's destructor, while the dialog's child list holds emptied entries.
// Its record must not walk the dialog; the hidden popup and the dialog are still reported.
TEST(WindowTracer, AWindowHiddenWhileAnotherIsDeletedIsRecordedWithoutWalkingIt) {
    qtApplication();
    const std::filesystem::path path = makeTempDir("trace") / "trace.jsonl";
    ScopedEnvironment environment;
    environment.set("MOVLARK_TRACE_FILE", path.string());
    WindowTracer tracer;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* dialog = new DialogTidyingUpOnDelete;
        dialog->setObjectName("saveDialog");
        dialog->field = new QLineEdit(dialog);
        dialog->field->setObjectName("fileName");
        auto* other = new QLineEdit(dialog);
        other->setObjectName("folder");
        // Last child, so it is deleted after the others have left the list.
        auto* popup = new QWidget(dialog, Qt::Tool);
        popup->setObjectName("completer");
        dialog->setGeometry(100, 100, 300, 200);
        dialog->show();
        popup->setGeometry(120, 320, 100, 40);
        popup->show();
        processEventsFor(50);
        dialog->accept();
        delete dialog;
        processEventsFor(50);
    }
    bool popupHidden = false;
    bool dialogHidden = false;
    for (const auto& record : windowRecords(path)) {
        if (record["visible"] == true) continue;
        popupHidden = popupHidden || record["objectName"] == "completer";
        dialogHidden = dialogHidden || record["objectName"] == "saveDialog";
        EXPECT_TRUE(record["controls"].empty()) << record.dump();
    }
    EXPECT_TRUE(popupHidden);
    EXPECT_TRUE(dialogHidden);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
