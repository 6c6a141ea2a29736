// Lexing scripts of the largest size a script may have: the lexer must keep up at least
// 20 MB/s on each shape of text, so a script at the size limit is read in a fraction of a second
// and lexing time grows with the text, never faster (bytes_per_second is the figure to read).
//
//   build/release/bench/script_lexer
//
// - short_lines: typical statements, one per line (per-line costs dominate);
// - one_long_line: a single `type` statement whose string fills the script (per-character
//   costs, and any cost that grows with the line's length);
// - non_ascii: statements whose strings hold accented letters, CJK and combining marks (the
//   grapheme segmentation path);
// - comments: lines with trailing comments and quoted '#' characters.
// Each runs at 1 MiB and at the 4 MiB limit: equal rates mean linear work.
//
// On a virtual machine with slow page faults, glibc's habit of mapping and unmapping every large
// block makes each 4 MiB run pay for first-touching tens of megabytes anew; run with
// MALLOC_MMAP_THRESHOLD_=1000000000 MALLOC_TRIM_THRESHOLD_=1000000000 to see the lexer's own
// rate (a long-running process reuses its heap the same way).
#include "Scripting/ScriptEngine.hpp"
#include "Scripting/ScriptLexer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using movlark::ScriptEngine;
using movlark::ScriptLexer;

std::string repeatedTo(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() + unit.size() <= bytes)
        text += unit;
    return text;
}

std::string scriptOf(int shape, std::size_t bytes) {
    switch (shape) {
    case 0:
        return repeatedTo("click 100 200\ntype \"hello world\" 0.05\nwait 1\nkey cmd+s\nset pace natural\n",
                          bytes);
    case 1:
        return "type \"" + std::string(bytes - 8, 'x') + "\"\n";
    case 2:
        return repeatedTo("type \"Gr\xC3\xBC\xC3\x9F\x65 \xE4\xBD\xA0\xE5\xA5\xBD e\xCC\x81t\xC3\xA9\"\n",
                          bytes);
    default:
        return repeatedTo("wait 1 # pause\ntype \"a # not a comment\" # typed\n# a whole-line comment\n",
                          bytes);
    }
}

void BM_Lex(benchmark::State& state, int shape) {
    const std::string script = scriptOf(shape, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = ScriptLexer().tokenizeLocated(script);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}

const int64_t kLimit = static_cast<int64_t>(ScriptEngine::maximumScriptBytes);

} // namespace

BENCHMARK_CAPTURE(BM_Lex, short_lines, 0)->Arg(1 << 20)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lex, one_long_line, 1)->Arg(1 << 20)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lex, non_ascii, 2)->Arg(1 << 20)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lex, comments, 3)->Arg(1 << 20)->Arg(kLimit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
