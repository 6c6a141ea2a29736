#include "Shell/ui/QuitRequest.hpp"

#include "Platform/Log.hpp"
#include "Shell/Trace.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

namespace movlark::QuitRequest {

namespace {

Deferral gDeferral;
std::function<void()> gFinalStep;
// Which quit is waiting (0: none): a late `proceed` or time limit of an earlier one does nothing.
uint64_t gWaiting = 0;
uint64_t gQuits = 0;

// Every modal window shown now, the topmost first. A sheet may refuse to close (it waits for its
// owner's answer) and a refused close vetoes Qt's whole quit, so they are hidden instead: hiding a
// dialog ends its own loop as a rejection.
void putAwayModalWindows() {
    std::vector<QPointer<QWidget>> modal;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isModal()) modal.emplace_back(window);
    for (const QPointer<QWidget>& window : modal) {
        if (!window || !window->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window.data()))
            dialog->done(QDialog::Rejected);
        if (window && window->isVisible()) window->hide();
    }
}

void quitNow() {
    gWaiting = 0;
    if (!QCoreApplication::instance()) return;
    if (gFinalStep) gFinalStep();
    // What QCoreApplication::quit() sends, so that its answer can be read: a window that refused
    // to close leaves it ignored, and the loop then ends all the same.
    QEvent request(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &request);
    if (!request.isAccepted()) QCoreApplication::exit(0);
}

} // namespace

void quit() {
    if (!QCoreApplication::instance()) return;
    if (gWaiting != 0) {
        Trace::record("quit", {{"step", "forced"}});
        log::warning("Movlark: quitting again while the recording is finished; quitting without it");
        return quitNow();
    }
    putAwayModalWindows();
    const uint64_t quit = ++gQuits;
    auto proceed = [quit] {
        if (gWaiting != quit) return;
        Trace::record("quit", {{"step", "finished"}});
        quitNow();
    };
    if (gDeferral && gDeferral(proceed)) {
        gWaiting = quit;
        Trace::record("quit", {{"step", "waiting"}});
        log::info("Movlark: finishing the recording before quitting");
        QTimer::singleShot(std::chrono::milliseconds(kDeferralLimit), QCoreApplication::instance(), [quit] {
            if (gWaiting != quit) return;
            Trace::record("quit", {{"step", "timeout"}});
            log::warning("Movlark: the recording did not finish in time; quitting without it (its frames "
                         "are finished at the next start)");
            quitNow();
        });
        return;
    }
    quitNow();
}

void setDeferral(Deferral deferral) {
    gDeferral = std::move(deferral);
}

void setFinalStep(std::function<void()> step) {
    gFinalStep = std::move(step);
}

bool isWaiting() {
    return gWaiting != 0;
}

} // namespace movlark::QuitRequest
