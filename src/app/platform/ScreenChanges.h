#pragma once

#include <QObject>

class QScreen;

namespace quillora {

// Tells, once per change, that the screens changed: one came or went, the primary one changed, or one's area
// (its geometry or the part panels leave free) changed, as when a laptop leaves its desk display or a display
// changes its resolution. The news comes from the event loop, after Qt has its new list of screens.
class ScreenChanges : public QObject {
    Q_OBJECT
public:
    explicit ScreenChanges(QObject* parent = nullptr);

signals:
    void changed();

private:
    void watch(QScreen* screen);
    void announce();

    bool m_pending = false;
};

} // namespace quillora
