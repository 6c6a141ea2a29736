#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

class MainExecutor;

// Prepares a known recording library for interface tests ("--uitesting-seed-library=N"): the
// library is pointed at a preferences suite of its own, emptied, and filled with N copies of a
// one-pixel GIF written to "MovlarkUITestLibrary" in the private temporary folder. Neither the
// user's own library nor the library sidecar in the home folder is touched: for the rest of the
// process the sidecar is written into the seed folder instead. Main thread, during launch.
namespace UITestLibrarySeeder {

inline constexpr const char* kFlagPrefix = "--uitesting-seed-library=";
inline constexpr const char* kSuiteName = "com.movlark.uitesting.library";
inline constexpr const char* kFolderName = "MovlarkUITestLibrary";
inline constexpr const char* kSidecarName = "history.json";

// GIF89a, 1 × 1, no colour table, one image of one LZW-coded pixel.
inline constexpr std::array<uint8_t, 29> minimalGIF = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// The value of the first argument starting with the flag, as a base-10 integer with an optional
// sign; none without the flag, for an empty value or anything that is not a whole integer.
std::optional<int64_t> entryCount(const std::vector<std::string>& args);

// privateFolder()/MovlarkUITestLibrary (not created here).
std::filesystem::path seedFolder();

// Swaps the library's store for the emptied test suite and its sidecar into the seed folder,
// rebuilds the seed folder and adds "uitest-<i>.gif" for i in 0..count-1 (highest index ends up
// first). A negative count seeds nothing and changes nothing. File-system errors are ignored.
void seed(int64_t count);

// When the flag carries a value (0 included), runs `showMainWindow` on `main` 0.5 s from now.
void showMainWindowIfSeeded(const std::vector<std::string>& args, MainExecutor& main,
                            std::function<void()> showMainWindow);
// The application's form: the home window (MainWindowController) on the GUI thread. Defined by
// the Qt part (app/App/ui).
void showMainWindowIfSeeded(const std::vector<std::string>& args);

} // namespace UITestLibrarySeeder
} // namespace movlark
