#pragma once

#include <QPointer>

namespace movlark {

class FeedbackWindow;

// The one feedback window. show() brings an open one to the front with what was typed in it;
// otherwise (none yet, or the last one was closed) it opens a fresh, empty one.
class FeedbackWindowController {
public:
    static void show();
    // The window in the slot, for tests; may be a closed (hidden) one.
    static FeedbackWindow* window();

private:
    static QPointer<FeedbackWindow>& slot();
};

} // namespace movlark
