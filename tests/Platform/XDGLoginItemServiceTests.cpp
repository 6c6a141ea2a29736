#include "Platform/LaunchAtLogin.hpp"
#include "Platform/LoginItemError.hpp"
#include "Platform/XDGLoginItemService.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms::owner_all) {
    std::ofstream(path) << text;
    fs::permissions(path, permissions);
}

class XDGLoginItemServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        autostart = test::testHome() / "config" / "autostart";
        environment.set("XDG_CONFIG_HOME", (test::testHome() / "config").string());
        helper = test::makeTempDir("app") / "movlark-login-helper";
        writeText(helper, "#!/bin/sh\n");
    }

    XDGLoginItemService item() const { return LaunchAtLogin::helperItem(helper); }
    fs::path entry() const { return autostart / "com.movlark.Movlark.LoginHelper.desktop"; }

    test::ScopedEnvironment environment;
    fs::path autostart;
    fs::path helper;
};

TEST_F(XDGLoginItemServiceTest, KeepsItsEntryInTheAutostartFolderOfTheConfigHome) {
    const fs::path home = test::testHome();
    struct Row {
        const char* name;
        std::optional<std::string> config;
        fs::path folder;
    };
    const Row rows[] = {
        {"XDG_CONFIG_HOME", (home / "elsewhere").string(), home / "elsewhere/autostart"},
        {"unset: under HOME", std::nullopt, home / ".config/autostart"},
        {"relative: ignored", "relative/config", home / ".config/autostart"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", row.config);
        EXPECT_EQ(XDGLoginItemService::autostartFolder(), row.folder);
        EXPECT_EQ(item().entryPath(), row.folder / "com.movlark.Movlark.LoginHelper.desktop");
        EXPECT_EQ(LaunchAtLogin::mainAppItem("/opt/movlark/movlark-app").entryPath(),
                  row.folder / "com.movlark.Movlark.desktop");
    }
    EXPECT_EQ(LaunchAtLogin::helperBeside("/opt/movlark/movlark-app"), "/opt/movlark/movlark-login-helper");
}

// Enabled means the session will run the entry; a missing helper shows only while nothing is
// registered, so that a stale entry can still be seen and switched off.
TEST_F(XDGLoginItemServiceTest, StatusFollowsTheEntryAndTheHelperProgram) {
    struct Row {
        const char* name;
        std::optional<std::string> entryText;
        std::optional<fs::perms> helperPermissions; // none: no helper program
        bool helperIsFolder;
        LoginItemStatus status;
        bool entryIsFIFO = false;
    };
    const auto executable = fs::perms::owner_all;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write;
    const std::string entryText = "[Desktop Entry]\nType=Application\nName=X\nExec=x\n";
    const std::string hiddenText = entryText + "Hidden=true\n";
    const Row rows[] = {
        {"no entry", std::nullopt, executable, false, LoginItemStatus::notRegistered},
        {"no entry, no helper", std::nullopt, std::nullopt, false, LoginItemStatus::notFound},
        {"no entry, helper not executable", std::nullopt, plain, false, LoginItemStatus::notFound},
        {"no entry, a folder in the helper's place", std::nullopt, std::nullopt, true,
         LoginItemStatus::notFound},
        {"entry", entryText, executable, false, LoginItemStatus::enabled},
        {"entry, no helper", entryText, std::nullopt, false, LoginItemStatus::enabled},
        {"hidden entry", hiddenText, executable, false, LoginItemStatus::notRegistered},
        {"hidden entry, no helper", hiddenText, std::nullopt, false, LoginItemStatus::notFound},
        {"Hidden=false", entryText + "Hidden=false\n", executable, false, LoginItemStatus::enabled},
        {"a FIFO in the entry's place", std::nullopt, executable, false, LoginItemStatus::notRegistered,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(helper);
        fs::remove_all(autostart);
        if (row.helperPermissions) writeText(helper, "#!/bin/sh\n", *row.helperPermissions);
        if (row.helperIsFolder) fs::create_directory(helper);
        if (row.entryText) {
            fs::create_directories(autostart);
            writeText(entry(), *row.entryText, plain);
        }
        if (row.entryIsFIFO) {
            fs::create_directories(autostart);
            ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
        }
        EXPECT_EQ(item().status(), row.status);
    }
}

TEST_F(XDGLoginItemServiceTest, RegisteringWritesTheWholeEntryAndUnregisteringRemovesIt) {
    auto service = item();
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_EQ(test::readFileText(entry()), "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Movlark Login Helper\n"
                                           "Exec=\"" +
                                               helper.string() +
                                               "\"\n"
                                               "Terminal=false\n"
                                               "NoDisplay=true\n");
    EXPECT_EQ(test::fileNames(autostart), std::vector<std::string>{entry().filename().string()});

    // An entry the desktop hid is replaced by a live one.
    writeText(entry(), "[Desktop Entry]\nName=Old\nExec=old\nHidden=true\n");
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_EQ(test::fileNames(autostart), std::vector<std::string>{entry().filename().string()});

    service.unregisterItem();
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(test::fileNames(autostart).empty());
    service.unregisterItem(); // nothing registered: nothing to do
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
}

TEST_F(XDGLoginItemServiceTest, AFailedRegistrationLeavesWhatWasThere) {
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::string description; // the start of the error's text
    };
    const Row rows[] = {
        {"no helper", [&] { fs::remove(helper); }, "no program at " + helper.string()},
        {"the autostart folder is a file",
         [&] {
             fs::create_directories(autostart.parent_path());
             writeText(autostart, "x");
         },
         "could not create " + autostart.string() + ": "},
        {"a folder holds the entry's place", [&] { fs::create_directories(entry() / "inside"); },
         "could not write " + entry().string() + ": Is a directory"},
        {"a path a key file cannot carry",
         [&] {
             helper = test::makeTempDir("bad\x01name") / "movlark-login-helper";
             writeText(helper, "#!/bin/sh\n");
         },
         "cannot start "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path helperBefore = helper;
        row.prepare();
        const auto before = fs::exists(autostart) && fs::is_directory(autostart) ? test::fileNames(autostart)
                                                                                 : std::vector<std::string>{};
        auto service = item();
        try {
            service.registerItem();
            ADD_FAILURE() << "registered";
        } catch (const LoginItemError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(row.description, 0), 0u) << error.what();
        }
        if (fs::is_directory(autostart)) {
            EXPECT_EQ(test::fileNames(autostart), before);
        }
        std::error_code ignored;
        fs::remove_all(autostart, ignored);
        helper = helperBefore;
        writeText(helper, "#!/bin/sh\n");
    }
}

TEST_F(XDGLoginItemServiceTest, AFailedUnregistrationSaysWhy) {
    fs::create_directories(entry() / "inside");
    auto service = item();
    try {
        service.unregisterItem();
        ADD_FAILURE() << "unregistered";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(std::string(error.what()), "could not remove " + entry().string() + ": Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(entry() / "inside"));
}

} // namespace
} // namespace movlark
