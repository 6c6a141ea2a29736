// Writers killed mid-write: the file at the destination survives, the part files they leave are
// swept once they are old (those their notes name, and no file of the person's), and a write that
// fails says why.
#include "MovieTestSupport.hpp"

#include "Foundation/PartFileName.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> partFilesIn(const fs::path& folder) {
    std::vector<fs::path> parts;
    for (const auto& entry : fs::directory_iterator(folder))
        if (isPartFileName(entry.path().filename().string())) parts.push_back(entry.path());
    return parts;
}

std::vector<fs::path> notesIn(const fs::path& folder) {
    std::vector<fs::path> notes;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(PartFileNotes::kFilePrefix))
            notes.push_back(entry.path());
    return notes;
}

// Starts `argv` with its output thrown away; returns its process id.
pid_t spawnQuietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void setModified(const fs::path& file, std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// One writer of `out`, caught in the middle of its write: stopped once its part file appears, and
// taken to be mid-write only if the part file is still there once it has stopped, since a stopped
// writer can no longer rename it. On a busy machine the test may look again only after the writer
// has renamed its part file onto `out` (or even ended): that writer finished what it was asked and
// no write of it is left to interrupt, so `out` gets its old bytes back and a new writer starts.
class MidWriteCatcher {
public:
    MidWriteCatcher(std::vector<std::string> argv, fs::path out, std::vector<uint8_t> original,
                    std::function<std::size_t()> parts)
        : argv_(std::move(argv)), out_(std::move(out)), original_(std::move(original)), parts_(std::move(parts)) {}
    ~MidWriteCatcher() { end(SIGKILL); }
    MidWriteCatcher(const MidWriteCatcher&) = delete;
    MidWriteCatcher& operator=(const MidWriteCatcher&) = delete;

    // Starts a writer (again) with `out` as it was.
    bool start() {
        test::writeFileBytes(out_, original_);
        partsBefore_ = parts_();
        pid_ = spawnQuietly(argv_);
        return pid_ > 0;
    }
    std::size_t partsBefore() const { return partsBefore_; }

    enum class Look { notYet, caught, finished, failed };
    // One look: notYet (no part file yet), caught (stopped, its part file there), finished (it
    // wrote `out` first: started again), failed (it ended or dropped its part file without
    // writing `out`; failure() says how).
    Look look() {
        if (pid_ <= 0) return Look::failed;
        int status = 0;
        if (parts_() == partsBefore_) {
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return Look::notYet;
            pid_ = -1; // ended before any look saw its part file
        } else if (stopped(status)) {
            if (parts_() == partsBefore_ + 1) return Look::caught;
            end(SIGKILL); // it renamed its part file before it stopped
        }
        if (test::readFileBytes(out_) == original_) {
            failure_ = "it ended (status " + std::to_string(status) + ") or dropped its part file without writing";
            return Look::failed;
        }
        ++restarts_;
        return start() ? Look::finished : Look::failed;
    }
    // Sends the stopped writer `signal` and lets it go on; reaps it.
    int end(int signal) {
        if (pid_ <= 0) return 0;
        ::kill(pid_, signal);
        ::kill(pid_, SIGCONT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    int restarts() const { return restarts_; }
    const std::string& failure() const { return failure_; }

private:
    // Stops the writer and waits until it has stopped (true) or ended (false, reaped).
    bool stopped(int& status) {
        ::kill(pid_, SIGSTOP);
        pid_t rc;
        do rc = ::waitpid(pid_, &status, WUNTRACED);
        while (rc < 0 && errno == EINTR);
        if (rc == pid_ && WIFSTOPPED(status)) return true;
        pid_ = -1;
        return false;
    }

    std::vector<std::string> argv_;
    fs::path out_;
    std::vector<uint8_t> original_;
    std::function<std::size_t()> parts_;
    pid_t pid_ = -1;
    std::size_t partsBefore_ = 0;
    int restarts_ = 0;
    std::string failure_;
};

// A GIF whose trim takes a while (8 s at 30 fps) and a small one to be replaced by it.
std::pair<fs::path, fs::path> editFixtures() {
    const fs::path fixtures = test::makeTempDir("fixtures");
    const fs::path big = fixtures / "big.gif";
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-t", "8", big.string()});
    const fs::path small = fixtures / "small.gif";
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-t", "1", small.string()});
    return {big, small};
}

TEST(PartFiles, OnlyOurOwnOldPartFilesAreSwept) {
    const fs::path folder = test::makeTempDir("sweep");
    const auto old = std::chrono::system_clock::now() - 2h;
    const std::string uuid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    struct Row {
        std::string name;
        enum Kind { file, link, folder } kind;
        bool stale;
        bool removed;
    };
    const Row rows[] = {
        {".out.gif." + uuid + ".part", Row::file, true, true},
        {".a.b c.webp." + uuid + ".part", Row::file, true, true},
        {".fresh.gif." + uuid + ".part", Row::file, false, false},
        {".out.gif.not-a-uuid.part", Row::file, true, false},
        {"out.gif." + uuid + ".part", Row::file, true, false}, // not hidden: not ours
        {"." + uuid + ".part", Row::file, true, false},        // no destination name
        {".link.gif." + uuid + ".part", Row::link, true, false},
        {".dir.gif." + uuid + ".part", Row::folder, true, false},
        {".out.gif." + uuid + ".partial", Row::file, true, false},
    };
    test::writeFileBytes(folder / "target", {1});
    for (const Row& row : rows) {
        const fs::path path = folder / row.name;
        if (row.kind == Row::file) test::writeFileBytes(path, {1, 2, 3});
        if (row.kind == Row::link) fs::create_symlink(folder / "target", path);
        if (row.kind == Row::folder) fs::create_directory(path);
        if (row.stale) setModified(path, old);
    }
    removeStalePartFiles(folder);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / row.name)), row.removed);
    }
    EXPECT_TRUE(fs::exists(folder / "target"));
}

