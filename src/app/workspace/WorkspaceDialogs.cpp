/*
 * Builds the workspace's question box and file dialogs, runs them and returns the user's choice as
 * an optional. The make functions only configure a dialog and hand its ownership to the caller;
 * the native implementation executes it and reads the result while it still exists. An answer to a
 * question travels as an index that makeMessageBox stores on each button and confirm reads back,
 * so both rely on the same property.
 */
#include "workspace/WorkspaceDialogs.h"

#include "platform/FloatingWindow.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QPushButton>

namespace quillora {

namespace {

// "JSON" with the single pattern "*.json" becomes "JSON (*.json)", the form QFileDialog expects,
// with several patterns separated by spaces.
QString namedFilter(const QString& name, const QStringList& globs) {
    return name + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

class NativeWorkspaceDialogs final : public WorkspaceDialogs {
public:
    std::optional<int> confirm(QWidget* parent, const WorkspaceConfirmation& confirmation) override {
        const auto box = makeMessageBox(confirmation, parent);
        box->exec();
        // The answer is the position in confirmation.buttons. An invalid variant keeps "no button"
        // apart from position 0. Escape counts as a click on the cancel button when there is one,
        // so it returns that button's position, not none.
        const QVariant index = box->clickedButton() ? box->clickedButton()->property(kButtonIndex) : QVariant();
        return index.isValid() ? std::optional<int>(index.toInt()) : std::nullopt;
    }

    std::optional<QString> chooseImportFile(QWidget* parent) override {
        const auto dialog = makeImportDialog(parent);
        // first() needs a non-empty list, so an accepted dialog without a file is treated like a
        // cancelled one.
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog->selectedFiles().first();
    }

    std::optional<QString> chooseRecoveryExportFile(QWidget* parent) override {
        const auto dialog = makeRecoveryExportDialog(parent);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog->selectedFiles().first();
    }
};

} // namespace

std::unique_ptr<WorkspaceDialogs> WorkspaceDialogs::native() {
    return std::make_unique<NativeWorkspaceDialogs>();
}

std::unique_ptr<QMessageBox> WorkspaceDialogs::makeMessageBox(const WorkspaceConfirmation& confirmation,
                                                              QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    box->setWindowModality(Qt::WindowModal);
    FloatingWindow::keepDialogAbove(*box);
    QPushButton* cancel = nullptr;
    for (qsizetype i = 0; i < confirmation.buttons.size(); ++i) {
        const auto& button = confirmation.buttons[i];
        QPushButton* added = box->addButton(button.title, button.role);
        added->setProperty(kButtonIndex, int(i));
        // With several reject buttons the last one wins; with none, the default and escape buttons
        // are left to Qt.
        if (button.role == QMessageBox::RejectRole) {
            cancel = added;
        }
    }
    // Return and Escape both keep what is there; only a click on the destructive button acts.
    if (cancel) {
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
    }
    return box;
}

std::unique_ptr<QFileDialog> WorkspaceDialogs::makeImportDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Import Script"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    FloatingWindow::keepDialogAbove(*dialog);
    // Any plain-text file and Markdown; the library refuses what it cannot import and says why.
    QStringList globs = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).globPatterns();
    // The patterns come from the MIME database and can differ between systems, so the two common
    // ones are added only where absent. From "*.txt *.asc" the filter becomes "Text or Markdown
    // (*.txt *.asc *.md)".
    if (!globs.contains(QStringLiteral("*.txt"))) {
        globs.prepend(QStringLiteral("*.txt"));
    }
    if (!globs.contains(QStringLiteral("*.md"))) {
        globs.append(QStringLiteral("*.md"));
    }
    dialog->setNameFilter(namedFilter(QStringLiteral("Text or Markdown"), globs));
    return dialog;
}

std::unique_ptr<QFileDialog> WorkspaceDialogs::makeRecoveryExportDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Export Library Recovery"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    FloatingWindow::keepDialogAbove(*dialog);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(namedFilter(QStringLiteral("JSON"), {QStringLiteral("*.json")}));
    // Completes a name typed without an extension: "backup" is returned as "backup.json".
    dialog->setDefaultSuffix(QStringLiteral("json"));
    // Only suggests a name, which the user can change; nothing is written here, and the caller
    // gets just the chosen path.
    dialog->selectFile(QStringLiteral("Quillora Library Recovery.json"));
    return dialog;
}

} // namespace quillora
