#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QApplication;
class QSessionManager;

namespace quillora {

// The one place every quit of the application passes: QCoreApplication::quit() (the menu's and the tray's
// Quit), the desktop session's end and any other quit request Qt turns into a quit event. While drafts
// are unsaved it asks first, and only "Discard and Quit" lets the application end.
class DraftTerminationGuard : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { terminateNow, terminateCancel };

    static inline const QString kMessage = QStringLiteral("Unsaved script changes");
    static inline const QString kInformativeText =
        QStringLiteral("Cancel to save or review your drafts. Discard and Quit permanently discards every unsaved "
                       "draft across all accounts.");
    static inline const QString kCancelTitle = QStringLiteral("Cancel");
    static inline const QString kDiscardTitle = QStringLiteral("Discard and Quit");

    // Watches the application's quit requests for as long as the guard lives. Closing the last window
    // does not quit: the application goes on in the tray until the user quits it.
    explicit DraftTerminationGuard(QApplication& application, QObject* parent = nullptr);
    ~DraftTerminationGuard() override;

    // The window the question opens centred on while it is shown; otherwise it opens centred on the screen.
    void setWindow(QWidget* window) { m_window = window; }

    // Asks EditorDraftRegistry's hasUnsavedDrafts and, when drafts are unsaved, the user.
    [[nodiscard]] TerminateReply applicationShouldTerminate();

    // True while a quit the guard let through is being carried out (Qt then closes every window);
    // false again once the event loop turns.
    [[nodiscard]] bool isTerminating() const { return m_terminating; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitData(QSessionManager& manager);

    QApplication* m_application;
    QPointer<QWidget> m_window;
    bool m_asking = false;
    bool m_terminating = false;
};

} // namespace quillora
