// quillora-test-env: keyring
#include "shell/TrayMenu.h"

#include "theme/AppearancePreference.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace quillora;

namespace {

// The desktop's settings portal on the private session bus: it answers the colour scheme and announces a
// change the way the real portal does.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit FakePortal(uint scheme)
        : m_scheme(scheme) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_registered =
            bus.registerService(kService) && bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    }
    ~FakePortal() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
    }

    [[nodiscard]] bool registered() const { return m_registered; }

    // 0 states no preference, 1 prefers dark, 2 prefers light.
    void setScheme(uint scheme) {
        m_scheme = scheme;
        QDBusMessage changed = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(m_scheme));
        QDBusConnection::sessionBus().send(changed);
    }

public slots:
    // The portal wraps the value in a variant of its own.
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
    }

private:
    uint m_scheme;
    bool m_registered = false;
};

double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The strongest contrast (as WCAG reckons it) between the panel and any pixel of the icon drawn on it.
double contrastOn(const QIcon& icon, const QColor& panel) {
    QImage drawn(22, 22, QImage::Format_RGB32);
    drawn.fill(panel);
    QPainter painter(&drawn);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(22, 22), 1.0));
    painter.end();
    const double ground = luminance(panel);
    double best = 1;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const double pixel = luminance(drawn.pixelColor(x, y));
            best = std::max(best, (std::max(pixel, ground) + 0.05) / (std::min(pixel, ground) + 0.05));
        }
    }
    return best;
}

// Panels as desktops draw them.
const QColor kDarkPanel(0x2B, 0x2B, 0x2E);
const QColor kLightPanel(0xEE, 0xEE, 0xF0);

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT

    static std::unique_ptr<TrayMenu> makeExtra(QAction& quit) {
        return std::make_unique<TrayMenu>(TrayMenu::Actions{}, &quit, true);
    }

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    // The icon reads on the panel whatever the application's own appearance, and follows the desktop when it
    // switches between light and dark.
    void iconReadsOnThePanel_data() {
        QTest::addColumn<QString>("application");
        QTest::newRow("application light") << "light";
        QTest::newRow("application dark") << "dark";
    }
    void iconReadsOnThePanel() {
        QFETCH(QString, application);
        appearance::apply(appearance::resolve(application));
        FakePortal portal(1);
        QVERIFY(portal.registered());
        QAction quit(QStringLiteral("Quit"));
        const auto extra = makeExtra(quit);
        QVERIFY(extra->trayIcon());
        const auto onDark = [&extra] {
            return contrastOn(extra->trayIcon()->icon(), kDarkPanel);
        };
        const auto onLight = [&extra] {
            return contrastOn(extra->trayIcon()->icon(), kLightPanel);
        };
        QVERIFY2(onDark() >= 4.5, qPrintable(QString::number(onDark())));

        portal.setScheme(2);
        QTRY_VERIFY2(onLight() >= 4.5, qPrintable(QString::number(onLight())));
        portal.setScheme(1);
        QTRY_VERIFY2(onDark() >= 4.5, qPrintable(QString::number(onDark())));
        appearance::apply(AppearancePreference::system);
    }

    // A click on the icon opens the menu; the other clicks leave it to the tray.
    void clickOpensTheMenu() {
        QAction quit(QStringLiteral("Quit"));
        const auto extra = makeExtra(quit);
        QMenu& menu = *extra->menu();
        emit extra->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        emit extra->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(!menu.isVisible());
        emit extra->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(menu.actions().contains(&quit));
        // A second click while it is open keeps it open.
        emit extra->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(menu.isVisible());
        menu.hide();
    }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