// Editors killed while writing into one folder never cost the file there; their part files
// stay until they are an hour old, and then the next write (into any folder) removes those, by the
// notes the editors kept of them.
TEST(PartFiles, KilledEditsLeaveNoOldPartFilesAfterTheNextWrite) {
    const auto [big, small] = editFixtures();
    const fs::path folder = test::makeTempDir("killed");
    // A hundred writers killed mid-write, ten at a time into the same folder. Each of a batch writes
    // over a file of its own, so that its part file (named after the file) tells when it is
    // mid-write: it is caught then (MidWriteCatcher) and killed, whatever the others are doing.
    constexpr int kBatches = 10;
    constexpr int kWritersPerBatch = 10;
    constexpr int kKills = kBatches * kWritersPerBatch;
    std::vector<fs::path> outs;
    for (int i = 0; i < kWritersPerBatch; ++i)
        outs.push_back(folder / ("out" + std::to_string(i) + ".gif"));
    const std::vector<uint8_t> original = test::readFileBytes(small);
    const auto partOf = [&](int writer) {
        const std::string prefix = "." + outs[static_cast<std::size_t>(writer)].filename().string() + ".";
        std::size_t count = 0;
        for (const fs::path& part : partFilesIn(folder))
            if (part.filename().string().starts_with(prefix)) ++count;
        return count;
    };
    for (int batch = 0; batch < kBatches; ++batch) {
        SCOPED_TRACE(batch);
        std::vector<std::unique_ptr<MidWriteCatcher>> writers;
        for (int i = 0; i < kWritersPerBatch; ++i) {
            const fs::path& out = outs[static_cast<std::size_t>(i)];
            writers.push_back(std::make_unique<MidWriteCatcher>(
                std::vector<std::string>{test::devTool().string(), "edit", "trim", big.string(), "--from", "0",
                                         "--to", "200", "--out", out.string()},
                out, original, [&partOf, i] { return partOf(i); }));
            ASSERT_TRUE(writers.back()->start());
        }
        std::vector<bool> killed(kWritersPerBatch, false);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        int left = kWritersPerBatch;
        while (left > 0 && std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < kWritersPerBatch; ++i) {
                const auto index = static_cast<std::size_t>(i);
                if (killed[index]) continue;
                const MidWriteCatcher::Look look = writers[index]->look();
                ASSERT_NE(look, MidWriteCatcher::Look::failed) << outs[index] << ": " << writers[index]->failure();
                if (look != MidWriteCatcher::Look::caught) continue;
                const int status = writers[index]->end(SIGKILL);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
                killed[index] = true;
                --left;
            }
            std::this_thread::sleep_for(1ms);
        }
        int restarts = 0;
        for (const auto& writer : writers)
            restarts += writer->restarts();
        ASSERT_EQ(left, 0) << "writers not caught mid-write within 120 s; " << restarts
                           << " finished before a look caught them";
        for (int i = 0; i < kWritersPerBatch; ++i) {
            const auto index = static_cast<std::size_t>(i);
            EXPECT_EQ(partOf(i), writers[index]->partsBefore() + 1) << outs[index] << ": no part file left";
            EXPECT_EQ(test::readFileBytes(outs[index]), original) << outs[index];
        }
        if (HasFailure()) return;
    }

    // All but one of them "an hour and more" old, as are the notes the writers kept of them; the
    // young one may belong to a writer still at work.
    std::vector<fs::path> parts = partFilesIn(folder);
    ASSERT_EQ(parts.size(), static_cast<std::size_t>(kKills));
    for (std::size_t i = 1; i < parts.size(); ++i)
        setModified(parts[i], std::chrono::system_clock::now() - 61min);
    for (const fs::path& note : notesIn(TempFolder::privateFolder()))
        setModified(note, std::chrono::system_clock::now() - 61min);
    // A file of the same shape that is the person's, not ours: no note names it, whatever its age.
    const fs::path theirs = folder / ".holiday.gif.3F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    test::writeFileBytes(theirs, {1});
    setModified(theirs, std::chrono::system_clock::now() - 2h);

    const test::RunResult edit =
        test::runProgram({test::devTool().string(), "edit", "trim", small.string(), "--from", "0", "--to",
                          "4", "--out", (folder / "next.gif").string()});
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    std::vector<fs::path> expected{parts[0], theirs};
    std::sort(expected.begin(), expected.end());
    std::vector<fs::path> left = partFilesIn(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(notesIn(TempFolder::privateFolder()).size(), 1u) << "the note of the young part file";
    for (const fs::path& out : outs)
        EXPECT_EQ(test::readFileBytes(out), original) << out;
}

