#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLocalSocket;

namespace quillora {

// Carries the browser sign-in's callback URL ("raveririruvivaz://auth/callback?…") from a second
// process, which the desktop starts for the URL, to the running instance. The running instance
// listens on a socket in the user's private runtime folder; the second process forwards the URL and
// exits. Only callback URLs of bounded size from a peer of the same user are taken.
class SingleInstanceChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kCallbackScheme = "raveririruvivaz";
    // A callback carries a code and a state: a few hundred bytes. Anything longer is not one.
    static constexpr qint64 kMaximumMessageBytes = 8 * 1024;
    static constexpr int kDefaultTimeoutMs = 2000;

    explicit SingleInstanceChannel(QObject* parent = nullptr);
    // serverName: a socket path; tests pass one in their own folder.
    explicit SingleInstanceChannel(QString serverName, QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // The socket path of this user's running instance, in the runtime folder (0700, owned by the user);
    // empty when there is no such folder.
    [[nodiscard]] static QString defaultServerName();

    // Running instance: starts listening; false when another live instance already does. A socket file
    // left behind by an instance that crashed is replaced.
    [[nodiscard]] bool listen();
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] QString serverName() const { return m_serverName; }

    // Second process: hands a callback URL to the running instance; true once it was written.
    // Anything but a callback URL is not sent.
    [[nodiscard]] static bool forward(const QUrl& url, const QString& serverName = defaultServerName(),
                                      int timeoutMs = kDefaultTimeoutMs);

    [[nodiscard]] static bool isCallbackURL(const QUrl& url);
    // The first callback URL among a process's arguments (the program name excluded).
    [[nodiscard]] static std::optional<QUrl> callbackURL(const QStringList& arguments);

signals:
    // On the main thread, once per forwarded callback URL.
    void callbackReceived(const QUrl& url);

private:
    void accept();
    void read(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer m_server;
};

} // namespace quillora
