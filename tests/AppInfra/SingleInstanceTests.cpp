#include "App/SingleInstance.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    return address;
}

// A start that is dropped before the instance read it (a flood took its place, or it stalled past
// its second on a loaded machine) connects and sends again; an answer that is not "ok" is final.
// Here a stand-in instance closes the first connection unread, then answers the next.
TEST(SingleInstance, AHandOverDroppedUnreadIsSentAgain) {
    const std::filesystem::path folder = TempFolder::socketFolder();
    const sockaddr_un address = addressOf(folder / SingleInstance::kSocketName);
    struct Row {
        const char* label;
        std::string answer;
        bool delivered;
    };
    const Row rows[] = {{"answered after a drop", "ok\n", true}, {"refused after a drop", "no\n", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(folder / SingleInstance::kSocketName);
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
        std::string second;
        std::thread standIn([&] {
            UniqueFd(::accept(listener.get(), nullptr, nullptr)); // closed unread
            UniqueFd client(::accept(listener.get(), nullptr, nullptr));
            char chunk[256];
            for (ssize_t got; second.size() < 4 || second.find('}') == std::string::npos;) {
                if ((got = ::recv(client.get(), chunk, sizeof chunk, 0)) <= 0) return;
                second.append(chunk, std::size_t(got));
            }
            ::send(client.get(), row.answer.data(), row.answer.size(), MSG_NOSIGNAL);
        });
        bool delivered = true;
        try {
            SingleInstance::handOver(folder, InstanceMessage{"/", {"again.gif"}}, 30.0);
        } catch (const SingleInstanceError&) {
            delivered = false;
        }
        // A start that did not connect again leaves the stand-in waiting: this ends its wait.
        ::shutdown(listener.get(), SHUT_RDWR);
        standIn.join();
        EXPECT_EQ(delivered, row.delivered);
        EXPECT_NE(second.find("again.gif"), std::string::npos) << "not sent again";
    }
}

// A forked process that ends (SIGKILL) with the object.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Reads one int the child writes on `fd` when it is ready; none when it ended first or within a minute.
std::optional<int> readyValue(int fd) {
    pollfd wait{fd, POLLIN, 0};
    int value = 0;
    if (::poll(&wait, 1, 60'000) != 1 || ::read(fd, &value, sizeof value) != ssize_t(sizeof value))
        return std::nullopt;
    return value;
}

// Another program of the same user flooding the socket: it raises its own descriptor limit, holds
// up to `count` connections open (the instance drops them; their ends stay open here) and then
// connects in a loop, every other connection sending a frame of a length no instance takes. The
// child makes only system calls: `held` is allocated before the fork.
pid_t startFlood(const std::filesystem::path& socket, int count, int ready) {
    const sockaddr_un address = addressOf(socket);
    std::vector<int> held(std::size_t(count), -1);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(count) + 64);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    auto connectOnce = [&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    int holding = 0;
    while (holding < count) {
        const int fd = connectOnce();
        if (fd >= 0) {
            held[std::size_t(holding++)] = fd;
        } else if (errno == EMFILE || errno == ENFILE) {
            break; // as many as this process may hold
        } else {
            ::usleep(200); // the instance's queue is full until it takes the next
        }
    }
    [[maybe_unused]] const auto said = ::write(ready, &holding, sizeof holding);
    static constexpr char kTooLong[] = "\xff\xff\xff\xff junk";
    for (unsigned round = 0;; ++round) {
        const int fd = connectOnce();
        if (fd < 0) continue;
        if (round % 2 == 1) ::send(fd, kTooLong, sizeof kTooLong - 1, MSG_NOSIGNAL);
        ::close(fd);
    }
}

// The running instance in a process of its own, as the application is, with its descriptor limit
// set to `descriptors` above what it has open when given. It writes each message's first argument,
// and every log line, to `out`; it writes the number of descriptors it had open before claiming
// (the test counts them against that) on `ready` once it accepts.
pid_t startInstance(const std::filesystem::path& folder, std::optional<int> descriptors, int out, int ready) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int open = int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                       std::filesystem::directory_iterator()));
    if (descriptors) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(open + *descriptors);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    auto say = [out](const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto wrote = ::write(out, text.data(), text.size());
    };
    log::setCaptureHook([say](log::Level, const std::string& line) { say(line); });
    auto instance = SingleInstance::claim(folder);
    if (!instance) ::_exit(1);
    instance->startAccepting([say](InstanceMessage message) {
        say("message " + (message.args.empty() ? std::string() : message.args[0]));
    });
    [[maybe_unused]] const auto said = ::write(ready, &open, sizeof open);
    for (;;)
        ::pause();
}

int openDescriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator listing("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? -1 : int(std::distance(listing, std::filesystem::directory_iterator()));
}

// A program holding thousands of connections open (more than the instance's client limit and the
// usual descriptor limit of 1,024) and another connecting in a loop, half of them with a frame no
// instance takes, do not keep later starts out: five in a row and four at once all hand over.
// Meanwhile the instance holds no more descriptors than its client limit allows, and logs the
// flood in one line, not a line per connection. Also when the instance has fewer descriptors than
// its client limit: it drops a held client to take the next connection.
TEST(SingleInstance, AFloodOfConnectionsKeepsNoLaterStartOut) {
    struct Row {
        const char* label;
        std::optional<int> descriptors;
    };
    const Row rows[] = {{"the system's descriptor limit", std::nullopt},
                        {"fewer descriptors than clients", int(SingleInstance::kMaxClients / 3)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::filesystem::path folder = TempFolder::socketFolder();
        const std::filesystem::path lines = makeTempDir("instance") / "lines";
        UniqueFd out(::open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        int pipes[4];
        ASSERT_EQ(::pipe2(pipes, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(pipes + 2, O_CLOEXEC), 0);
        UniqueFd instanceReady(pipes[0]), instanceSays(pipes[1]), floodReady(pipes[2]), floodSays(pipes[3]);

        Child instance(startInstance(folder, row.descriptors, out.get(), instanceSays.get()));
        const std::optional<int> baseline = readyValue(instanceReady.get());
        ASSERT_TRUE(baseline) << "the instance did not start";
        Child flood(startFlood(folder / SingleInstance::kSocketName, 3000, floodSays.get()));
        const std::optional<int> held = readyValue(floodReady.get());
        ASSERT_TRUE(held) << "the flood did not start";
        ASSERT_GT(*held, int(2 * SingleInstance::kMaxClients)) << "too few connections held to flood";

        std::atomic<bool> done = false;
        std::atomic<int> mostDescriptors = 0;
        std::thread watch([&] {
            while (!done) {
                mostDescriptors = std::max(mostDescriptors.load(), openDescriptors(instance.pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The limit only tells a hand-over that waits its turn from one kept out.
        constexpr double kGenerous = 30.0;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NO_THROW(SingleInstance::handOver(folder, InstanceMessage{"/", {"row-" + std::to_string(i)}},
                                                     kGenerous));
        }
        std::vector<std::thread> together;
        std::atomic<int> delivered = 0;
        for (int i = 0; i < 4; ++i)
            together.emplace_back([&, i] {
                try {
                    SingleInstance::handOver(folder, InstanceMessage{"/", {"together-" + std::to_string(i)}},
                                             kGenerous);
                    ++delivered;
                } catch (const SingleInstanceError& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        for (std::thread& start : together)
            start.join();
        EXPECT_EQ(delivered, 4);
        done = true;
        watch.join();

        const int allowed = *baseline + int(SingleInstance::kMaxClients) + 8;
        EXPECT_LE(mostDescriptors, allowed) << "the instance held connections beyond its limit";
        EXPECT_GT(mostDescriptors, 0) << "the instance's descriptors were never counted";
        // The instance writes a message down just after answering it.
        std::vector<std::string> messages, logged;
        EXPECT_TRUE(eventually([&] {
            messages.clear();
            logged.clear();
            std::ifstream in(lines);
            for (std::string line; std::getline(in, line);)
                (line.starts_with("message ") ? messages : logged).push_back(line);
            return messages.size() == 9;
        })) << messages.size() << " messages";
        const auto floods = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find("flood of connections") != std::string::npos;
        });
        EXPECT_EQ(floods, 1);
        std::ostringstream all;
        for (const std::string& line : logged) all << line << "\n";
        EXPECT_LE(logged.size(), 6u) << all.str();
    }
}

} // namespace
} // namespace movlark::test
