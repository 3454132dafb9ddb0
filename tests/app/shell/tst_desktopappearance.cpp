// quillora-test-env: dbus
#include "QuilloraAppFixture.h"

#include "theme/AppearancePreference.h"
#include "theme/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace quillora;

namespace {

// The desktop's settings portal, on a connection of its own as another process would have. It holds every
// question about the colour scheme until the test lets it answer; one that never answers is a hung portal.
class HeldPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

    HeldPortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("held-portal"))) {
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
                       m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    }
    ~HeldPortal() override {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("held-portal"));
    }

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] int reads() const { return m_reads; }

    // 1 prefers dark, 2 light; the portal wraps the value in a variant of its own.
    void answer(uint scheme) {
        for (const QDBusMessage& question : std::as_const(m_held)) {
            m_bus.send(
                question.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
        }
        m_held.clear();
    }

    void announce(uint scheme) {
        QDBusMessage changed = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(scheme));
        m_bus.send(changed);
    }

public slots:
    QDBusVariant Read(const QString&, const QString&) {
        ++m_reads;
        setDelayedReply(true);
        m_held.append(message());
        return {};
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    int m_reads = 0;
    QList<QDBusMessage> m_held;
};

QString windowColor() {
    return QApplication::palette().color(QPalette::Window).name();
}

const QString kDarkInk = QStringLiteral("#121214");
const QString kLightInk = QStringLiteral("#fafafc");

} // namespace

// The application's appearance against the desktop's settings portal on a private session bus.
class TestDesktopAppearance : public QObject {
    Q_OBJECT

    static std::unique_ptr<test::QuilloraAppFixture> start(const QString& appearanceRaw) {
        return std::make_unique<test::QuilloraAppFixture>(
            true, QVariantMap{}, [appearanceRaw](SettingsStore& settings) {
                settings.setValue(QStringLiteral("quillora.mac.appearance"), appearanceRaw);
            });
    }

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }
    void cleanup() { appearance::apply(AppearancePreference::system); }

    // A portal that does not answer holds nothing back: the window shows with the palette it has, the
    // portal is asked once for the tray icon and the window together, and a late answer is still followed.
    void hungPortalHoldsNothingBack() {
        HeldPortal portal;
        QVERIFY(portal.registered());
        const QString before = windowColor();
        auto f = start(QStringLiteral("system"));
        f->app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->app->window()));
        QCOMPARE(windowColor(), before);
        QTRY_COMPARE(portal.reads(), 1);
        QVERIFY(f->app->trayMenu().trayIcon());

        portal.answer(1);
        QTRY_COMPARE(windowColor(), kDarkInk);
        QCOMPARE(portal.reads(), 1);
    }

    // With "System" the window follows the desktop as it switches; a chosen appearance stays as chosen.
    void systemFollowsTheDesktopLive_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("afterAnswer");
        QTest::addColumn<QString>("afterChange");
        QTest::newRow("system") << "system" << kLightInk << kDarkInk;
        QTest::newRow("light") << "light" << kLightInk << kLightInk;
        QTest::newRow("dark") << "dark" << kDarkInk << kDarkInk;
    }
    void systemFollowsTheDesktopLive() {
        QFETCH(QString, stored);
        QFETCH(QString, afterAnswer);
        QFETCH(QString, afterChange);
        HeldPortal portal;
        QVERIFY(portal.registered());
        auto f = start(stored);
        f->app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->app->window()));
        QTRY_COMPARE(portal.reads(), 1);
        portal.answer(2);
        const DesktopColorScheme& desktop = f->app->desktopColorScheme();
        QTRY_COMPARE(desktop.scheme(), std::optional(BrandAppearance::light));
        QCOMPARE(windowColor(), afterAnswer);

        portal.announce(1);
        QTRY_COMPARE(desktop.scheme(), std::optional(BrandAppearance::dark));
        QCOMPARE(windowColor(), afterChange);
        portal.announce(2);
        QTRY_COMPARE(desktop.scheme(), std::optional(BrandAppearance::light));
        QCOMPARE(windowColor(), afterAnswer);
    }
};

QTEST_MAIN(TestDesktopAppearance)
#include "tst_desktopappearance.moc"
