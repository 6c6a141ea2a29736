#pragma once

#include <filesystem>

namespace movlark {

// Shows a file in a viewer window: the library's menu, drops on the home window, a click on the
// floating thumbnail and the files the system asks the application to open all come here.
// Main thread only; returns at once (decoding happens elsewhere), and a file that cannot be
// shown ends in an alert, never in an exception.
class ViewerOpening {
public:
    virtual ~ViewerOpening() = default;
    virtual void open(const std::filesystem::path& file) = 0;
};

} // namespace movlark
