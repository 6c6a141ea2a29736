#include "App/SingleInstance.hpp"
#include "Platform/TempFolder.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Collects the messages the instance hands to its handler.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<InstanceMessage> messages;

    SingleInstance::Handler handler() {
        return [this](InstanceMessage message) {
            std::lock_guard lock(mutex);
            messages.push_back(std::move(message));
            arrived.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return messages.size() >= count; });
    }
};

UniqueFd connectRaw(const std::filesystem::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolder) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    EXPECT_EQ(folder, testHome() / "runtime" / "movlark");
    auto instance = SingleInstance::claim(folder);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->socketPath(), folder / "app.socket");
    struct stat st {};
    ASSERT_EQ(::lstat(instance->socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::exists(folder / "app.lock"));
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsOver) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    EXPECT_FALSE(SingleInstance::isRunning(folder));
    auto instance = SingleInstance::claim(folder);
    ASSERT_TRUE(instance);
    Inbox inbox;
    instance->startAccepting(inbox.handler());
    EXPECT_TRUE(SingleInstance::isRunning(folder));

    EXPECT_EQ(SingleInstance::claim(folder), nullptr);
    const std::vector<std::string> args = {"/tmp/a b.gif", "movlark://open?x=\"1\"", "ünïcode", ""};
    SingleInstance::handOver(folder, InstanceMessage{"/home/someone", args});
    SingleInstance::handOver(folder, InstanceMessage{"/", {}});
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.messages[0].cwd, "/home/someone");
    EXPECT_EQ(inbox.messages[0].args, args);
    EXPECT_EQ(inbox.messages[1].cwd, "/");
    EXPECT_TRUE(inbox.messages[1].args.empty());

    // Gone with its owner: the socket is removed and the next start becomes the instance.
    instance.reset();
    EXPECT_FALSE(std::filesystem::exists(folder / "app.socket"));
    EXPECT_FALSE(SingleInstance::isRunning(folder));
    EXPECT_TRUE(SingleInstance::claim(folder));
}

TEST(SingleInstance, AStaleSocketOrFileIsReplaced) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    const std::filesystem::path path = folder / "app.socket";
    {
        // A socket whose program died without removing it.
        UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(dead.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    auto first = SingleInstance::claim(folder);
    ASSERT_TRUE(first);
    first.reset();

    std::ofstream(path) << "not a socket";
    auto second = SingleInstance::claim(folder);
    ASSERT_TRUE(second);
    EXPECT_TRUE(SingleInstance::isRunning(folder));
}

TEST(SingleInstance, ProgramsStartingTogetherMakeOneInstance) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    std::vector<std::unique_ptr<SingleInstance>> claimed(8);
    std::vector<std::thread> starts;
    for (auto& slot : claimed) starts.emplace_back([&slot, &folder] { slot = SingleInstance::claim(folder); });
    for (auto& start : starts) start.join();
    EXPECT_EQ(std::count_if(claimed.begin(), claimed.end(), [](const auto& c) { return c != nullptr; }), 1);
}

TEST(SingleInstance, ProbesAndBadFramesAreDroppedWithoutAnAnswer) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    auto instance = SingleInstance::claim(folder);
    ASSERT_TRUE(instance);
    Inbox inbox;
    instance->startAccepting(inbox.handler());

    struct Row {
        const char* label;
        std::string bytes;
    };
    auto frame = [](const std::string& body, uint32_t length) {
        std::string out = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        return out + body;
    };
    const Row rows[] = {
        {"liveness probe", ""},
        {"over 64 KiB", frame(std::string(10, 'x'), 64 * 1024 + 1)},
        {"not JSON", frame("hello", 5)},
        {"args not texts", frame(R"({"cwd":"/","args":[1]})", 22)},
        {"no cwd", frame(R"({"args":[]})", 11)},
        // Paths the system would cut at the NUL: another file than the sender named.
        {"NUL in an argument", frame(R"({"cwd":"/","args":["a.gif\u0000.txt"]})", 38)},
        {"NUL in the folder", frame(R"({"cwd":"/tmp\u0000/x","args":["a.gif"]})", 39)},
        {"short header", std::string("\0\0", 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UniqueFd client = connectRaw(instance->socketPath());
        ASSERT_TRUE(client);
        if (!row.bytes.empty()) {
            ASSERT_EQ(::send(client.get(), row.bytes.data(), row.bytes.size(), 0), ssize_t(row.bytes.size()));
        }
        ::shutdown(client.get(), SHUT_WR);
        char answer[8];
        // Closed without an answer (a reset when the instance left bytes unread).
        EXPECT_LE(::recv(client.get(), answer, sizeof answer, 0), 0) << "answered a bad frame";
    }
    // A message of exactly the limit is fine; one byte more is refused before sending.
    const std::string prefix = R"({"args":[")";
    const std::string suffix = R"("],"cwd":"/"})";
    const std::string fits(SingleInstance::kMaxMessageBytes - prefix.size() - suffix.size(), 'a');
    EXPECT_NO_THROW(SingleInstance::handOver(folder, InstanceMessage{"/", {fits}}));
    EXPECT_THROW(SingleInstance::handOver(folder, InstanceMessage{"/", {fits + "a"}}), SingleInstanceError);

    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].args[0].size(), fits.size());
}

// Connections that say nothing, and others that send their frame a byte at a time, do not keep a
// later program from handing over: the instance reads every client side by side, each within its
// own short deadline.
TEST(SingleInstance, HeldAndTricklingConnectionsNeverBlockAHandOver) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    auto instance = SingleInstance::claim(folder);
    ASSERT_TRUE(instance);
    Inbox inbox;
    instance->startAccepting(inbox.handler());

    std::vector<UniqueFd> held, trickling;
    for (int i = 0; i < 50; ++i) {
        held.push_back(connectRaw(instance->socketPath()));
        trickling.push_back(connectRaw(instance->socketPath()));
        ASSERT_TRUE(held.back() && trickling.back());
    }
    std::atomic<bool> stop = false;
    std::thread trickler([&] {
        const std::string frame = std::string("\0\0\0\x18", 4) + R"({"cwd":"/","args":["t"]})";
        for (std::size_t at = 0; at < frame.size() && !stop; ++at) {
            for (const UniqueFd& client : trickling)
                ::send(client.get(), frame.data() + at, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });

    // Three later programs in a row, each given two seconds to be answered.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(
            SingleInstance::handOver(folder, InstanceMessage{"/", {"later-" + std::to_string(i)}}, 2.0));
    }
    stop = true;
    trickler.join();
    ASSERT_TRUE(inbox.waitFor(3));
    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.messages.size(), 3u); // no trickled frame got through within its deadline
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inbox.messages[std::size_t(i)].args,
                  std::vector<std::string>{"later-" + std::to_string(i)});
}

TEST(SingleInstance, HandingOverWithNobodyListeningFails) {
    EXPECT_THROW(SingleInstance::handOver(TempFolder::socketFolder(), InstanceMessage{"/", {"x"}}),
                 SingleInstanceError);
}

} // namespace
} // namespace movlark::test