// A writer ended by a signal that would end it outright (kill's SIGTERM, a closed terminal's
// SIGHUP) removes its part file on the way out; the file it was replacing stays as it was.
TEST(PartFiles, AWriterEndedByASignalRemovesItsPartFile) {
    const auto [big, small] = editFixtures();
    const std::vector<uint8_t> original = test::readFileBytes(small);
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path folder = test::makeTempDir("signalled");
        const fs::path out = folder / "out.gif";
        MidWriteCatcher writer({test::devTool().string(), "edit", "trim", big.string(), "--from", "0", "--to", "200",
                                "--out", out.string()},
                               out, original, [&] { return partFilesIn(folder).size(); });
        ASSERT_TRUE(writer.start());
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        MidWriteCatcher::Look look = MidWriteCatcher::Look::notYet;
        while (std::chrono::steady_clock::now() < deadline) {
            look = writer.look();
            if (look == MidWriteCatcher::Look::caught || look == MidWriteCatcher::Look::failed) break;
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(look, MidWriteCatcher::Look::caught)
            << "not caught mid-write within 120 s (" << writer.restarts() << " finished first) " << writer.failure();
        const int status = writer.end(signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before the signal";
        EXPECT_EQ(WTERMSIG(status), signal) << "it ends by the signal, as before";
        EXPECT_EQ(partFilesIn(folder), std::vector<fs::path>{});
        EXPECT_EQ(test::readFileBytes(out), original);
    }
}

// A write the file system refuses part-way (here a file size limit; a full disk is the same)
// keeps the file there and says why.
TEST(PartFiles, AFailedEditNamesItsCause) {
    const fs::path folder = test::makeTempDir("refused");
    const fs::path input = folder / "in.gif";
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2", input.string()});
    const fs::path out = folder / "out.gif";
    test::writeFileBytes(out, {'o', 'l', 'd'});
    // 8 blocks of 512 bytes: the header fits, the frames do not; the signal the limit raises is
    // ignored, so the write fails with EFBIG instead.
    const test::RunResult edit = test::runProgram(
        {"/bin/sh", "-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\" \"$@\"", test::devTool().string(), "edit",
         "trim", input.string(), "--from", "0", "--to", "18", "--out", out.string()});
    EXPECT_EQ(edit.exitCode, 1);
    EXPECT_NE(edit.err.find("movlark-dev edit: no file written: MovlarkCore: GIF mux failed: "),
              std::string::npos)
        << edit.err;
    EXPECT_NE(edit.err.find("File too large"), std::string::npos) << edit.err;
    EXPECT_EQ(test::readFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(partFilesIn(folder).empty());
}

} // namespace
} // namespace movlark
