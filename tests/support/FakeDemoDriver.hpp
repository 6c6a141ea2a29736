#pragma once

#include "Driving/DemoDriver.hpp"
#include "Driving/DemoDriverError.hpp"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// A DemoDriver for tests of its callers: elements are looked up by the query's value in a table
// the test fills; every element operation is recorded. It supplies only the element operations
// and the content region, so the browser-only ones keep their defaults.
class FakeDemoDriver : public DemoDriver {
public:
    // "resolve VALUE", "click VALUE", "fill VALUE TEXT", "wait-for VALUE".
    const std::vector<std::string>& calls() const { return calls_; }

    void addElement(const std::string& value, Rect frame) { elements_[value] = frame; }
    void removeElement(const std::string& value) { elements_.erase(value); }
    // The next element operation throws this instead (once).
    void failNext(DemoDriverError error) { nextError_ = std::move(error); }
    void setContentRegion(Rect region) { region_ = region; }

    ElementRect resolveTarget(const ElementQuery& query) override {
        return lookup("resolve " + query.value, query);
    }
    ElementRect click(const ElementQuery& query) override { return lookup("click " + query.value, query); }
    ElementRect fill(const ElementQuery& query, const std::string& text) override {
        return lookup("fill " + query.value + " " + text, query);
    }
    // Present or not: a fake does not wait.
    ElementRect waitFor(const ElementQuery& query, double) override {
        return lookup("wait-for " + query.value, query);
    }
    Rect contentRegion() override { return region_; }
    // Counted (a page-zoom reset may call from its own thread), then refused as an application
    // session refuses it.
    void setRealZoom(const ElementQuery& query, double scale) override {
        ++realZoomCalls;
        DemoDriver::setRealZoom(query, scale);
    }
    std::atomic<int> realZoomCalls{0};

private:
    ElementRect lookup(std::string call, const ElementQuery& query) {
        calls_.push_back(std::move(call));
        if (nextError_) {
            DemoDriverError error = *nextError_;
            nextError_.reset();
            throw error;
        }
        auto found = elements_.find(query.value);
        if (found == elements_.end()) throw DemoDriverError::notFound(query.value);
        return {found->second};
    }

    std::vector<std::string> calls_;
    std::map<std::string, Rect> elements_;
    std::optional<DemoDriverError> nextError_;
    Rect region_;
};

} // namespace movlark::test
