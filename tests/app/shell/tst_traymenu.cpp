// quillora-test-env: keyring
#include "shell/TrayMenu.h"

#include "theme/AppearancePreference.h"
#include "theme/DesktopColorScheme.h"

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

// The desktop's settings portal on the private session bus, on a connection of its own as another process
// would have: it answers the colour scheme and announces a change the way the real portal does.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit FakePortal(uint scheme)
        : m_scheme(scheme)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"))) {
        m_registered =
            m_bus.registerService(kService) && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    }
    ~FakePortal() override {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    [[nodiscard]] bool registered() const { return m_registered; }
    // The reader subscribes to changes before it asks, so once a question arrived a change reaches it.
    [[nodiscard]] int reads() const { return m_reads; }

    // 0 states no preference, 1 prefers dark, 2 prefers light.
    void setScheme(uint scheme) {
        m_scheme = scheme;
        QDBusMessage changed = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(m_scheme));
        m_bus.send(changed);
    }

public slots:
    // The portal wraps the value in a variant of its own.
    QDBusVariant Read(const QString& group, const QString& key) {
        ++m_reads;
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
    }

private:
    uint m_scheme;
    QDBusConnection m_bus;
    bool m_registered = false;
    int m_reads = 0;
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

    static std::unique_ptr<TrayMenu> makeExtra(QAction& quit, const DesktopColorScheme& scheme) {
        return std::make_unique<TrayMenu>(TrayMenu::Actions{}, &quit, true, scheme);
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
        const DesktopColorScheme scheme(QDBusConnection::sessionBus());
        const auto extra = makeExtra(quit, scheme);
        QVERIFY(extra->trayIcon());
        const auto onDark = [&extra] {
            return contrastOn(extra->trayIcon()->icon(), kDarkPanel);
        };
        const auto onLight = [&extra] {
            return contrastOn(extra->trayIcon()->icon(), kLightPanel);
        };
        QTRY_VERIFY2(onDark() >= 4.5, qPrintable(QString::number(onDark())));

        QTRY_COMPARE(portal.reads(), 1);
        portal.setScheme(2);
        QTRY_VERIFY2(onLight() >= 4.5, qPrintable(QString::number(onLight())));
        portal.setScheme(1);
        QTRY_VERIFY2(onDark() >= 4.5, qPrintable(QString::number(onDark())));
        appearance::apply(AppearancePreference::system);
    }

    // The menu opens beside the icon, toward the middle of the screen, and never over it.
    void menuOpensBesideTheIcon_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("bottom panel, right end") << screen << QRect(1890, 1056, 22, 22) << QPoint(1720, 906);
        QTest::newRow("bottom panel, left end") << screen << QRect(0, 1056, 22, 22) << QPoint(0, 906);
        QTest::newRow("top panel") << screen << QRect(1890, 2, 22, 22) << QPoint(1720, 24);
        QTest::newRow("left panel, upper half") << screen << QRect(2, 300, 22, 22) << QPoint(2, 322);
        QTest::newRow("left panel, lower half") << screen << QRect(2, 800, 22, 22) << QPoint(2, 650);
        const QRect shortScreen(0, 0, 1920, 200);
        QTest::newRow("left panel, short screen") << shortScreen << QRect(2, 90, 22, 22) << QPoint(24, 50);
        QTest::newRow("right panel, short screen") << shortScreen << QRect(1896, 90, 22, 22) << QPoint(1696, 50);
        QTest::newRow("second screen, bottom panel")
            << QRect(1920, 0, 1280, 1024) << QRect(1930, 1000, 22, 22) << QPoint(1930, 850);
    }
    void menuOpensBesideTheIcon() {
        QFETCH(QRect, screen);
        QFETCH(QRect, icon);
        QFETCH(QPoint, position);
        const QSize menu(200, 150);
        QCOMPARE(TrayMenu::menuPosition(icon, menu, screen), position);
        QVERIFY(!QRect(position, menu).intersects(icon));
        QVERIFY(screen.contains(QRect(position, menu)));
    }

    // A click or a double click on the icon opens the menu; the middle button leaves it to the tray.
    void clickOpensTheMenu_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::newRow("click") << QSystemTrayIcon::Trigger;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick;
    }
    void clickOpensTheMenu() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QAction quit(QStringLiteral("Quit"));
        const DesktopColorScheme scheme(QDBusConnection::sessionBus());
        const auto extra = makeExtra(quit, scheme);
        QMenu& menu = *extra->menu();
        emit extra->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(!menu.isVisible());
        emit extra->trayIcon()->activated(reason);
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(menu.actions().contains(&quit));
        // Another activation while it is open keeps it open.
        emit extra->trayIcon()->activated(QSystemTrayIcon::Trigger);
        emit extra->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(menu.isVisible());
        menu.hide();
    }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
