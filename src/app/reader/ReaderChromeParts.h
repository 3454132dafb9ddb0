#pragma once

#include "theme/BrandColor.h"

#include <QAbstractButton>
#include <QWidget>

namespace quillora {

// The pieces the reader's controls are built from. Each paints itself in brand colours resolved at
// paint time.

// A round button showing one symbol: the reader's corner buttons and its play button.
class ReaderCircleButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        qreal diameter;
        BrandColor fill;
        BrandColor symbolColor;
        qreal symbolSize;
    };

    ReaderCircleButton(const Look& look, const QString& symbol, QWidget* parent = nullptr);

    [[nodiscard]] QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // The opacity of the whole button while it is disabled.
    void setDisabledOpacity(qreal opacity);
    [[nodiscard]] qreal drawnOpacity() const { return isEnabled() ? 1.0 : m_disabledOpacity; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    Look m_look;
    QString m_symbol;
    qreal m_disabledOpacity = 1;
};

// The microphone notice: centred text of at most three lines on a raised rounded card.
class ReaderMicrophoneNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumLines = 3;
    static constexpr int kMaximumWidth = 380;

    explicit ReaderMicrophoneNotice(QWidget* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    // The number of lines drawn at the current width (never above three).
    [[nodiscard]] int lineCount() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The transport bar's ground: a raised capsule. Its own area takes presses so that they do not drag the
// reader; plain moves pass on.
class ReaderTransportBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 340;
    explicit ReaderTransportBar(QWidget* parent = nullptr);
    // As wide as allowed: the slider takes what the bar has to spare.
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The speed value, whole points per second, right-aligned in a small monospaced face.
class ReaderSpeedValue : public QWidget {
    Q_OBJECT
public:
    explicit ReaderSpeedValue(QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setSpeed(double speed);
    [[nodiscard]] QSize sizeHint() const override;

    // "%.0f" of the speed.
    [[nodiscard]] static QString format(double speed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The 6 × 6 voice dot.
class ReaderVoiceDot : public QWidget {
    Q_OBJECT
public:
    explicit ReaderVoiceDot(QWidget* parent = nullptr);
    void setColor(const BrandColor& color);
    [[nodiscard]] const BrandColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandColor m_color;
};

} // namespace quillora
