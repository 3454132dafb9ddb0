#pragma once

#include <QToolButton>

class QActionGroup;

namespace quillora {

class SettingsStore;

// The appearance picker: an icon-only button showing the stored choice's symbol, opening a menu of the
// three choices. Choosing one only stores its raw text; whoever owns the application applies it on
// rawValueChanged.
class AppearanceMenu : public QToolButton {
    Q_OBJECT
public:
    explicit AppearanceMenu(SettingsStore* settings, QWidget* parent = nullptr);

    // The text stored under the appearance key (default "system"), as stored.
    [[nodiscard]] QString rawValue() const { return m_rawValue; }
    // The menu's actions in case order.
    [[nodiscard]] QList<QAction*> choiceActions() const;

    [[nodiscard]] QSize sizeHint() const override { return {26, 28}; }

public slots:
    // Stores the raw text and updates the label; emits rawValueChanged.
    void setRawValue(const QString& raw);
    // Re-reads the stored text, for changes made elsewhere.
    void reload();

signals:
    void rawValueChanged(const QString& raw);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    SettingsStore* m_settings;
    QString m_rawValue;
    QActionGroup* m_group;
};

} // namespace quillora
