/*
 * Carries the clipboard export's requests out with Qt widgets and the system clipboard.
 * ClipboardExport's portable code drives a presenter through the Presenter interface; the
 * overloads at the end create one on the stack and pass it in, so the application need not supply
 * one. The dialogs run their own event loop and return only once answered, which is why a
 * presenter that lives for a single call is enough. It holds no state of its own; the folder used
 * last is kept by DialogFolder.
 */
#include "Clipboard/ui/QtClipboardPresenter.hpp"

#include "Shell/Localizer.hpp"
#include "Platform/Workspace.hpp"
#include "Settings/DialogFolder.hpp"
#include "Shell/ui/QtText.hpp"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace movlark {

namespace {

} // namespace

void QtClipboardPresenter::setClipboard(std::string_view mimeType, const std::vector<uint8_t>& bytes,
                                        const std::optional<std::filesystem::path>& file) {
    auto* data = new QMimeData;
    // The view need not end in a null, so its size is passed along. QByteArray copies the bytes,
    // and the caller's vector may go away after the call.
    data->setData(
        QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size())),
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // Without a file on disk the clipboard offers just the image bytes.
    if (file) {
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file->string()))});
        // The form file managers paste as a copy of the file, as Share's Copy File offers it.
        data->setData("x-special/gnome-copied-files",
                      QByteArray("copy\n") + QByteArray::fromStdString(Workspace::fileURI(*file)));
    }
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

std::optional<std::filesystem::path>
QtClipboardPresenter::chooseDestination(OutputFormat format, const std::string& suggestedName) {
    // Configured in full before exec(): the folder first, then the suggested name as the file in
    // it. The default suffix completes a name typed without an extension.
    QFileDialog dialog;
    dialog.setObjectName("saveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setMimeTypeFilters(
        {QString::fromUtf8(utType(format).data(), static_cast<qsizetype>(utType(format).size()))});
    dialog.setDefaultSuffix(QString::fromUtf8(fileExtension(format).data(),
                                              static_cast<qsizetype>(fileExtension(format).size())));
    dialog.setDirectory(QString::fromStdString(DialogFolder::start().string()));
    dialog.selectFile(QString::fromStdString(suggestedName));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    // Reached only after an accepted choice, so cancelling leaves the remembered folder as it was.
    // The whole file path is passed, not its folder.
    DialogFolder::remember(chosen.front().toStdString());
    return std::filesystem::path(chosen.front().toStdString());
}

void QtClipboardPresenter::showSaveFailed(const std::string& detail) {
    QMessageBox box;
    box.setObjectName("saveFailedAlert");
    box.setIcon(QMessageBox::Critical);
    box.setText(text("clipboard.alert.saveFailed", "Failed to Save GIF"));
    box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

namespace ClipboardExport {

void copyGIF(const std::vector<uint8_t>& bytes, OutputFormat format) {
    QtClipboardPresenter presenter;
    // The extra presenter argument selects the portable overload, so this does not call itself.
    copyGIF(bytes, format, presenter);
}

std::optional<std::filesystem::path> saveGIFFromURL(const std::filesystem::path& url, OutputFormat format,
                                                    SaveMode mode) {
    QtClipboardPresenter presenter;
    // Here the mode comes before the presenter, and the portable overload has no default for it.
    return saveGIFFromURL(url, format, mode, presenter);
}

} // namespace ClipboardExport
} // namespace movlark
