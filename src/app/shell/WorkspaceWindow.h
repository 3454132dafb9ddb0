#pragma once

#include "platform/GlobalShortcut.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class QLabel;

namespace quillora {

class WorkspaceView;

// The one workspace window: the workspace view above a bottom banner that tells the user when the global
// hot key could not be registered. Closing the window only hides it unless the close handler says otherwise,
// so its drafts stay for the next time it opens.
class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Quillora Rivuder");
    static inline const QString kShortcutBannerText =
        GlobalShortcut::keysText() + QStringLiteral(" is already in use. Open the reader from the button or tray.");
    static constexpr QSize kDefaultSize{1040, 720};

    // Decides what a close does: true lets the window hide.
    using CloseHandler = std::function<bool()>;

    // Takes the view as its content.
    explicit WorkspaceWindow(WorkspaceView* view, QWidget* parent = nullptr);

    [[nodiscard]] WorkspaceView* view() const { return m_view; }
    [[nodiscard]] QLabel* banner() const { return m_banner; }

    // The banner shows while the hot key is unavailable.
    void setShortcutAvailable(bool available);
    void setCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }

signals:
    // Each time the window comes on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WorkspaceView* m_view;
    QLabel* m_banner;
    CloseHandler m_closeHandler;
};

} // namespace quillora
