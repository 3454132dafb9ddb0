#pragma once

// Collects every text a person can read in the application's windows: texts and titles, tool tips,
// accessible names and descriptions, placeholders, list items, menu and action texts with their key texts,
// and the text each widget draws (caught by painting it through a recording paint engine, so a widget that
// only paints its text is read as well).

#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QMetaProperty>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace quillora::test {

class VisibleTexts {
public:
    struct Text {
        QString where;
        QString text;
        // Drawn pieces of one text (a wrapped line, an elided label) are judged with the widget's own texts.
        bool drawn = false;
        QStringList ownTexts;
    };

    // Texts that a Linux user reads as instructions for another system: its name, its key symbols, its
    // settings app, its application bundle file and its menu bar.
    static const QRegularExpression& foreignPattern() {
        static const QRegularExpression pattern(
            QStringLiteral(R"(\bmacs?\b|\bmacos\b|⌘|⌥|system settings|info\.plist|menu bar)"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        return pattern;
    }

    // Sentences that name the Mac on purpose: the account service's other clients.
    static const QStringList& allowedSentences() {
        static const QStringList sentences{
            QStringLiteral("Use the same account on iPhone, Android, Mac, Linux, and the web."),
        };
        return sentences;
    }

    // The root, every widget below it (shown or not, child windows included) and their menus.
    void addWindow(QWidget* root, const QString& state) {
        QList<QWidget*> widgets{root};
        widgets += root->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            addWidget(widget, state);
        }
    }

    // A menu of its own (the tray's), with its submenus.
    void addMenu(QMenu* menu, const QString& state) { addWindow(menu, state); }

    void add(const QString& where, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            m_texts.append({where, text, false, {}});
        }
    }

    [[nodiscard]] const QList<Text>& texts() const { return m_texts; }

    [[nodiscard]] bool contains(const QString& text) const {
        return std::any_of(m_texts.cbegin(), m_texts.cend(), [&text](const Text& found) { return found.text == text; });
    }

    // "where: text" for every text that names the Mac, its keys, its settings or its menu bar.
    [[nodiscard]] QStringList foreign() const {
        QStringList found;
        for (const Text& text : m_texts) {
            if (isForeign(text)) {
                found.append(text.where + QStringLiteral(": ") + text.text);
            }
        }
        found.removeDuplicates();
        return found;
    }

private:
    static bool isForeign(const Text& text) {
        QString rest = text.text;
        for (const QString& sentence : allowedSentences()) {
            rest.remove(sentence);
        }
        if (!foreignPattern().match(rest).hasMatch()) {
            return false;
        }
        if (!text.drawn) {
            return true;
        }
        // A drawn piece passes when it is part of an allowed sentence the same widget carries.
        const QString piece = text.text.trimmed();
        for (const QString& sentence : allowedSentences()) {
            if (sentence.contains(piece) && std::any_of(text.ownTexts.cbegin(), text.ownTexts.cend(),
                                                        [&](const QString& own) { return own.contains(sentence); })) {
                return false;
            }
        }
        return true;
    }

    // A paint device whose engine keeps the text of every text item drawn on it and draws nothing.
    class TextRecorder final : public QPaintDevice {
    public:
        explicit TextRecorder(QSize size)
            : m_size(size.expandedTo(QSize(1, 1))) {}
        ~TextRecorder() override = default;
        [[nodiscard]] QPaintEngine* paintEngine() const override { return &m_engine; }
        [[nodiscard]] QStringList texts() const { return m_engine.texts; }

    protected:
        int metric(PaintDeviceMetric metric) const override {
            switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmWidthMM:
                return m_size.width() * 254 / 960;
            case PdmHeightMM:
                return m_size.height() * 254 / 960;
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            }
            return 0;
        }

    private:
        class Engine final : public QPaintEngine {
        public:
            Engine()
                : QPaintEngine(QPaintEngine::AllFeatures) {}
            bool begin(QPaintDevice*) override { return true; }
            bool end() override { return true; }
            void updateState(const QPaintEngineState&) override {}
            void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
            void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
            void drawPath(const QPainterPath&) override {}
            void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
            void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
            [[nodiscard]] Type type() const override { return QPaintEngine::User; }

            QStringList texts;
        };

        QSize m_size;
        mutable Engine m_engine;
    };

    void addWidget(QWidget* widget, const QString& state) {
        const QString where = state + QStringLiteral(" › ") + QString::fromLatin1(widget->metaObject()->className()) +
                              (widget->objectName().isEmpty() ? QString() : QLatin1Char('#') + widget->objectName());
        const qsizetype first = m_texts.size();

        // Every text property: text, title, windowTitle, toolTip, statusTip, whatsThis, accessibleName,
        // accessibleDescription, placeholderText, plainText, currentText and the custom widgets' own.
        const QMetaObject* meta = widget->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QByteArray name = property.name();
            if (!property.isReadable() || name == "objectName" || name == "styleSheet") {
                continue;
            }
            const QVariant value = property.read(widget);
            if (value.typeId() == QMetaType::QString) {
                add(where + QLatin1Char('.') + QString::fromLatin1(name), value.toString());
            } else if (value.typeId() == QMetaType::QStringList) {
                for (const QString& text : value.toStringList()) {
                    add(where + QLatin1Char('.') + QString::fromLatin1(name), text);
                }
            }
        }
        if (const auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                add(where + QStringLiteral(".item"), combo->itemText(i));
                add(where + QStringLiteral(".itemToolTip"), combo->itemData(i, Qt::ToolTipRole).toString());
            }
        }
        if (const auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->shortcut().isEmpty()) {
            add(where + QStringLiteral(".shortcut"), button->shortcut().toString(QKeySequence::NativeText));
        }
        for (QAction* action : widget->actions()) {
            addAction(action, where);
        }
        // What assistive technology reads, which custom accessible interfaces may word differently.
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
            for (const auto role :
                 {QAccessible::Name, QAccessible::Description, QAccessible::Help, QAccessible::Value}) {
                add(where + QStringLiteral(".accessible"), accessible->text(role));
            }
        }

        // What the widget itself draws (its children are read on their own).
        QStringList own;
        for (qsizetype i = first; i < m_texts.size(); ++i) {
            own.append(m_texts[i].text);
        }
        TextRecorder recorder(widget->size());
        widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        for (const QString& drawn : recorder.texts()) {
            if (!drawn.trimmed().isEmpty()) {
                m_texts.append({where + QStringLiteral(" (drawn)"), drawn, true, own});
            }
        }
    }

    void addAction(QAction* action, const QString& where) {
        const QString at = where + QStringLiteral(" › action");
        add(at, shownText(action->text()));
        add(at + QStringLiteral(".iconText"), action->iconText());
        add(at + QStringLiteral(".toolTip"), action->toolTip());
        add(at + QStringLiteral(".statusTip"), action->statusTip());
        add(at + QStringLiteral(".whatsThis"), action->whatsThis());
        add(at + QStringLiteral(".shortcut"), action->shortcut().toString(QKeySequence::NativeText));
        if (QMenu* menu = action->menu()) {
            add(at + QStringLiteral(".menu"), shownText(menu->title()));
            for (QAction* item : menu->actions()) {
                addAction(item, at);
            }
        }
    }

    QList<Text> m_texts;
};

} // namespace quillora::test
