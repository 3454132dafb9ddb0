#pragma once

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;

namespace quillora {

// A titled group whose content shows only while it is expanded; a chevron before the title turns to say
// which. Collapsed at first.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentTopPadding = 8;

    // Takes ownership of content.
    DisclosureGroup(const QString& title, const QFont& titleFont, QWidget* content, QWidget* parent = nullptr);

    [[nodiscard]] bool isExpanded() const;
    void setExpanded(bool expanded);
    [[nodiscard]] QAbstractButton* header() const { return m_header; }
    [[nodiscard]] QWidget* content() const { return m_content; }

signals:
    void expandedChanged(bool expanded);

private:
    QAbstractButton* m_header;
    QWidget* m_content;
};

} // namespace quillora
