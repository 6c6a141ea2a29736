#include "support/AppUnderTest.hpp"
#include "support/Eventually.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A GIF of two frames of width × height in two colours.
fs::path writeSizedGIF(const fs::path& file, int width, int height) {
    GIFFixture gif;
    gif.screenWidth = width;
    gif.screenHeight = height;
    gif.globalPalette = {{230, 30, 30}, {30, 30, 230}};
    gif.images.push_back(solidGIFImage(0, 0, width, height, 0));
    gif.images.push_back(solidGIFImage(0, 0, width, height, 1));
    writeFileBytes(file, gif.bytes());
    return file;
}

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// movlark-app's viewers as the X server shows them: opened from one launch and later hand-overs
// as a file manager does, each found by its title (the file's name), placed and stacked as the
// window manager has them.
class ViewerPlacement : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        xdotool_ = requireProgram("xdotool", "xdotool");
        xprop_ = requireProgram("xprop", "x11-utils");
        apps_ = std::make_unique<AppUnderTest>();
        apps_->environment().set("MOVLARK_CLI", std::nullopt);
        work_ = makeTempDir("documents");
        writeSizedGIF(work_ / "a320.gif", 320, 200);
        writeSizedGIF(work_ / "b240.gif", 240, 160);
        writeSizedGIF(work_ / "c800.gif", 800, 500);
    }
    void TearDown() override {
        apps_.reset();
        XvfbTest::TearDown();
    }

    // The files of the viewers opened, in order, after the first `skipped` (an earlier start's).
    std::vector<std::string> openedViewers(std::size_t skipped = 0) const {
        std::vector<std::string> names;
        for (const auto& record : apps_->trace("viewer"))
            if (record["state"] == "opened")
                names.push_back(fs::path(record["path"].get<std::string>()).filename());
        names.erase(names.begin(), names.begin() + std::ptrdiff_t(std::min(skipped, names.size())));
        return names;
    }

    // The visible windows titled `name`.
    std::vector<unsigned long> windowsTitled(const std::string& name) const {
        const RunResult found =
            runProgram({xdotool_.string(), "search", "--onlyvisible", "--name", "^" + name + "$"});
        std::istringstream list(found.out);
        std::vector<unsigned long> ids;
        for (unsigned long id = 0; list >> id;)
            ids.push_back(id);
        return ids;
    }
    // A window's frame on the screen.
    std::optional<Frame> frameOf(unsigned long id) const {
        const RunResult geometry =
            runProgram({xdotool_.string(), "getwindowgeometry", "--shell", std::to_string(id)});
        std::map<std::string, int> values;
        std::istringstream lines(geometry.out);
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        if (!values.count("WIDTH")) return std::nullopt;
        return Frame{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }

    // The managed windows from bottom to top.
    std::vector<unsigned long> stacking() const {
        std::string list = runProgram({xprop_.string(), "-root", "_NET_CLIENT_LIST_STACKING"}).out;
        std::vector<unsigned long> ids;
        for (std::size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2))
            ids.push_back(std::strtoul(list.c_str() + at, nullptr, 16));
        return ids;
    }

    fs::path xdotool_, xprop_;
    std::unique_ptr<AppUnderTest> apps_;
    fs::path work_;
};

// Files of three sizes, handed over in one call or one at a time: every viewer opens on the
// screen, in the order given, later ones above earlier ones, and none is covered by more than
// 90 % of its area by the viewers above it. A viewer opened centred lies wholly inside a larger
// one opened after it.
TEST_F(ViewerPlacement, ViewersOfMixedSizesStayInSightInTheOrderGiven) {
    struct Row {
        const char* name;
        std::vector<std::vector<std::string>> calls; // the launch's files, then each hand-over's
    };
    const std::vector<Row> rows = {
        {"larger then smaller in one call", {{"a320.gif", "b240.gif"}}},
        {"smaller, larger, largest in one call", {{"b240.gif", "a320.gif", "c800.gif"}}},
        {"largest first in one call", {{"c800.gif", "b240.gif", "a320.gif"}}},
        {"one call each", {{"b240.gif"}, {"a320.gif"}, {"c800.gif"}}},
        {"a call of two, then one of three",
         {{"b240.gif", "c800.gif"}, {"a320.gif", "b240.gif", "c800.gif"}}},
    };
    const Frame screen{0, 0, 1280, 800};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> expected;
        BackgroundProcess* app = nullptr;
        const std::size_t earlier = openedViewers().size();
        for (const std::vector<std::string>& call : row.calls) {
            std::vector<std::string> args = call;
            if (!app) {
                args.insert(args.begin(), "--background");
                app = &apps_->start(args, work_);
            } else {
                const std::size_t handedOver = apps_->trace("instance").size();
                std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.string(), MOVLARK_APP_PROGRAM};
                argv.insert(argv.end(), args.begin(), args.end());
                const RunResult result = runProgram(argv);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                ASSERT_TRUE(eventually([&] { return apps_->trace("instance").size() > handedOver; }, 10s));
            }
            expected.insert(expected.end(), call.begin(), call.end());
            // Each call's viewers are up before the next call, as a person opens them.
            ASSERT_TRUE(eventually([&] { return openedViewers(earlier).size() == expected.size(); }, 30s))
                << openedViewers(earlier).size() << " of " << expected.size() << " viewers opened";
        }
        EXPECT_EQ(openedViewers(earlier), expected) << "not opened in the order given";

        // The viewers as shown, once each is mapped where it goes and stacked.
        std::vector<std::pair<std::string, Frame>> shown; // bottom to top
        const bool settled = eventually(
            [&] {
                std::vector<std::pair<unsigned long, std::pair<std::string, Frame>>> found;
                std::map<std::string, int> seen;
                for (const std::string& name : expected) {
                    if (seen[name]++) continue; // the same file twice: one title, both found at once
                    for (const unsigned long id : windowsTitled(name)) {
                        const std::optional<Frame> frame = frameOf(id);
                        if (!frame) return false;
                        found.push_back({id, {name, *frame}});
                    }
                }
                if (found.size() != expected.size()) return false;
                const std::vector<unsigned long> order = stacking();
                shown.clear();
                for (unsigned long id : order)
                    for (const auto& [fid, viewer] : found)
                        if (fid == id) shown.push_back(viewer);
                return shown.size() == expected.size();
            },
            20s);
        ASSERT_TRUE(settled) << "not every viewer is shown and stacked";

        std::vector<std::string> stackedNames;
        for (const auto& [name, frame] : shown)
            stackedNames.push_back(name);
        EXPECT_EQ(stackedNames, expected) << "the last opened is not on top";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto& [name, frame] = shown[i];
            SCOPED_TRACE(name + " at " + std::to_string(frame.x) + "," + std::to_string(frame.y) + " " +
                         std::to_string(frame.width) + "x" + std::to_string(frame.height));
            EXPECT_GE(frame.x, screen.x);
            EXPECT_GE(frame.y, screen.y);
            EXPECT_LE(frame.x + frame.width, screen.width);
            EXPECT_LE(frame.y + frame.height, screen.height);
            // The share of its pixels a viewer above it covers, counted on a two-pixel grid.
            int covered = 0, all = 0;
            for (int y = frame.y; y < frame.y + frame.height; y += 2)
                for (int x = frame.x; x < frame.x + frame.width; x += 2) {
                    ++all;
                    for (std::size_t above = i + 1; above < shown.size(); ++above)
                        if (shown[above].second.contains(x, y)) {
                            ++covered;
                            break;
                        }
                }
            EXPECT_LE(double(covered) / all, 0.9) << "covered by the viewers opened after it";
        }
        apps_->stop(*app);
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
