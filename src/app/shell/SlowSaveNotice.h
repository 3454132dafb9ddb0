#pragma once

#include "sync/SingleShotTimer.h"

#include <QObject>
#include <QString>

#include <memory>

class QLabel;

namespace quillora {

class ScriptLibrary;

// Shows a notice while the library's writes take longer than its slowWriteDelay(), and hides it when they
// end, however they ended: a write under way after that delay, or this thread waiting that long for the
// writes (then the notice is drawn at once, as the event loop cannot draw it). Main thread only.
class SlowSaveNotice : public QObject {
    Q_OBJECT

public:
    static inline const QString kText = QStringLiteral("Saving\u2026");

    // notice is hidden until a write is slow; the timers measure the delay (none: the event loop's).
    SlowSaveNotice(ScriptLibrary& library, QLabel& notice, SingleShotTimer::Factory timers = {},
                   QObject* parent = nullptr);
    ~SlowSaveNotice() override;

private:
    void show(bool drawNow);

    ScriptLibrary& m_library;
    QLabel& m_notice;
    std::unique_ptr<SingleShotTimer> m_timer;
};

} // namespace quillora
