#include "Platform/GraphemeClusters.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace movlark::GraphemeClusters {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;
using TextPtr = std::unique_ptr<UText, TextCloser>;

// Creating a character iterator loads the break rules: one per thread, reused.
UBreakIterator* characterIterator() {
    thread_local BreakIteratorPtr iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIteratorPtr made(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

// Without ICU's rules (it failed to load), one byte per character is the safe fallback: no
// boundary ever lies outside the text.
std::vector<std::size_t> byteBoundaries(std::string_view utf8) {
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i <= utf8.size(); ++i) result.push_back(i);
    return result;
}

} // namespace

std::vector<std::size_t> boundaries(std::string_view utf8) {
    if (utf8.empty()) return {0};
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // UText over UTF-8 reports native indexes, which are byte offsets.
    TextPtr text(utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    if (!iterator || U_FAILURE(status)) return byteBoundaries(utf8);
    ubrk_setUText(iterator, text.get(), &status);
    if (U_FAILURE(status)) return byteBoundaries(utf8);
    std::vector<std::size_t> result{0};
    for (int32_t b = ubrk_next(iterator); b != UBRK_DONE; b = ubrk_next(iterator))
        if (b > 0 && static_cast<std::size_t>(b) <= utf8.size()) result.push_back(static_cast<std::size_t>(b));
    if (result.back() != utf8.size()) result.push_back(utf8.size());
    // The iterator keeps a pointer to the text: detach it before the text goes away.
    static const UChar kEmpty[1] = {0};
    UErrorCode ignored = U_ZERO_ERROR;
    ubrk_setText(iterator, kEmpty, 0, &ignored);
    return result;
}

std::size_t count(std::string_view utf8) {
    return boundaries(utf8).size() - 1;
}

std::string prefix(std::string_view utf8, std::size_t n) {
    std::vector<std::size_t> bounds = boundaries(utf8);
    if (n + 1 >= bounds.size()) return std::string(utf8);
    return std::string(utf8.substr(0, bounds[n]));
}

} // namespace movlark::GraphemeClusters
