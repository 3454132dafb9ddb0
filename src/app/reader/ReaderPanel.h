#pragma once

#include <QPointer>
#include <QWidget>

class QWindow;

namespace quillora {

// The floating reader's window. Scroll-wheel input never reaches the views inside it: the panel turns it
// into scroll deltas (points; positive moves further into the text). The window flags and placement
// belong to the window controller.
class ReaderPanel : public QWidget {
    Q_OBJECT
public:
    // Points per line of a line-based (notched) wheel.
    static constexpr double kLineScrollFactor = 16;
    // Points per point of a pixel-precise (touchpad) scroll.
    static constexpr double kPreciseScrollFactor = 1;

    explicit ReaderPanel(QWidget* parent = nullptr);

signals:
    void scrollDeltas(double delta);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QPointer<QWindow> m_watched;
};

} // namespace quillora
