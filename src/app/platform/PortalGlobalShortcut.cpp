/*
 * Binds the hot key through the desktop portal over D-Bus and emits activated() when the desktop
 * reports a press. bind() makes two requests in turn, CreateSession and BindShortcuts; each is a
 * method call whose real result arrives later in a Response signal, which request() awaits.
 * openSession() and finishBinding() store the results between the suspensions. A generation
 * counter, raised by bind() and close(), tells a resumed bind() whether its attempt is still the
 * current one.
 */
#include "platform/PortalGlobalShortcut.h"

#include "platform/GlobalShortcut.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <tuple>

Q_LOGGING_CATEGORY(lcShortcut, "org.quillora.rivuder.shortcut")

namespace quillora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Receives one request object's Response signal and hands it on as a Qt signal to await.
class ResponseReceiver final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void response(uint code, const QVariantMap& results) { emit received(code, results); }

signals:
    void received(uint code, const QVariantMap& results);
};

// A value inside a vardict may arrive wrapped in a variant or as a D-Bus argument.
QString pathText(const QVariant& value) {
    // A missing entry comes out as an empty string, which openSession() treats as a failure.
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

// A list still in D-Bus form is read through the stream operator below; a missing or unrelated
// value gives an empty list, which finishBinding() takes as not bound.
PortalShortcutList shortcutsFrom(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        PortalShortcutList shortcuts;
        value.value<QDBusArgument>() >> shortcuts;
        return shortcuts;
    }
    return value.value<PortalShortcutList>();
}

void logInfo(const char* text) {
    qCInfo(lcShortcut, "%s", text);
}

// CreateSession(options).
QVariantList createSessionArguments(const QString& token, const QString& sessionToken) {
    // The first token names the request object and must be the one given to request(), which
    // derives the path to listen on from it. The second names the session.
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), sessionToken);
    return {options};
}

// BindShortcuts(session, shortcuts, parent window, options) for our one shortcut.
QVariantList bindShortcutsArguments(const QString& session, const QString& token) {
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QString::fromLatin1(PortalGlobalShortcut::kDescription));
    properties.insert(QStringLiteral("preferred_trigger"), PortalGlobalShortcut::preferredTrigger());
    const PortalShortcutList shortcuts{{QString::fromLatin1(PortalGlobalShortcut::kShortcutId), properties}};
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // No parent window: the reader's hot key belongs to no window.
    return {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString(), options};
}

void registerTypes() {
    // The static initialiser runs once per process. Without the registration QtDBus could not
    // marshal the shortcut list that BindShortcuts sends.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

// The fields travel by position, not by name, so the reading operator has to take them in this
// same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// For Ctrl+Alt+P this gives "CTRL+ALT+p".
QString PortalGlobalShortcut::preferredTrigger() {
    // Modifiers by their freedesktop shortcut names, then the key by its keysym name: a letter key's
    // keysym is the small letter.
    constexpr QKeyCombination keys = GlobalShortcut::kKeys;
    QStringList parts;
    if (keys.keyboardModifiers().testFlag(Qt::ShiftModifier)) {
        parts.append(QStringLiteral("SHIFT"));
    }
    if (keys.keyboardModifiers().testFlag(Qt::ControlModifier)) {
        parts.append(QStringLiteral("CTRL"));
    }
    if (keys.keyboardModifiers().testFlag(Qt::AltModifier)) {
        parts.append(QStringLiteral("ALT"));
    }
    parts.append(QKeySequence(keys.key()).toString(QKeySequence::PortableText).toLower());
    return parts.join(QLatin1Char('+'));
}

PortalGlobalShortcut::PortalGlobalShortcut(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    registerTypes();
}

PortalGlobalShortcut::~PortalGlobalShortcut() {
    close();
}

// The counter keeps the tokens of one object apart, the random number those of different objects.
// The result has only letters, digits and underscores, as a D-Bus path element requires, for
// example quillora123_1.
QString PortalGlobalShortcut::nextToken() {
    return QStringLiteral("quillora%1_%2").arg(QRandomGenerator::global()->generate()).arg(++m_tokens);
}

QString PortalGlobalShortcut::requestPath(const QString& token) const {
    // The portal names a request after the caller's unique name without the colon, dots made underscores.
    QString sender = m_bus.baseService();
    // A caller named :1.42 with token quillora123_1 gets a path ending in
    // /request/1_42/quillora123_1.
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Makes one portal call and waits for its Response. Gives the result map for response code 0, and
// nothing when the call fails, its reply is empty or the code is any other.
QCoro::Task<std::optional<QVariantMap>>
PortalGlobalShortcut::request(const QString& method, const QVariantList& arguments, const QString& token) {
    // Only locals after the first suspension: this object may be gone by then.
    QDBusConnection bus = m_bus;
    ResponseReceiver receiver;
    const auto listen = [&bus, &receiver](const QString& path, bool on) {
        if (on) {
            bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), &receiver,
                        SLOT(response(uint, QVariantMap)));
        } else {
            bus.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), &receiver,
                           SLOT(response(uint, QVariantMap)));
        }
    };
    // Listening before the call: the response may come before the call's own reply.
    QString path = requestPath(token);
    listen(path, true);
    std::optional<std::tuple<uint, QVariantMap>> response;
    // Stores a response that arrives while the call's reply is still awaited, so it is not lost.
    // This connection is also older than the one awaited below, so the value is in place when the
    // coroutine resumes.
    QObject::connect(&receiver, &ResponseReceiver::received, &receiver,
                     [&response](uint code, const QVariantMap& results) { response.emplace(code, results); });

    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher call(bus.asyncCall(message));
    co_await qCoro(&call, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(path, false);
        co_return std::nullopt;
    }
    // Older portals choose the path themselves.
    const QString answered = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // The subscription moves to the path the portal named; staying on the computed one would leave
    // the wait below without an answer.
    if (!answered.isEmpty() && answered != path) {
        listen(path, false);
        path = answered;
        listen(path, true);
    }
    // Skipped when the response came in before the reply, since the signal would not be emitted a
    // second time.
    if (!response) {
        // The desktop may ask the user first: no time limit.
        co_await qCoro(&receiver, &ResponseReceiver::received);
    }
    listen(path, false);
    if (!response || std::get<0>(*response) != 0) {
        co_return std::nullopt;
    }
    co_return std::get<1>(*response);
}

