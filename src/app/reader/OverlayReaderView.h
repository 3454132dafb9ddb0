#pragma once

#include "playback/PlaybackController.h"
#include "playback/ReaderResizeEdge.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace quillora {

class SettingsStore;

class ReaderChromeView;
class ReaderClock;
class ReaderInteractionView;
class ReaderTextLayer;
class ReadingMarkers;
class ScriptLibrary;

// The floating reader's content: the selected script's text moving up with the playback offset, the
// reading markers, the interaction surface and the controls. Its 30 Hz clock advances the playback while
// the reader is shown; scroll deltas nudge it; a new text height keeps the reading place; a pending play
// request starts once the text is measured.
class OverlayReaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 14;
    static constexpr int kControlsFadeMs = 160;

    OverlayReaderView(ScriptLibrary* library, PlaybackController* playback, SettingsStore* settings,
                      QWidget* parent = nullptr);
    ~OverlayReaderView() override;

    // Saves the open editor draft before playing; false keeps the reader from playing. Passes when unset.
    void setPrepareToPlay(std::function<bool()> prepareToPlay) { m_prepareToPlay = std::move(prepareToPlay); }
    // With reduce motion the controls appear and disappear at once.
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }

    // Derived state.
    [[nodiscard]] bool configured() const;
    [[nodiscard]] bool hasReadableContent() const { return m_hasReadableContent; }
    [[nodiscard]] QString scriptIdentity() const;
    [[nodiscard]] double maxOffset() const;
    [[nodiscard]] double displayedOffset() const;
    [[nodiscard]] QString playbackStatus() const;
    [[nodiscard]] bool controlsVisible() const { return m_controlsVisible; }
    [[nodiscard]] qreal controlsOpacity() const;
    [[nodiscard]] double contentHeight() const { return m_contentHeight; }
    [[nodiscard]] double viewportHeight() const { return m_viewportHeight; }
    [[nodiscard]] double viewportWidth() const { return m_viewportWidth; }

    // The parts, for the window controller and tests.
    [[nodiscard]] ReaderClock* clock() const { return m_clock; }
    [[nodiscard]] ReaderTextLayer* textLayer() const { return m_text; }
    [[nodiscard]] ReadingMarkers* markers() const { return m_markers; }
    [[nodiscard]] ReaderInteractionView* interaction() const { return m_interaction; }
    [[nodiscard]] ReaderChromeView* chrome() const { return m_chrome; }

public slots:
    // The window controller's notifications that the reader was shown or closed.
    void readerDidShow();
    void readerDidClose();
    // A scroll delta from the panel (points; positive moves further into the text).
    void scrollBy(double delta);
    // The stored appearance text: "light" and "dark" fix the reader's colour scheme, anything else follows
    // the application.
    void setAppearanceRaw(const QString& raw);
    // The play button's action.
    void togglePlayback();

signals:
    void collapseRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick(double date);
    // Takes the selected script's id and content; true when either changed.
    bool readSelectedScript();
    void scriptChanged();
    void fontSizeChanged(double fontSize);
    void viewportChanged();
    void contentHeightChanged(qreal height);
    void keepReadingPlace();
    void clampOffset();
    void refreshText();
    void refreshMarkers();
    void refreshControls();
    void applyOffset();

    QPointer<ScriptLibrary> m_library;
    QPointer<PlaybackController> m_playback;
    std::function<bool()> m_prepareToPlay;
    bool m_reduceMotion = false;

    ReaderClock* m_clock;
    ReaderTextLayer* m_text;
    ReadingMarkers* m_markers;
    ReaderInteractionView* m_interaction;
    ReaderChromeView* m_chrome;
    QGraphicsOpacityEffect* m_chromeOpacity;
    QPropertyAnimation* m_chromeFade;

    double m_contentHeight = 0;
    double m_viewportHeight = 0;
    double m_viewportWidth = 0;
    bool m_pointerActive = false;
    bool m_isAdjustingSpeed = false;
    std::optional<ReaderResizeEdge> m_hoveredEdge;
    double m_measuredScrollRange = 0;

    // The last values seen, so that only real changes restart or re-step.
    std::optional<QUuid> m_scriptID;
    QString m_scriptContent;
    bool m_hasReadableContent = false;
    double m_fontSize = 0;
    PlaybackController::VoiceMode m_voiceMode = PlaybackController::VoiceMode::off;
    bool m_controlsVisible = true;
};

} // namespace quillora
