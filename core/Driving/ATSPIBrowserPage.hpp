#pragma once

#include "Driving/ATSPIBus.hpp"
#include "Driving/ATSPINode.hpp"
#include "Driving/AXNode.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movlark {

// What the front window of a browser process shows, read over the accessibility bus: the page's
// document ("document web", which WebKit serves from its web process, embedded in the browser's
// tree) and the browser's own address field.
struct ATSPIBrowserPage {
    bool windowShown = false; // the process has a shown window on the bus
    std::optional<ATSPIBus::ObjectRef> document;
    // The placement of the front window's elements (see ATSPIWindowPlacement).
    std::shared_ptr<ATSPIWindowPlacement> placement;
    bool empty = true; // the document has no elements (yet)
    bool busy = false; // the document is still loading
    std::string uri;   // the document's "URI" attribute
    // The first shown, editable text field of the browser's own controls, which come before the
    // page in a breadth-first walk; the page's fields (another process) are never taken for it.
    std::optional<ATSPIBus::ObjectRef> address;

    // The front window is the active one, else the first shown one. With `details` false only
    // the document is looked for (no address field, busy state or URI). Never throws: what cannot
    // be read stays empty.
    static ATSPIBrowserPage read(const std::shared_ptr<ATSPIBus>& bus, int32_t pid, bool details);

    // A page whose load has ended: a document that is not busy and holds something other than
    // about:blank. While a page arrives its document may be all that is there, without elements.
    bool loaded() const { return document && !busy && !uri.empty() && uri != "about:blank"; }
};

// The root of the accessibility driver for a browser: the document of the page the process shows
// in its front window, looked up afresh on every read, so that element targets find the page's
// elements (never the browser's own buttons, whose labels, "Go back", would match page texts) and
// follow the page when it is replaced. Without a page every read is empty and every action fails
// as an unreachable node's does.
class ATSPIBrowserPageRoot : public AXNode {
public:
    ATSPIBrowserPageRoot(std::shared_ptr<ATSPIBus> bus, int32_t pid);

    std::string role() override;
    std::string title() override;
    Rect frame() override;
    std::vector<std::shared_ptr<AXNode>> children() override;
    void performPress() override;
    void setValue(const std::string& text) override;
    void focus() override;
    // The page is found once for the whole level (the walk's first level is this root alone).
    std::vector<AXNodeReading> readLevel(std::span<const std::shared_ptr<AXNode>> level) override;

private:
    std::shared_ptr<ATSPINode> document();

    std::shared_ptr<ATSPIBus> bus_;
    int32_t pid_;
};

} // namespace movlark
