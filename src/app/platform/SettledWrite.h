#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace quillora {

// Stores a window's place once its moves and resizes settle, rather than at each step of a drag: writing the
// settings file flushes it to the disk on the interface thread, and a slow disk would stall the drag. The
// write waits while a pointer button is held (the window manager or the window itself is still following the
// pointer), and is done at once when the owner says the window hides, when the application quits, or when the
// owner goes.
class SettledWrite final : public QObject {
    Q_OBJECT

public:
    using Write = std::function<void()>;
    using ButtonsHeld = std::function<bool()>;

    // How long the window must stay where it is before its place is written.
    static constexpr int kSettleMs = 400;

    explicit SettledWrite(Write write, QObject* parent = nullptr);
    ~SettledWrite() override;
    SettledWrite(const SettledWrite&) = delete;
    SettledWrite& operator=(const SettledWrite&) = delete;

    // The place changed: written once no change has come for the settle time and no button is held.
    void changed();
    // Writes now what is still waiting; nothing when nothing is.
    void flush();
    // Flushes every one there is, on the interface's thread: for an end of the process that destroys nothing
    // (exit() when the X connection breaks).
    static void flushAll();
    [[nodiscard]] bool isPending() const { return m_pending; }

    // Tests shorten the wait and say whether a button is held; by default the X server is asked.
    void setSettleInterval(int ms) { m_timer.setInterval(ms); }
    void setButtonsHeld(ButtonsHeld held) { m_buttonsHeld = std::move(held); }

    // Whether any pointer button is down, as the X server has it; false off X11.
    [[nodiscard]] static bool pointerButtonsHeld();

private:
    void settled();

    Write m_write;
    ButtonsHeld m_buttonsHeld;
    QTimer m_timer;
    bool m_pending = false;
};

} // namespace quillora
