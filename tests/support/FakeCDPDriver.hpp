#pragma once

#include "Foundation/CurrentTask.hpp"
#include "Driving/CDPDriver.hpp"
#include "support/FakeDemoDriver.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace movlark::test {

// One log shared by the fakes of a browser session, so a test sees the order of launches,
// connections, page calls and closes across them. Thread-safe (page-zoom resets call in from
// threads of their own).
class BrowserCallLog {
public:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A DevTools driver without a browser connection: the element operations answer from the
// FakeDemoDriver table `elements`; the page operations and close() are written to the shared log
// as "<operation> #<number> …"; calibrate() computes a calibration from the page size the test
// sets, as the real driver does from the page's window sizes. It owns the session it was given,
// so close() ends the session's process as the real driver does.
class FakeCDPDriver : public CDPDriver {
public:
    FakeCDPDriver(ChromeLauncher::Session session, int number, std::shared_ptr<BrowserCallLog> log)
        : CDPDriver(nullptr, std::move(session)), number_(number), log_(std::move(log)) {}
    ~FakeCDPDriver() override { FakeCDPDriver::close(); }

    // The page's outer width and height and inner height, as calibrate() reads them; none: the
    // page cannot be measured and the calibration stays absent.
    struct PageSize {
        double outerWidth = 0, outerHeight = 0, innerHeight = 0;
    };
    std::optional<PageSize> page;
    // Scripted failures of the page operations (every call throws it).
    std::optional<DemoDriverError> navigateError, viewportError, zoomError;
    // How long a page zoom takes: long enough for an unjoined reset to outlive close(). Like the
    // real driver's calls it gives up when its task is cancelled (logged as "zoom … cancelled",
    // then CancellationError).
    std::chrono::milliseconds zoomTime{0};

    FakeDemoDriver elements;

    int number() const { return number_; }

    ElementRect resolveTarget(const ElementQuery& query) override { return elements.resolveTarget(query); }
    ElementRect click(const ElementQuery& query) override { return elements.click(query); }
    ElementRect fill(const ElementQuery& query, const std::string& text) override {
        return elements.fill(query, text);
    }
    ElementRect waitFor(const ElementQuery& query, double timeout) override {
        return elements.waitFor(query, timeout);
    }
    Rect contentRegion() override { return elements.contentRegion(); }

    void navigate(const std::string& url) override {
        log("navigate " + url);
        if (navigateError) throw *navigateError;
    }
    void setViewport(int width, int height) override {
        log("viewport " + std::to_string(width) + " " + std::to_string(height));
        if (viewportError) throw *viewportError;
    }
    void setRealZoom(const ElementQuery& query, double scale) override {
        std::ostringstream call;
        call << "zoom '" << query.value << "' " << scale;
        const auto deadline = std::chrono::steady_clock::now() + zoomTime;
        for (auto now = std::chrono::steady_clock::now(); now < deadline;
             now = std::chrono::steady_clock::now()) {
            if (CurrentTask::isCancelled()) {
                log(call.str() + " cancelled");
                throw CancellationError();
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, slice));
        }
        log(call.str());
        if (zoomError) throw *zoomError;
    }
    void calibrate(const Rect& frame) override {
        std::ostringstream call;
        call << "calibrate " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
        log(call.str());
        if (!page) return;
        if (auto made = CDPCalibration::make(frame, page->outerWidth, page->outerHeight, page->innerHeight)) {
            std::lock_guard lock(mutex_);
            calibration_ = made;
        }
    }
    std::optional<CDPCalibration> calibration() const override {
        std::lock_guard lock(mutex_);
        return calibration_;
    }
    void close() override {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
        }
        log("close");
        CDPDriver::close();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    static constexpr std::chrono::milliseconds slice{5};

    // "<operation> #<number>" and the rest of the call.
    void log(const std::string& call) {
        const std::size_t space = call.find(' ');
        log_->add(call.substr(0, space) + " #" + std::to_string(number_) +
                  (space == std::string::npos ? "" : call.substr(space)));
    }

    int number_;
    std::shared_ptr<BrowserCallLog> log_;
    mutable std::mutex mutex_;
    std::optional<CDPCalibration> calibration_;
    bool closed_ = false;
};

} // namespace movlark::test
