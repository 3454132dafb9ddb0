#pragma once

#include "platform/GlobalShortcut.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class QLabel;

namespace quillora {

class SettingsStore;

class SettledWrite;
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
    ~WorkspaceWindow() override;

    [[nodiscard]] WorkspaceView* view() const { return m_view; }
    [[nodiscard]] QLabel* banner() const { return m_banner; }
    // Over the view's bottom right corner, hidden until a save takes long (SlowSaveNotice).
    [[nodiscard]] QLabel* savingNotice() const { return m_savingNotice; }

    // The banner shows while the hot key is unavailable.
    void setShortcutAvailable(bool available);
    void setCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }
    // Remembers the window's place there and, each time the window is shown, puts it back fitted to the
    // screens that exist then; without any, it starts centred on the primary screen. None: not remembered.
    // Whether remembered or not, a shown window moves onto the screens when they change under it. The place is
    // written once a move or resize settles, and at once when the window hides, the application quits or the
    // window goes; the settings must outlive the window.
    void setPlacementSettings(SettingsStore* settings) { m_placementSettings = settings; }
    // When the remembered place is written.
    [[nodiscard]] SettledWrite& placementWrite() const { return *m_placementWrite; }

    void setVisible(bool visible) override;

signals:
    // Each time the window comes on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeOnScreens();
    // Moves the window where it was asked to go, fitted to the screens, for a frame adding frameExtra.
    void placeWanted(const QSize& frameExtra);
    // Once the window manager's frame is known (it is not before the first showing), centres the window of a
    // first start or pulls a frame that overhangs the screen back onto it.
    void placeOnceFrameIsKnown();
    // Takes the window's place in, to be written once it settles.
    void rememberPlacement();
    void storePlacement();
    // Pulls the shown window wholly onto the screens that remain after a change of screens.
    void keepOnScreens();

    WorkspaceView* m_view;
    QLabel* m_banner;
    QLabel* m_savingNotice;
    CloseHandler m_closeHandler;
    SettingsStore* m_placementSettings = nullptr;
    SettledWrite* m_placementWrite;
    QRect m_rememberedFrame;
    QSize m_rememberedSize;
    bool m_rememberedMaximized = false;
    enum class PendingPlacement { none, fit, centre };
    PendingPlacement m_pendingPlacement = PendingPlacement::none;
    // The place asked for: the frame's position (when remembered) and the window's own size.
    QPoint m_wantedFramePosition;
    QSize m_wantedSize;
};

} // namespace quillora
