// quillora-test-env: dbus
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "platform/GlobalShortcut.h"
#include "platform/PortalGlobalShortcut.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "shell/AppCoordinator.h"

#include "InMemoryCloudTransport.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

using namespace quillora;

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A session's own object: its Close method has an interface of its own.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // Compared with the number of sessions that should have ended. One object serves every session
    // of a FakePortal, so the count runs over all of them.
    int closed = 0;
public slots:
    // Exported as a D-Bus method under its slot name, hence the capital letter.
    void Close() { ++closed; }
};

// Stands in for the desktop's portal on the private bus: sessions, bindings and key presses as a desktop with
// global shortcuts (KDE Plasma) sends them. It answers each request through its request object, after the
// method's own reply, as the real portal does.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")

public:
    // How the portal answers: 0 success, 1 the user cancelled, 2 another failure.
    uint createResponse = 0;
    uint bindResponse = 0;
    // Whether the bound shortcuts it reports include the ones asked for.
    bool bindsWhatIsAsked = true;

    // These record what the application last sent, for the tests to compare. The shortcuts stay
    // empty until a bind request names the current session.
    QList<PortalShortcut> boundShortcuts;
    QString session;
    QString parentWindow;
    FakeSession sessionObject;

    explicit FakePortal(QDBusConnection connection)
        : m_connection(std::move(connection)) {}

    // A press of a bound key; by default for the session the application opened.
    void press(const QString& shortcutId, std::optional<QString> inSession = std::nullopt) {
        // The signal is broadcast, not addressed to one receiver, so whoever listens has to sort
        // out foreign sessions and shortcut ids itself.
        QDBusMessage signal = QDBusMessage::createSignal(
            kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        // The argument types must add up to the signature of Activated (object path, string,
        // 64-bit unsigned, map). A plain int in third place would not match the receivers' slots.
        signal << QVariant::fromValue(QDBusObjectPath(inSession.value_or(session))) << shortcutId << qulonglong(123456)
               << QVariantMap();
        m_connection.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        const QString sender = senderPathElement();
        // The path is made from the caller's bus name and its token: sender ":1.42" with token
        // "abc" gives /org/freedesktop/portal/desktop/session/1_42/abc.
        session = kPath + QStringLiteral("/session/") + sender + QLatin1Char('/') +
                  options.value(QStringLiteral("session_handle_token")).toString();
        // Exported before the handle is sent out, so that a Close call finds the object as soon as
        // the application knows the path.
        m_connection.registerObject(session, &sessionObject, QDBusConnection::ExportAllSlots);
        QVariantMap results;
        // Portals of this version report the session handle as a string.
        results.insert(QStringLiteral("session_handle"), session);
        return respondLater(options, createResponse, results);
    }

    // The list type is spelled with its namespace because moc records parameter types as written,
    // and Qt D-Bus looks up the registered type by that name.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& sessionHandle, const quillora::PortalShortcutList& shortcuts,
                                  const QString& parent, const QVariantMap& options) {
        parentWindow = parent;
        QVariantMap results;
        if (sessionHandle.path() == session) {
            boundShortcuts = shortcuts;
            PortalShortcutList reported;
            if (bindsWhatIsAsked) {
                for (const PortalShortcut& shortcut : shortcuts) {
                    QVariantMap properties = shortcut.properties;
                    // Each reported shortcut repeats the properties it was asked with and adds the
                    // trigger. With bindsWhatIsAsked off the list stays empty although the
                    // response code can still be 0.
                    properties.insert(QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+P"));
                    reported.append({shortcut.id, properties});
                }
            }
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(reported));
        }
        // A handle other than the current session's is answered with failure 2, whatever
        // bindResponse says.
        return respondLater(options, sessionHandle.path() == session ? bindResponse : 2, results);
    }

