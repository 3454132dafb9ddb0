#pragma once

#include "library/ScriptDocument.h"
#include "theme/BrandBackdrop.h"
#include "workspace/EditorLineEndings.h"

#include <optional>

class QLineEdit;
class QShortcut;
class QStackedWidget;
class QTextEdit;

namespace quillora {

class BrandButton;
class BrandLabel;
class EmptyPanel;
class WorkspaceReaderControls;
class WorkspaceView;

// The workspace's right column over the brand backdrop: "Choose a script" while there is nothing to edit,
// otherwise the editor's header (title, unsaved badge, Cancel, Save, Delete), the text card and the reader
// controls. It shows the view's draft and acts on it only through the view's bindings and operations.
class WorkspaceEditorColumn : public BrandBackdrop {
    Q_OBJECT
public:
    static constexpr int kEditorMinimumHeight = 260;
    static constexpr qreal kCardRadius = 18;
    static constexpr qreal kCardOpacity = 0.84;

    explicit WorkspaceEditorColumn(WorkspaceView& view, QWidget* parent = nullptr);

    // Shows the view's current draft and selection.
    void refresh();

    [[nodiscard]] bool isEditorShown() const;
    [[nodiscard]] EmptyPanel* emptyPanel() const { return m_emptyPanel; }
    [[nodiscard]] QLineEdit* titleField() const { return m_titleField; }
    [[nodiscard]] QTextEdit* contentEditor() const { return m_contentEditor; }
    [[nodiscard]] BrandLabel* placeholder() const { return m_placeholder; }
    [[nodiscard]] BrandLabel* unsavedBadge() const { return m_unsavedBadge; }
    [[nodiscard]] BrandButton* cancelButton() const { return m_cancelButton; }
    [[nodiscard]] BrandButton* saveButton() const { return m_saveButton; }
    [[nodiscard]] BrandButton* deleteButton() const { return m_deleteButton; }
    [[nodiscard]] WorkspaceReaderControls* readerControls() const { return m_readerControls; }
    // The title field or the text, whichever had the keyboard last (the text before either had it): where
    // the keyboard goes back to when the user keeps editing.
    [[nodiscard]] QWidget* editingField() const;
    // Gives the keyboard to the title with its text selected, so that typing replaces it.
    void beginTitleEditing();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeEditorCard();
    void showContent(const QString& content);
    void contentEdited();
    void refreshColors();
    void focusScriptList();

    WorkspaceView& m_view;
    QStackedWidget* m_stack;
    EmptyPanel* m_emptyPanel;
    QWidget* m_editorPage;
    QLineEdit* m_titleField = nullptr;
    QTextEdit* m_contentEditor = nullptr;
    BrandLabel* m_placeholder = nullptr;
    BrandLabel* m_unsavedBadge = nullptr;
    BrandButton* m_cancelButton = nullptr;
    BrandButton* m_saveButton = nullptr;
    BrandButton* m_deleteButton = nullptr;
    QShortcut* m_saveShortcut = nullptr;
    WorkspaceReaderControls* m_readerControls;
    // The content the editor shows, as last set or typed.
    QString m_shownContent;
    // The content as last set, with its line breaks, onto which the editor's text is mapped back.
    EditorLineEndings m_loadedContent;
    bool m_titleWasEditedLast = false;
    // The selected script as it was when the header was last drawn; Delete asks about this one.
    std::optional<ScriptDocument> m_deleteTarget;
};

} // namespace quillora
