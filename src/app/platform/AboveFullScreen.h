#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class QWidget;

namespace quillora {

// Keeps the floating windows above a full-screen window while that window has the focus, as far as the
// window manager allows (X11 only; elsewhere nothing is done).
//
// EWMH window managers put a focused full-screen window in a layer of its own, in some (openbox) above the
// layer of windows that stay above others, so a slide show or a video call would cover the reader. Two
// things are done while such a window has the focus, and undone once it has not:
// - each shown floating window is raised again, which is enough where the window manager keeps both in one
//   layer;
// - each is made transient for the full-screen window (WM_TRANSIENT_FOR): window managers keep a window's
//   transients above it, in its layer.
class AboveFullScreen final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit AboveFullScreen(QObject* parent = nullptr);
    ~AboveFullScreen() override;

    // Keeps `window` above focused full-screen windows from now on; it must be a top-level widget.
    void add(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Looks at the active window again (also done on every change the window manager announces).
    void update();

private:
    struct Floating {
        QPointer<QWidget> widget;
        // What WM_TRANSIENT_FOR held before it pointed at the full-screen window.
        std::optional<std::uint32_t> ownTransientFor;
    };

    void watchRoot();
    void watch(std::uint32_t window);
    // Full screen and not minimized, by its _NET_WM_STATE.
    [[nodiscard]] bool isShownFullScreen(std::uint32_t window) const;
    void keepAbove(Floating& floating, std::uint32_t fullScreen);
    void release(Floating& floating);
    // The window manager restacked: a floating window it left below the full-screen one is raised again.
    void stackingChanged();

    QList<Floating> m_windows;
    bool m_watchingRoot = false;
    std::uint32_t m_activeWindowAtom = 0;
    std::uint32_t m_stateAtom = 0;
    std::uint32_t m_fullScreenAtom = 0;
    std::uint32_t m_hiddenAtom = 0;
    std::uint32_t m_stackingAtom = 0;
    // Raises asked for since the full-screen window took the focus; a window manager that will not raise
    // is not asked forever.
    int m_raises = 0;
    std::uint32_t m_watched = 0;
    std::optional<std::uint32_t> m_fullScreen;
};

} // namespace quillora
