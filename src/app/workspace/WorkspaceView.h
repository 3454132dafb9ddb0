#pragma once

#include "workspace/EditorTransition.h"
#include "workspace/ScriptEditorDraft.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSplitter;

namespace quillora {

class SettingsStore;

class PlaybackController;
class ScriptLibrary;
class WorkspaceAccount;
class WorkspaceDialogs;
class WorkspaceEditorColumn;
class WorkspaceSidebar;

// The workspace window's content: the script library on the left, the editor with the reader controls on
// the right, and the draft logic both columns drive. Typing changes a working copy (a draft), never the
// library, until the draft is saved; unsaved drafts are set aside per scope and script and come back,
// and every change of what the editor shows waits behind a confirmation while the draft is unsaved.
// Main thread only.
// Its code: WorkspaceView.cpp (layout, selection, actions) and WorkspaceViewDrafts.cpp (the editor's working
// copies: which one shows, how unsaved ones are set aside and brought back).
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;

    static inline const QString kConflictMessage =
        QStringLiteral("This script changed while you were editing. Your draft is still here; copy it before "
                       "reloading the saved version.");
    static inline const QString kExportFailedMessage =
        QStringLiteral("The recovery copy could not be saved. Choose another location and try again.");

    // showOverlay shows the floating reader and asks it to play; showAccount opens the account sheet.
    // settings holds the stored appearance the sidebar's menu writes. dialogs answers the confirmations
    // and file panels (the native ones when none is given).
    WorkspaceView(ScriptLibrary& library, PlaybackController& playback, WorkspaceAccount& account,
                  SettingsStore& settings, Action showOverlay, Action showAccount,
                  std::unique_ptr<WorkspaceDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    // Inputs.
    [[nodiscard]] ScriptLibrary& library() const { return m_library; }
    [[nodiscard]] PlaybackController& playback() const { return m_playback; }
    [[nodiscard]] WorkspaceAccount& account() const { return m_account; }
    [[nodiscard]] SettingsStore& settings() const { return m_settings; }
    // The application gives a fresh value for each "New Script" command; every change asks for a new script.
    [[nodiscard]] QUuid newScriptRequest() const { return m_newScriptRequest; }
    void setNewScriptRequest(const QUuid& request);
    void showOverlay() const;
    void showAccount() const;

    // View state.
    [[nodiscard]] const std::optional<ScriptDocument>& pendingDeletion() const { return m_pendingDeletion; }
    [[nodiscard]] bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    [[nodiscard]] const std::optional<QString>& importError() const { return m_importError; }
    [[nodiscard]] const std::optional<ScriptEditorDraft>& draft() const { return m_draft; }
    [[nodiscard]] const QHash<QString, ScriptEditorDraft>& draftCache() const { return m_draftCache; }
    [[nodiscard]] const std::optional<EditorTransition>& pendingTransition() const { return m_pendingTransition; }
    [[nodiscard]] bool showingDiscardConfirmation() const { return m_showingDiscardConfirmation; }

    // Draft operations.
    void cacheCurrentDraft();
    void restoreDraftForCurrentSelection();
    // True when the draft was saved, or there was nothing typed to save. With the library written in the
    // background, a write that fails after this returned makes the draft unsaved again when it ends.
    bool saveDraft();
    [[nodiscard]] bool hasUnsavedDrafts() const;
    void requestNewScript();
    void requestSelection(const std::optional<QUuid>& id);
    void requestTransition(const EditorTransition& transition);
    void perform(const EditorTransition& transition);
    void discardCurrentDraft();
    // The process is ending: a new script that was never saved ends with it, as a discarded one does, so the
    // script selected before it is selected again and the next start opens where the user was.
    void applicationWillTerminate();
    // The scope ("guest" or the account's UUID), ":", then the script's UUID or "new"; UUIDs upper case.
    [[nodiscard]] static QString cacheKey(const ScriptEditorDraft& draft);
    // The import and recovery-export panels.
    void presentImporter();
    void presentRecoveryExporter();
    // Saves the draft and, when something readable is selected, opens the reader to play it.
    void play();

    // Bindings the columns read and write.
    [[nodiscard]] std::optional<QUuid> selectedIDBinding() const;
    void setSelectedIDBinding(const std::optional<QUuid>& id) { requestSelection(id); }
    [[nodiscard]] QString titleBinding() const;
    void setTitleBinding(const QString& title);
    [[nodiscard]] QString contentBinding() const;
    void setContentBinding(const QString& content);

    // Banner message: the library's error before the view's own.
    [[nodiscard]] std::optional<QString> bannerMessage() const;

    [[nodiscard]] WorkspaceSidebar* sidebar() const { return m_sidebar; }
    [[nodiscard]] WorkspaceEditorColumn* editorColumn() const { return m_editorColumn; }
    [[nodiscard]] QSplitter* splitter() const { return m_splitter; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QString scopeText() const;
    [[nodiscard]] ScriptEditorDraft freshDraft(const ScriptDocument& script) const;
    void setImportError(const std::optional<QString>& message);
    void installHooks();
    // Library changes are handled together after the library's step ends, like a redraw.
    void scheduleLibraryChange();
    void handleLibraryChange();
    void selectedIDDidChange();
    void accountIDDidChange();
    void followStoredScript();
    void confirmDiscard();
    void confirmDelete();
    void refresh();
    // The library's writes ended: a save still being written whose write failed gives its draft back.
    void finishSaveInFlight();

    ScriptLibrary& m_library;
    PlaybackController& m_playback;
    WorkspaceAccount& m_account;
    SettingsStore& m_settings;
    Action m_showOverlay;
    Action m_showAccount;
    std::unique_ptr<WorkspaceDialogs> m_dialogs;
    QUuid m_newScriptRequest;

    std::optional<ScriptDocument> m_pendingDeletion;
    bool m_showingDeleteConfirmation = false;
    std::optional<QString> m_importError;
    std::optional<ScriptEditorDraft> m_draft;
    QHash<QString, ScriptEditorDraft> m_draftCache;
    std::optional<EditorTransition> m_pendingTransition;
    bool m_showingDiscardConfirmation = false;
    // A save shown as done while the library still writes it: the draft as it was before (to edit again when
    // the write fails) and the cache key of the draft it became.
    struct SaveInFlight {
        ScriptEditorDraft unsaved;
        QString savedKey;
    };
    std::optional<SaveInFlight> m_saveInFlight;

    // The library values the change handlers compare with.
    std::optional<QUuid> m_seenSelectedID;
    std::optional<QUuid> m_seenAccountID;
    bool m_libraryChangePending = false;

    QSplitter* m_splitter;
    WorkspaceSidebar* m_sidebar;
    WorkspaceEditorColumn* m_editorColumn;
};

} // namespace quillora