private:
    // Turns the caller's unique name into a path element: ":1.42" loses its colon and becomes
    // "1_42". It reads message(), which is only valid while a D-Bus call is being handled.
    QString senderPathElement() const {
        QString sender = message().service();
        return sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    QDBusObjectPath respondLater(const QVariantMap& options, uint code, const QVariantMap& results) {
        // Built now and captured by value, because the caller's message is no longer available
        // when the timer fires.
        const QString path = kPath + QStringLiteral("/request/") + senderPathElement() + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        // A zero timer fires only after the slot has returned to the event loop, which puts the
        // method's reply ahead of the Response signal. With this object as context, the callback
        // is dropped if the portal is destroyed first.
        QTimer::singleShot(0, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << code << results;
            m_connection.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_connection;
};

// Qt hands back the existing connection when the name is already in use. Asking for "application"
// twice therefore gives the shortcut and a PressListener the same connection, while "portal" is a
// separate peer on the bus.
QDBusConnection busConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// Hears the portal's key presses on the application's own connection, beside the shortcut: once it has heard
// a press, the shortcut has been handed that press (and every earlier one) too.
class PressListener : public QObject {
    Q_OBJECT
public:
    explicit PressListener(QDBusConnection connection) {
        connection.connect(kService, kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                           QStringLiteral("Activated"), this,
                           SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    int heard = 0;
public slots:
    void activated(const QDBusObjectPath&, const QString&, qulonglong, const QVariantMap&) { ++heard; }
};

bool waitForBinding(PortalGlobalShortcut& shortcut) {
    return QCoro::waitFor(shortcut.bind());
}

} // namespace

// Ctrl+Alt+P through the desktop's global-shortcuts portal, against a stand-in portal on a private session bus.
class TestPortalGlobalShortcut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    // Each test gets a new portal with its counters at zero. It is not yet visible on the bus; a
    // test that wants it found calls offerPortal().
    void init() {
        m_portalBus = std::make_unique<QDBusConnection>(busConnection(QStringLiteral("portal")));
        m_portal = std::make_unique<FakePortal>(*m_portalBus);
    }

    void cleanup() {
        // The name and the object are withdrawn while the connection still exists, and the portal
        // goes before its connection is closed. Disconnecting by name makes the next init() open a
        // new connection instead of reusing this one.
        m_portalBus->unregisterService(kService);
        m_portalBus->unregisterObject(kPath);
        m_portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        m_portalBus.reset();
    }

    void bindsTheKeyAndHearsEveryPress() {
        offerPortal();
        PortalGlobalShortcut shortcut(busConnection(QStringLiteral("application")));
        QSignalSpy activated(&shortcut, &PortalGlobalShortcut::activated);
        QVERIFY(waitForBinding(shortcut));
        QVERIFY(shortcut.isBound());

        QCOMPARE(m_portal->boundShortcuts.size(), 1);
        const PortalShortcut& asked = m_portal->boundShortcuts.first();
        QCOMPARE(asked.id, QStringLiteral("toggle-reader"));
        QCOMPARE(asked.properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+p"));
        QCOMPARE(asked.properties.value(QStringLiteral("description")).toString(),
                 QStringLiteral("Show or hide the floating reader"));
        QCOMPARE(m_portal->parentWindow, QString());

        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_COMPARE(activated.count(), 1);
        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_COMPARE(activated.count(), 2);
        // Another application's shortcut, or one of another session, is not ours.
        m_portal->press(QStringLiteral("something-else"));
        m_portal->press(QStringLiteral("toggle-reader"), kPath + QStringLiteral("/session/other/token"));
        // This valid press follows the two foreign ones on the same connection, so it arrives
        // last. Had either of them counted, the total would pass 3 and the comparison at the end
        // of the test would fail.
        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_COMPARE(activated.count(), 3);

        // Closing ends the session at the portal, and presses are no longer heard.
        shortcut.close();
        QVERIFY(!shortcut.isBound());
        // Polled, because the Close call reaches the portal only once the event loop runs, whereas
        // isBound() is already false when close() returns.
        QTRY_COMPARE(m_portal->sessionObject.closed, 1);
        // Without the listener an unchanged count could just mean that the presses had not arrived
        // yet. Hearing both on the shared connection rules that out.
        PressListener listener(busConnection(QStringLiteral("application")));
        m_portal->press(QStringLiteral("toggle-reader"));
        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_COMPARE(listener.heard, 2);
        QCOMPARE(activated.count(), 3);
    }

    void bindingFailsCleanly_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<uint>("createResponse");
        QTest::addColumn<uint>("bindResponse");
        QTest::addColumn<bool>("bindsWhatIsAsked");
        QTest::addColumn<int>("sessionsClosed");

        // The last column follows from how far each case gets. With no portal, or a refused
        // session, there is nothing to close; once a session was granted, a failed binding must
        // close it, which gives 1.
        QTest::newRow("no portal on the bus") << false << 0u << 0u << true << 0;
        QTest::newRow("the portal refuses a session") << true << 2u << 0u << true << 0;
        QTest::newRow("the user declines the shortcut") << true << 0u << 1u << true << 1;
        // Both response codes are 0 here, so only the missing id in the reported list tells the
        // application that its key was not bound.
        QTest::newRow("the desktop binds something else") << true << 0u << 0u << false << 1;
    }

    void bindingFailsCleanly() {
        QFETCH(bool, offered);
        QFETCH(uint, createResponse);
        QFETCH(uint, bindResponse);
        QFETCH(bool, bindsWhatIsAsked);
        QFETCH(int, sessionsClosed);
        if (offered) {
            offerPortal();
        }
        // Set before the shortcut exists, so the answers are in place for its first request. In
        // the row without a portal they have no effect.
        m_portal->createResponse = createResponse;
        m_portal->bindResponse = bindResponse;
        m_portal->bindsWhatIsAsked = bindsWhatIsAsked;
        PortalGlobalShortcut shortcut(busConnection(QStringLiteral("application")));
        QSignalSpy activated(&shortcut, &PortalGlobalShortcut::activated);
        QVERIFY(!waitForBinding(shortcut));
        QVERIFY(!shortcut.isBound());
        // A session that was opened is closed again.
        QTRY_COMPARE(m_portal->sessionObject.closed, sessionsClosed);
        // The listener matches on the portal's service name, which has an owner only when the
        // portal was offered. CreateSession stores the session path even when it answers with a
        // refusal, so the press names that session in each of the offered cases.
        if (offered) {
            PressListener listener(busConnection(QStringLiteral("application")));
            m_portal->press(QStringLiteral("toggle-reader"));
            QTRY_COMPARE(listener.heard, 1);
        }
        QCOMPARE(activated.count(), 0);
    }

    // The application as a whole: without an X server (pure Wayland) the grab fails and the workspace would
    // show its banner; once the portal binds the key, the key is available and every press toggles the reader.
    void coordinatorTakesTheKeyFromThePortal() {
        // The portal is on the bus before the coordinator is built, so the coordinator's attempt
        // to bind can find it.
        offerPortal();
        test::TempFolder folder;
        SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppCoordinator::Environment environment;
        environment.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.defaults = &settings;
        // The account gets an in-memory transport and secret store, which keeps the network and
        // the keychain out of the test.
        environment.makeAccount = [](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
            return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                       std::make_shared<test::InMemoryCloudTransport>(),
                                                       std::make_shared<MemorySecretStore>(),
                                                       [] { return QDateTime(); });
        };
        // No connection was opened under this name, so Qt returns a disconnected one and the
        // coordinator gets no system bus.
        environment.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        environment.sessionBus = busConnection(QStringLiteral("application"));
        AppCoordinator coordinator(std::move(environment));
        QSignalSpy available(&coordinator, &AppCoordinator::shortcutAvailableChanged);
        const auto readerVisible = [&coordinator] {
            // The panel is looked up again at each poll, and a null panel counts as hidden.
            return coordinator.overlay().panel() != nullptr && coordinator.overlay().panel()->isVisible();
        };

        QTRY_VERIFY(coordinator.shortcutAvailable());
        // Exactly one change: availability must not flicker while the key passes from the failed
        // grab to the portal.
        QCOMPARE(available.count(), 1);
        QVERIFY(coordinator.shortcut().isBoundThroughPortal());
        // No grabbed key is present, so the presses below can reach the reader only through the
        // portal.
        QVERIFY(!coordinator.shortcut().hotKey().has_value());

        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_VERIFY(readerVisible());
        m_portal->press(QStringLiteral("toggle-reader"));
        QTRY_VERIFY(!readerVisible());

        // Quitting ends the session.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        // The timer queued above fires inside exec() and ends it; calling exit() before the loop
        // runs would have no effect. The coordinator is still alive afterwards, so the session
        // must have been ended by quitting and not by its destructor.
        QCoreApplication::exec();
        QVERIFY(!coordinator.shortcut().isBoundThroughPortal());
        QTRY_COMPARE(m_portal->sessionObject.closed, 1);
    }

private:
    void offerPortal() {
        // The object is registered before the name, so an application that sees the service appear
        // finds the object already there.
        QVERIFY(m_portalBus->registerObject(kPath, m_portal.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(m_portalBus->registerService(kService));
    }

    // Held by pointer because QDBusConnection has no default constructor and the connection is
    // opened anew for each test.
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakePortal> m_portal;
};

// The coordinator test shows and hides a real panel, so this needs the full application object and
// not the guiless one.
QTEST_MAIN(TestPortalGlobalShortcut)
#include "tst_portalglobalshortcut.moc"
