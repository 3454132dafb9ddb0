#pragma once

#include "theme/BrandColor.h"

#include <QWidget>

namespace quillora {

// The microphone status line: a small dot, coral while the user speaks and blue otherwise, then the
// status text in the surrounding font. Where the line is too narrow the text wraps onto a second line and
// what is left after that is cut with an ellipsis; the tooltip always holds the whole sentence.
class VoiceStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDotSide = 6;
    static constexpr qreal kSpacing = 6;
    static constexpr qreal kSilentDotOpacity = 0.75;
    static constexpr int kMaximumLines = 2;

    VoiceStatus(bool isSpeaking, const QString& status, QWidget* parent = nullptr);

    [[nodiscard]] bool isSpeaking() const { return m_isSpeaking; }
    [[nodiscard]] QString status() const { return m_status; }
    void setSpeaking(bool isSpeaking);
    void setStatus(const QString& status);

    // The dot's colour for the current input.
    [[nodiscard]] BrandColor dotColor() const;
    // The lines of text as drawn at the current width.
    [[nodiscard]] QStringList shownLines() const;
    // Where the text is drawn.
    [[nodiscard]] QRectF textArea() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_isSpeaking;
    QString m_status;
};

} // namespace quillora
