#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace quillora {

// A confirmation the workspace asks: a title that is always shown, a message and its buttons with their
// roles (destructive, cancel).
struct WorkspaceConfirmation {
    struct Button {
        QString title;
        QMessageBox::ButtonRole role;
        friend bool operator==(const Button&, const Button&) = default;
    };

    QString title;
    QString message;
    QList<Button> buttons;

    friend bool operator==(const WorkspaceConfirmation&, const WorkspaceConfirmation&) = default;
};

// The modal questions and file panels of the workspace. The application uses native(); tests answer
// with their own.
class WorkspaceDialogs {
public:
    virtual ~WorkspaceDialogs() = default;

    // The index of the chosen button; none when the dialog was dismissed without one (read as cancel).
    [[nodiscard]] virtual std::optional<int> confirm(QWidget* parent, const WorkspaceConfirmation& confirmation) = 0;
    // The file picked in the import panel; none on cancel.
    [[nodiscard]] virtual std::optional<QString> chooseImportFile(QWidget* parent) = 0;
    // Where to write the recovery copy; none on cancel.
    [[nodiscard]] virtual std::optional<QString> chooseRecoveryExportFile(QWidget* parent) = 0;

    // Modal message boxes and file dialogs.
    [[nodiscard]] static std::unique_ptr<WorkspaceDialogs> native();

    // The property naming each message-box button's index in the confirmation (the box orders its buttons
    // by role, not as added).
    static constexpr auto kButtonIndex = "quilloraButtonIndex";

    // The pieces native() shows, built but not run.
    [[nodiscard]] static std::unique_ptr<QMessageBox> makeMessageBox(const WorkspaceConfirmation& confirmation,
                                                                     QWidget* parent);
    // "Import Script": one existing plain-text or Markdown file.
    [[nodiscard]] static std::unique_ptr<QFileDialog> makeImportDialog(QWidget* parent);
    // "Export Library Recovery": a JSON file, proposed "Quillora Library Recovery.json".
    [[nodiscard]] static std::unique_ptr<QFileDialog> makeRecoveryExportDialog(QWidget* parent);
};

} // namespace quillora
