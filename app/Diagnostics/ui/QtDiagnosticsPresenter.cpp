/*
 * Shows the diagnostics dialogs as blocking Qt windows. Both alert methods go through one helper,
 * which turns the clicked button back into its position in the caller's list, so callers deal in
 * indexes and never see Qt types. The save panel returns a path or nothing, and revealing a file
 * is left to Workspace.
 */
#include "Diagnostics/ui/QtDiagnosticsPresenter.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/Workspace.hpp"
#include "Settings/DialogFolder.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace movlark {
namespace {

// A modal alert brought to the front: message text `title`, informative text `body`, the
// buttons in order; returns the index of the one clicked.
std::size_t runAlert(const std::string& title, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& buttons) {
    QMessageBox box;
    box.setObjectName("diagnosticsAlert");
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(body));
    // Keeps the buttons in the caller's order for the lookup after exec(). The box owns them, so
    // the pointers are valid until this function returns.
    std::vector<QAbstractButton*> added;
    for (const auto& [key, label] : buttons) {
        // Every button gets the same role, so the role cannot tell the choices apart; the clicked
        // pointer does.
        QPushButton* button = box.addButton(QString::fromStdString(label), QMessageBox::AcceptRole);
        button->setObjectName(QString::fromStdString(key));
        added.push_back(button);
    }
    // The first button becomes the default, the one Enter activates.
    if (!added.empty()) box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    box.setWindowModality(Qt::ApplicationModal);
    box.raise();
    box.activateWindow();
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return i;
    // Closed without a button (Escape): the last one, the cancelling choice where there is one.
    return added.empty() ? 0 : added.size() - 1;
}

} // namespace

void QtDiagnosticsPresenter::presentInfo(const std::string& title, const std::string& body) {
    // With a single button the returned index carries no information and is dropped.
    runAlert(title, body, {{"diagnostics.ok", Localizer::text("diagnostics.ok", "OK")}});
}

std::size_t QtDiagnosticsPresenter::presentChoice(const std::string& title, const std::string& body,
                                                  const std::vector<std::string>& buttons) {
    std::vector<std::pair<std::string, std::string>> named;
    // Callers pass labels without keys, so object names are made from the position: two buttons
    // become "diagnostics.button.0" and "diagnostics.button.1".
    for (std::size_t i = 0; i < buttons.size(); ++i)
        named.emplace_back("diagnostics.button." + std::to_string(i), buttons[i]);
    return runAlert(title, body, named);
}

std::optional<std::filesystem::path>
QtDiagnosticsPresenter::chooseSaveLocation(const std::string& suggestedName) {
    QFileDialog dialog;
    dialog.setObjectName("diagnosticsSavePanel");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("Zip archive (*.zip)");
    // A name typed without an extension gets this one, so "report" comes back as "report.zip".
    dialog.setDefaultSuffix("zip");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt can name a Downloads folder that is not there, so its existence is checked as well;
    // otherwise the panel starts in the folder DialogFolder gives.
    const bool hasDownloads = !downloads.isEmpty() && QDir(downloads).exists();
    dialog.setDirectory(hasDownloads ? downloads : QString::fromStdString(DialogFolder::start().string()));
    dialog.selectFile(QString::fromStdString(suggestedName));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Unlike the clipboard's save dialog, this choice is not passed to DialogFolder::remember(),
    // so exporting an archive does not change where later dialogs start.
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

void QtDiagnosticsPresenter::reveal(const std::filesystem::path& file) {
    Workspace::revealSelecting(file);
}

} // namespace movlark
