/*
 * Stamps each timer tick with seconds from a replaceable time source and turns successive stamps
 * into bounded steps. Starting, stopping and stepping share one optional last stamp, while sending
 * a frame leaves it alone.
 */
#include "reader/ReaderClock.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quillora {

namespace {

double monotonicSeconds() {
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(origin.nsecsElapsed()) / 1e9;
}

} // namespace

ReaderClock::ReaderClock(QObject* parent)
    : QObject(parent)
    , m_now(monotonicSeconds) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ReaderClock::fire);
}

void ReaderClock::start() {
    if (m_timer.isActive()) {
        return;
    }
    m_lastFrame.reset();
    m_timer.start();
}

void ReaderClock::stop() {
    m_timer.stop();
    m_lastFrame.reset();
}

double ReaderClock::consumeDelta(double date) {
    if (!m_lastFrame) {
        m_lastFrame = date;
        return 0;
    }
    // After 10.0, a date of 10.5 steps by 0.1 and an earlier date by 0. The unclamped date is
    // stored next, so time cut off here is dropped, not caught up later.
    const double delta = std::clamp(date - *m_lastFrame, 0.0, kMaximumStep);
    m_lastFrame = date;
    return delta;
}

void ReaderClock::fire() {
    emit frame(m_now());
}

} // namespace quillora
