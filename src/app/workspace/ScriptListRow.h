#pragma once

#include "library/ScriptDocument.h"

#include <QAbstractButton>

#include <functional>

class QMenu;

namespace quillora {

// One script in the sidebar's list: a document symbol, the title over a one-line preview of the content.
// The whole row is one button that selects the script; its context menu offers "Delete…".
class ScriptListRow : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kSelectedOpacity = 0.1;
    static inline const QString kDeleteTitle = QStringLiteral("Delete…");

    ScriptListRow(const ScriptDocument& script, bool isSelected, Action select, Action remove,
                  QWidget* parent = nullptr);

    [[nodiscard]] const ScriptDocument& script() const { return m_script; }
    [[nodiscard]] bool isSelected() const { return m_isSelected; }
    // Repaints only when the script's title or text changed.
    void setScript(const ScriptDocument& script);
    void setSelected(bool isSelected);

    // The lines as shown: "Untitled Script" and "Empty script" stand in for texts with no characters at all.
    [[nodiscard]] static QString titleLine(const QString& title);
    [[nodiscard]] static QString previewLine(const QString& content);

    // Every row is this tall.
    [[nodiscard]] static int rowHeight();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // The context menu while it is open.
    void contextMenuShown(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void refreshAccessibility();

    ScriptDocument m_script;
    bool m_isSelected;
    Action m_select;
    Action m_delete;
};

} // namespace quillora