QCoro::Task<bool> PortalGlobalShortcut::bind() {
    if (m_bound) {
        co_return true;
    }
    if (!m_bus.isConnected()) {
        co_return false;
    }
    // If this attempt takes number 1 and close() runs during a wait, the counter becomes 2; the
    // resumed coroutine sees the difference and leaves the newer state alone.
    const int generation = ++m_generation;
    QPointer<PortalGlobalShortcut> self(this);

    // Everything but the awaiting happens in plain functions: g++ 12 fails on some of it inside a coroutine
    // ("array used as initializer").
    const QString createToken = nextToken();
    const auto created = co_await request(QStringLiteral("CreateSession"),
                                          createSessionArguments(createToken, nextToken()), createToken);
    // The order matters: self is tested before any member is read, and openSession() runs only for
    // an attempt that is still current.
    if (!self || m_generation != generation || !openSession(created)) {
        co_return false;
    }
    const QString bindToken = nextToken();
    const auto bound =
        co_await request(QStringLiteral("BindShortcuts"), bindShortcutsArguments(m_session, bindToken), bindToken);
    if (!self || m_generation != generation) {
        co_return false;
    }
    co_return finishBinding(bound);
}

// Stores the session handle and subscribes to its presses; false when there is no usable session.
bool PortalGlobalShortcut::openSession(const std::optional<QVariantMap>& created) {
    if (!created) {
        logInfo("No global-shortcuts portal: the hot key is grabbed on X11 where that works");
        return false;
    }
    m_session = pathText(created->value(QStringLiteral("session_handle")));
    if (m_session.isEmpty()) {
        return false;
    }
    // Subscribed before the shortcut is bound, so no press after the binding is missed;
    // handleActivated() ignores presses until m_bound is set.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    return true;
}

bool PortalGlobalShortcut::finishBinding(const std::optional<QVariantMap>& bound) {
    const PortalShortcutList shortcuts =
        bound ? shortcutsFrom(bound->value(QStringLiteral("shortcuts"))) : PortalShortcutList();
    // A successful response is not enough: our own id has to be in the returned list. An empty
    // list therefore counts as not bound.
    m_bound = std::any_of(shortcuts.cbegin(), shortcuts.cend(),
                          [](const PortalShortcut& shortcut) { return shortcut.id == QLatin1String(kShortcutId); });
    if (!m_bound) {
        logInfo("The desktop did not bind the hot key through its portal");
        // Ends the session that was opened for this attempt, so that a later bind() begins with a
        // new one.
        close();
    }
    return m_bound;
}

// May be called at any time and more than once. Even without a session it raises the generation,
// which makes a bind() still waiting return false.
void PortalGlobalShortcut::close() {
    ++m_generation;
    m_bound = false;
    if (m_session.isEmpty()) {
        return;
    }
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                     SLOT(handleActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    if (m_bus.isConnected()) {
        // The reply is not awaited, since this also runs from the destructor.
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")));
    }
    // Cleared last, because the Close call is addressed to this path.
    m_session.clear();
}

void PortalGlobalShortcut::handleActivated(const QDBusObjectPath& session, const QString& shortcutId,
                                           qulonglong /*timestamp*/, const QVariantMap& /*options*/) {
    // The subscription is on the portal's common object, not on our session, so both the session
    // path and the shortcut id are compared here.
    if (m_bound && session.path() == m_session && shortcutId == QLatin1String(kShortcutId)) {
        emit activated();
    }
}

} // namespace quillora

#include "PortalGlobalShortcut.moc"
