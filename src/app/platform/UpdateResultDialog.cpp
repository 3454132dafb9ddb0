/*
 * Builds a message box from the result of an update check and shows it without blocking. The
 * outcome selects icon and texts, and only an available update with an https page adds a button
 * that hands that page to the desktop's browser. Everything needed is taken from the result during
 * construction, so the result need not outlive it.
 */
#include "platform/UpdateResultDialog.h"

#include "platform/FloatingWindow.h"

#include <QDesktopServices>
#include <QPushButton>

namespace quillora {

UpdateResultDialog::UpdateResultDialog(const UpdateCheckResult& result, QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(tr("Software Update"));
    FloatingWindow::keepDialogAbove(*this);
    setTextFormat(Qt::PlainText);
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable:
        setIcon(QMessageBox::Information);
        setText(tr("A new version of Quillora Rivuder is available."));
        // The feed is outside input: only an https page is ever offered to the browser.
        if (result.pageURL.isValid() && result.pageURL.scheme() == QLatin1String("https")) {
            // One arg() call replaces all three markers together. Chained calls would scan text
            // already inserted, and a percent escape in the address could be taken for a marker.
            setInformativeText(tr("Quillora Rivuder %1 is available — you have %2.\n%3")
                                   .arg(result.offeredVersion, result.runningVersion, result.pageURL.toString()));
            m_openPage = addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
            // The address is captured by value because the click comes after the constructor has
            // returned, when the result may be gone.
            connect(m_openPage, &QAbstractButton::clicked, this,
                    [url = result.pageURL] { QDesktopServices::openUrl(url); });
        } else {
            setInformativeText(tr("Quillora Rivuder %1 is available — you have %2.")
                                   .arg(result.offeredVersion, result.runningVersion));
        }
        break;
    case UpdateCheckResult::Outcome::upToDate:
        setIcon(QMessageBox::Information);
        setText(tr("You're up to date."));
        setInformativeText(tr("Quillora Rivuder %1 is the newest version available.").arg(result.runningVersion));
        break;
    case UpdateCheckResult::Outcome::failed:
        setIcon(QMessageBox::Warning);
        setText(tr("Could not check for updates."));
        setInformativeText(result.errorMessage);
        break;
    }
    addButton(QMessageBox::Close);
}

// Returns while the dialog is still open. The pointer dangles once the user closes the dialog, so
// a caller that keeps it needs a QPointer.
UpdateResultDialog* UpdateResultDialog::present(const UpdateCheckResult& result, QWidget* parent) {
    // Owned by the window system once open: it deletes itself on close.
    auto* dialog = new UpdateResultDialog(result, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace quillora
