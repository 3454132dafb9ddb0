#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quillora {

// The frame of the account sheet's cards: a column on the raised ground, in a rounded rectangle with a
// hairline edge, as wide as the sheet allows.
class AccountCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr qreal kCornerRadius = 16;

    explicit AccountCard(QWidget* parent = nullptr);

    // The card's column; content goes in here, leading-aligned.
    [[nodiscard]] QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
};

} // namespace quillora
