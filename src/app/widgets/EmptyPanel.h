#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace quillora {

class BrandButton;
class BrandLabel;
class SymbolView;

// What shows where there is nothing to list or edit: the mark, a symbol, a heading and a line of detail,
// centred, with a button when both an action title and an action are given. Where the panel is too short
// for all of it (a small window with the error banner below), the mark and then the symbol make way so
// that nothing overlaps.
class EmptyPanel : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr int kSpacing = 13;
    static constexpr int kPadding = 28;
    static constexpr qreal kMarkSize = 66;
    static constexpr qreal kMarkOpacity = 0.94;

    EmptyPanel(const QString& title, const QString& symbol, const QString& detail,
               const std::optional<QString>& actionTitle = std::nullopt, Action action = {}, QWidget* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString symbol() const { return m_symbol; }
    // None unless both the action title and the action were given.
    [[nodiscard]] BrandButton* actionButton() const { return m_button; }
    [[nodiscard]] QWidget* mark() const { return m_mark; }
    [[nodiscard]] SymbolView* symbolView() const { return m_symbolView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height the text and the button need at this width, without the mark and the symbol.
    [[nodiscard]] int essentialHeight(int width) const;
    void fitDecorations();

    QString m_symbol;
    QWidget* m_mark;
    SymbolView* m_symbolView;
    BrandLabel* m_title;
    BrandLabel* m_detail;
    BrandButton* m_button = nullptr;
};

} // namespace quillora
