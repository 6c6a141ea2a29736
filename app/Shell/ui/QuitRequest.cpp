#include "Shell/ui/QuitRequest.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace movlark::QuitRequest {

namespace {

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

} // namespace

void quit() {
    if (!QCoreApplication::instance()) return;
    putAwayModalWindows();
    // What QCoreApplication::quit() sends, so that its answer can be read: a window that refused
    // to close leaves it ignored, and the loop then ends all the same.
    QEvent request(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &request);
    if (!request.isAccepted()) QCoreApplication::exit(0);
}

} // namespace movlark::QuitRequest
