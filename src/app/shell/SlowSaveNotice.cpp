/*
 * Three library signals drive one label through one timer. writesStarted starts the timer,
 * writesStalled shows the label without waiting for it, and writesFinished stops it and hides the
 * label. Both ways of showing meet in show().
 */
#include "shell/SlowSaveNotice.h"

#include "library/ScriptLibrary.h"

#include <QLabel>
#include <QLayout>

namespace quillora {

SlowSaveNotice::SlowSaveNotice(ScriptLibrary& library, QLabel& notice, SingleShotTimer::Factory timers, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_notice(notice)
    , m_timer((timers ? timers : SingleShotTimer::systemFactory())()) {
    m_notice.setText(kText);
    m_notice.hide();
    connect(&library, &ScriptLibrary::writesStarted, this, [this] {
        m_timer->start(m_library.slowWriteDelay(), [this] {
            // Asked again when the timer fires, so the label stays hidden if nothing is pending by
            // then.
            if (m_library.hasPendingWrites()) {
                show(false);
            }
        });
    });
    connect(&library, &ScriptLibrary::writesStalled, this, [this] { show(true); });
    connect(&library, &ScriptLibrary::writesFinished, this, [this] {
        m_timer->stop();
        m_notice.hide();
    });
}

SlowSaveNotice::~SlowSaveNotice() = default;

void SlowSaveNotice::show(bool drawNow) {
    m_notice.show();
    if (!drawNow) {
        return;
    }
    // This thread is held: the notice's place is laid out and the window drawn here, not by the event loop.
    QWidget* window = m_notice.window();
    for (QWidget* widget = &m_notice; widget != nullptr; widget = widget->parentWidget()) {
        if (QLayout* layout = widget->layout()) {
            layout->activate();
        }
    }
    if (window->isVisible()) {
        // repaint() paints before it returns; update() would only queue a paint for the event
        // loop.
        window->repaint();
    }
}

} // namespace quillora
