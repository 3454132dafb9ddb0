#include "workspace/InitialFocusHolder.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace quillora {

InitialFocusHolder::InitialFocusHolder(QWidget* parent)
    : QWidget(parent) {
    // It takes the focus only as the window opens: Tab never stops on it, as nothing here could show a mark.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

bool InitialFocusHolder::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Placed into a window that is about to show (or moved into another): become that window's focus
    // before any text field does.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        claimFocus();
    }
    return handled;
}

void InitialFocusHolder::claimFocus() {
    QWidget* host = window();
    if (!host) {
        return;
    }
    // The window's initial focus widget...
    setFocus(Qt::OtherFocusReason);
    // ...and once more after the window has settled, unless this widget or its window went away or the
    // widget moved to another window meanwhile.
    QTimer::singleShot(0, this, [self = QPointer<InitialFocusHolder>(this), hostWindow = QPointer<QWidget>(host)] {
        if (self && hostWindow && self->window() == hostWindow) {
            self->setFocus(Qt::OtherFocusReason);
        }
    });
}

} // namespace quillora
