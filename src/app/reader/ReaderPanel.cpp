#include "reader/ReaderPanel.h"

#include <QWheelEvent>
#include <QWindow>

namespace quillora {

ReaderPanel::ReaderPanel(QWidget* parent)
    : QWidget(parent) {}

bool ReaderPanel::event(QEvent* event) {
    // The native window is made (and may be remade when flags change) after construction.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
        watchWindow();
    }
    return QWidget::event(event);
}

void ReaderPanel::watchWindow() {
    QWindow* window = windowHandle();
    if (window == m_watched) {
        return;
    }
    if (m_watched) {
        m_watched->removeEventFilter(this);
    }
    m_watched = window;
    if (window) {
        window->installEventFilter(this);
    }
}

bool ReaderPanel::eventFilter(QObject* watched, QEvent* event) {
    // Filtering the window, before Qt hands the event to the widget under the pointer, keeps every
    // view inside the panel from scrolling on its own.
    if (watched != m_watched || event->type() != QEvent::Wheel) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* wheel = static_cast<QWheelEvent*>(event);
    double delta = 0;
    if (!wheel->pixelDelta().isNull()) {
        delta = -wheel->pixelDelta().y() * kPreciseScrollFactor;
    } else {
        // 120 eighths of a degree make one notch, which scrolls one line.
        delta = -(wheel->angleDelta().y() / 120.0) * kLineScrollFactor;
    }
    emit scrollDeltas(delta);
    return true;
}

} // namespace quillora
