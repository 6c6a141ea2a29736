// Preferences lookups against files of growing size: the file is parsed once and each later
// lookup only checks that the file is unchanged, so a lookup costs the same (a stat and a map
// find) whatever the file's size, and only the first one grows with it.
//
//   build/release/bench/preferences_lookup
//
// - BM_Lookup/KiB: integer() on a settled file of that many KiB (many small members); the
//   figure to read is the time per lookup, which should not grow with the size;
// - BM_FirstLookup/KiB: a fresh file each iteration (a new inode), so every lookup parses it:
//   what one start of the program pays once.
// Sizes run up to just under PreferencesStore::maximumFileBytes (8 MiB); a larger file is kept
// aside unread.
#include "Platform/PreferencesStore.hpp"
#include "ScratchFolder.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>

namespace {

using movlark::PreferencesStore;

// A suite of about `kib` KiB: "key0" … with integer values, and "frameRate": 24.
void writeSuite(const std::filesystem::path& path, long kib) {
    std::string text = "{\"frameRate\": 24";
    for (long i = 0; static_cast<long>(text.size()) < kib * 1024; ++i)
        text += ",\n  \"key" + std::to_string(i) + "\": " + std::to_string(i * 7919);
    std::ofstream(path, std::ios::binary) << text << "}\n";
    // Settled: written long before it is read.
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old, 0);
}

void BM_Lookup(benchmark::State& state) {
    movlark::bench::ScratchFolder folder("prefs");
    const std::filesystem::path file = folder.path() / "suite.json";
    writeSuite(file, state.range(0));
    PreferencesStore store = PreferencesStore::atPath(file);
    if (store.integer("frameRate") != 24) state.SkipWithError("the suite does not read back");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.integer("frameRate"));
}

void BM_FirstLookup(benchmark::State& state) {
    movlark::bench::ScratchFolder folder("prefs");
    const std::filesystem::path file = folder.path() / "suite.json";
    const std::filesystem::path source = folder.path() / "source.json";
    writeSuite(source, state.range(0));
    PreferencesStore store = PreferencesStore::atPath(file);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(source, folder.path() / "fresh.json",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(folder.path() / "fresh.json", file);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.integer("frameRate"));
    }
}

} // namespace

BENCHMARK(BM_Lookup)->Arg(4)->Arg(1024)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstLookup)->Arg(4)->Arg(1024)->Arg(8000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
