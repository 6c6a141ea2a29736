#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// User-perceived characters (Unicode extended grapheme clusters) of UTF-8 text, for effects that
// count or reveal text character by character: "é" written as e + combining accent, a flag or a
// family emoji is one character, never a fraction of one. Invalid bytes count as one character
// each. Pure functions, safe on any thread.
namespace movlark::GraphemeClusters {

// Byte offsets of the cluster boundaries: {0, …, utf8.size()}; n clusters give n + 1 entries.
std::vector<std::size_t> boundaries(std::string_view utf8);
std::size_t count(std::string_view utf8);
// The first `n` clusters (the whole text when it has fewer).
std::string prefix(std::string_view utf8, std::size_t n);

} // namespace movlark::GraphemeClusters
