#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quillora {

class SettingsStore;

class AboveFullScreen;
class OverlayReaderView;
class PlaybackController;
class ReaderChipPanel;
class ReaderChipView;
class ReaderPanel;
class ScriptLibrary;
class SettledWrite;

// Owns the floating reader's panel and its collapsed form, the chip: shows, closes and collapses the
// reader, remembers where the panel and the chip were, fits them back onto the screens, and announces
// showing and closing. Both windows are made on first use and kept for the life of the process.
//
// Frames and origins here are in points with y growing upward, as they are stored (a QRectF's x() and
// y() are its left and bottom sides); ScreenSpace converts them at the window boundary.
class OverlayWindowController : public QObject {
    Q_OBJECT
public:
    // The screens' visible frames (y-up) in the window system's order, the primary screen first.
    using ScreenFramesSource = std::function<QList<QRectF>()>;

    static constexpr QSizeF kPanelSize{560, 340};
    // How far below the top of the screen's visible frame a reader without a stored frame opens.
    static constexpr double kDefaultTopInset = 38;

    // `defaults` keeps the reader frame, the chip origin and the appearance; it must outlive the controller.
    OverlayWindowController(ScriptLibrary* library, PlaybackController* playback, SettingsStore* defaults,
                            QObject* parent = nullptr);
    ~OverlayWindowController() override;

    // Made by the first show() and kept.
    [[nodiscard]] ReaderPanel* panel() const { return m_panel.get(); }
    [[nodiscard]] OverlayReaderView* readerView() const { return m_readerView; }
    // Made by the first collapse() and kept.
    [[nodiscard]] ReaderChipPanel* chip() const { return m_chip.get(); }
    [[nodiscard]] ReaderChipView* chipView() const { return m_chipView; }

    // The visible frames of all screens, which every fit uses.
    [[nodiscard]] QList<QRectF> screenFrames() const;
    // When the stored frame and chip origin are written: once a move or resize settles, and at once when a
    // window hides, the application quits or the controller goes.
    [[nodiscard]] SettledWrite& frameWrite() const { return *m_frameWrite; }
    // Tests give their own screens (several, or one unplugged); none restores the real ones.
    void setScreenFramesSource(ScreenFramesSource source) { m_screenFrames = std::move(source); }

    // A window's frame, y-up.
    [[nodiscard]] static QRectF frameOf(const QWidget& window);

public slots:
    // Shows the reader without activating the application; the chip goes away. Emits readerDidShow.
    void show();
    // Hides the chip and, once a panel exists, pauses and hides the reader (also when it is hidden
    // already) and emits readerDidClose.
    void close();
    // Only while the reader is visible: pauses, hides it, emits readerDidClose and shows the chip.
    void collapse();
    // The stored appearance changed: the reader and the chip follow it.
    void setAppearanceRaw(const QString& raw);

signals:
    // "RaveririRuvivazDidShow": the reader panel was shown; the reader view starts its clock.
    void readerDidShow();
    // "RaveririRuvivazDidClose": the reader left the screen (closed or collapsed); the reader view stops
    // its clock.
    void readerDidClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    [[nodiscard]] QRectF defaultFrame(const ReaderPanel& panel) const;
    [[nodiscard]] QRectF defaultFrame(QSizeF size) const;
    // The frame fitted onto the screens; one that fits none goes where a new reader would, at its size.
    [[nodiscard]] QRectF placedOnScreen(const QRectF& frame) const;
    void makeChip();
    [[nodiscard]] QPointF chipOrigin(const QRectF& readerFrame) const;
    // Takes the window's place in, to be written once it settles.
    void saveFrame(const QObject* window);
    void storeFrames();
    // After a change of screens, the shown reader or chip moves wholly onto the screens that remain, and its
    // stored place follows (a y-up place also changes when the primary screen's height does).
    void keepOnScreens();
    // Places a window at a y-up frame.
    static void setFrame(QWidget& window, const QRectF& frame);

    QPointer<ScriptLibrary> m_library;
    QPointer<PlaybackController> m_playback;
    SettingsStore* m_defaults;
    ScreenFramesSource m_screenFrames;

    // Declared before the windows, so that they go first.
    std::unique_ptr<AboveFullScreen> m_aboveFullScreen;
    SettledWrite* m_frameWrite;
    // Places not written yet; null when there is none.
    QString m_pendingFrame;
    QString m_pendingChipOrigin;
    std::unique_ptr<ReaderPanel> m_panel;
    OverlayReaderView* m_readerView = nullptr;
    std::unique_ptr<ReaderChipPanel> m_chip;
    ReaderChipView* m_chipView = nullptr;
};

} // namespace quillora
