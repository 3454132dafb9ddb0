#include "cloud/CloudServiceDefaults.h"

#include <QTest>

using namespace quillora;

// The base URL of the account service: the environment's when it is safe to send tokens to, else the
// built-in one.
class TestCloudServiceDefaults : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("CLOUD_BASE_URL"); }

    void builtInAddressIsHttps() {
        const QUrl url = CloudServiceDefaults::builtInBaseURL();
        QVERIFY(url.isValid());
        QVERIFY(CloudServiceDefaults::isSafeBaseURL(url));
        qunsetenv("CLOUD_BASE_URL");
        QCOMPARE(CloudServiceDefaults::productionBaseURL(), url);
    }

    void readsTheEnvironment_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://api.example.com" << true;
        QTest::newRow("https with path") << "https://api.example.com/base/" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://api.example.com" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8123" << true;
        QTest::newRow("http on 127.9.9.9") << "http://127.9.9.9" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8000/api" << true;
        QTest::newRow("http on localhost") << "http://localhost:9000" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("http elsewhere") << "http://api.example.com" << false;
        QTest::newRow("http on a look-alike") << "http://localhost.example.com" << false;
        QTest::newRow("http on 127.0.0.1 look-alike") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("http with localhost as user") << "http://localhost@example.com" << false;
        QTest::newRow("http on a private address") << "http://192.168.1.2" << false;
        QTest::newRow("other scheme") << "ftp://api.example.com" << false;
        QTest::newRow("file") << "file:///tmp/x" << false;
        QTest::newRow("relative") << "api.example.com/v1" << false;
        QTest::newRow("not a URL") << "https://exa mple.com" << false;
    }
    void readsTheEnvironment() {
        QFETCH(QString, value);
        QFETCH(bool, taken);
        qputenv("CLOUD_BASE_URL", value.toUtf8());
        if (!taken && !value.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^CLOUD_BASE_URL is ignored")));
        }
        const QUrl url = CloudServiceDefaults::productionBaseURL();
        QCOMPARE(url, taken ? QUrl(value) : CloudServiceDefaults::builtInBaseURL());
        // Read again: the same answer, and no second warning for the same value.
        QCOMPARE(CloudServiceDefaults::productionBaseURL(), url);
    }

    void warningLeavesTheValueOut() {
        qputenv("CLOUD_BASE_URL", "http://user:secret@example.com");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^[^@]*$")));
        QCOMPARE(CloudServiceDefaults::productionBaseURL(), CloudServiceDefaults::builtInBaseURL());
    }
};

QTEST_GUILESS_MAIN(TestCloudServiceDefaults)
#include "tst_cloudservicedefaults.moc"
