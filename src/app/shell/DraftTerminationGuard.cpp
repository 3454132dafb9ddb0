/*
 * Holds back quitting while there are unsaved drafts, until the user agrees to discard them. Quit
 * events arrive through the application-wide event filter and session ends through
 * commitDataRequest; both put the question with applicationShouldTerminate and turn its answer
 * into a refusal or let the quit go on.
 */
#include "shell/DraftTerminationGuard.h"

#include "platform/FloatingWindow.h"
#include "workspace/EditorDraftRegistry.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

namespace quillora {

DraftTerminationGuard::DraftTerminationGuard(QApplication& application, QObject* parent)
    : QObject(parent)
    , m_application(&application) {
    application.setQuitOnLastWindowClosed(false);
    application.installEventFilter(this);
#if QT_CONFIG(sessionmanager)
    // Direct, because the session manager has to be answered before the signal returns.
    connect(&application, &QGuiApplication::commitDataRequest, this, &DraftTerminationGuard::commitData,
            Qt::DirectConnection);
#endif
}

// Uses the application, which must therefore outlive the guard.
DraftTerminationGuard::~DraftTerminationGuard() {
    m_application->removeEventFilter(this);
}

DraftTerminationGuard::TerminateReply DraftTerminationGuard::applicationShouldTerminate() {
    if (!EditorDraftRegistry::shared().anyUnsavedDrafts()) {
        return TerminateReply::terminateNow;
    }
    // A second quit request while the alert is open waits for the first answer.
    if (m_asking) {
        return TerminateReply::terminateCancel;
    }
    m_asking = true;
    // A hidden or minimized window cannot carry the alert, so it then opens without a parent.
    QWidget* over = m_window && m_window->isVisible() && !m_window->isMinimized() ? m_window.data() : nullptr;
    QMessageBox alert(QMessageBox::Warning, QString(), kMessage, QMessageBox::NoButton, over);
    alert.setInformativeText(kInformativeText);
    QPushButton* cancel = alert.addButton(kCancelTitle, QMessageBox::RejectRole);
    QPushButton* discard = alert.addButton(kDiscardTitle, QMessageBox::DestructiveRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.setWindowModality(Qt::ApplicationModal);
    FloatingWindow::keepDialogAbove(alert);
    // Runs a nested event loop, during which another quit event can come in; m_asking covers that
    // time.
    alert.exec();
    m_asking = false;
    return alert.clickedButton() == discard ? TerminateReply::terminateNow : TerminateReply::terminateCancel;
}

bool DraftTerminationGuard::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of other objects too, hence the check on
    // watched.
    if (watched == m_application && event->type() == QEvent::Quit) {
        if (applicationShouldTerminate() == TerminateReply::terminateCancel) {
            event->ignore();
            return true;
        }
        // Marked only after the answer: the alert's own event loop must not end the mark early.
        m_terminating = true;
        // Clears the mark once control is back in the event loop, so a quit that does not go
        // through leaves no stale mark.
        QTimer::singleShot(0, this, [this] { m_terminating = false; });
    }
    return QObject::eventFilter(watched, event);
}

void DraftTerminationGuard::commitData(QSessionManager& manager) {
#if QT_CONFIG(sessionmanager)
    if (!EditorDraftRegistry::shared().anyUnsavedDrafts()) {
        return;
    }
    // Without leave to interact the session ends regardless; the drafts cannot be kept then.
    if (!manager.allowsInteraction()) {
        return;
    }
    const TerminateReply reply = applicationShouldTerminate();
    // Ends the interaction that allowsInteraction granted, so other programs may ask their own
    // questions.
    manager.release();
    if (reply == TerminateReply::terminateCancel) {
        manager.cancel();
    }
#else
    Q_UNUSED(manager);
#endif
}

} // namespace quillora
