/*
 * Checks how an update feed becomes a list of releases and how a newer one is picked from it. The
 * tests wrap hand-written item elements in an RSS document with appcast(), hand that to
 * UpdateFeed::parse() and compare the outcome with their table row. Where a row expects a version,
 * an empty one stands for the negative result: no usable item, or nothing newer than the running
 * release. Input that is no feed has to end in an UpdateCheckError, not in an empty list.
 */
#include "platform/UpdateCheckError.h"
#include "platform/UpdateFeed.h"

#include <QtTest>

using quillora::UpdateFeed;

namespace {

// The sparkle prefix used by the rows is bound to its namespace in the rss tag here, so an item is
// only well-formed once it has gone through this wrapper. Items are inserted as they are, without
// escaping.
QByteArray appcast(const QByteArray& items) {
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
               "<channel><title>Quillora Rivuder</title>") +
           items + QByteArrayLiteral("</channel></rss>");
}

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT

private slots:
    void readsEachItem_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("version"); // empty: the item is not usable
        QTest::addColumn<QUrl>("page");

        // Both version elements are present and the short one wins: 2.1.0 is expected, not 210.
        QTest::newRow("short version and link")
            << QByteArray("<item><title>2.1</title><link>https://example.com/2.1</link>"
                          "<sparkle:version>210</sparkle:version>"
                          "<sparkle:shortVersionString>2.1.0</sparkle:shortVersionString></item>")
            << QStringLiteral("2.1.0") << QUrl(QStringLiteral("https://example.com/2.1"));
        // The version comes from attributes of the enclosure instead of elements. With no link
        // element, the page is the release notes link; the enclosure's own download address is not
        // used for it.
        QTest::newRow("version on the enclosure")
            << QByteArray("<item><enclosure url=\"https://example.com/q.tar.gz\" length=\"10\" type=\"application/"
                          "octet-stream\" sparkle:version=\"7\" sparkle:shortVersionString=\"1.4\"/>"
                          "<sparkle:releaseNotesLink>https://example.com/notes</sparkle:releaseNotesLink></item>")
            << QStringLiteral("1.4") << QUrl(QStringLiteral("https://example.com/notes"));
        QTest::newRow("build version only")
            << QByteArray("<item><sparkle:version>3.0</sparkle:version></item>") << QStringLiteral("3.0") << QUrl();
        // In this row and the next two, a link that is not https costs the item its page but not
        // its place in the list, so the version is still expected.
        QTest::newRow("plain http page is dropped")
            << QByteArray("<item><link>http://example.com/2</link><sparkle:version>2</sparkle:version></item>")
            << QStringLiteral("2") << QUrl();
        QTest::newRow("script page is dropped")
            << QByteArray("<item><link>javascript:alert(1)</link><sparkle:version>2</sparkle:version></item>")
            << QStringLiteral("2") << QUrl();
        QTest::newRow("file page is dropped")
            << QByteArray("<item><link>file:///etc/passwd</link><sparkle:version>2</sparkle:version></item>")
            << QStringLiteral("2") << QUrl();
        QTest::newRow("no version") << QByteArray("<item><link>https://example.com/</link></item>") << QString()
                                    << QUrl();
        // Text that does not start with a number gives nothing to compare, so the item is left out
        // just as if it had no version.
        QTest::newRow("version that is not a number")
            << QByteArray("<item><sparkle:version>latest</sparkle:version></item>") << QString() << QUrl();
    }

    void readsEachItem() {
        QFETCH(QByteArray, item);
        QFETCH(QString, version);
        QFETCH(QUrl, page);
        const auto feed = UpdateFeed::parse(appcast(item));
        if (version.isEmpty()) {
            QCOMPARE(feed.items().size(), std::size_t(0));
            return;
        }
        QCOMPARE(feed.items().size(), std::size_t(1));
        QCOMPARE(feed.items().front().versionText, version);
        QCOMPARE(feed.items().front().version, QVersionNumber::fromString(version));
        QCOMPARE(feed.items().front().pageURL, page);
    }

    void refusesWhatIsNotAnAppcast_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("HTML page") << QByteArray("<html><body>Not found</body></html>");
        // The XML declaration takes 39 bytes and the rss tag ends at byte 126, so 120 bytes stop
        // inside that tag, before any item.
        QTest::newRow("cut off") << appcast("<item><sparkle:version>2</sparkle:version></item>").left(120);
        QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}");
    }

    void refusesWhatIsNotAnAppcast() {
        QFETCH(QByteArray, xml);
        try {
            (void)UpdateFeed::parse(xml);
            QFAIL("parsed");
        } catch (const quillora::UpdateCheckError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The update feed could not be read."));
        }
    }

    void newestAfterPicksTheHighestNewerVersion_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("newest"); // empty: up to date

        QTest::newRow("one newer") << QStringList{QStringLiteral("1.1")} << QStringLiteral("1.0.0")
                                   << QStringLiteral("1.1");
        // Parts compare as numbers, so 1.10 beats 1.9, although it would sort lowest as text. The
        // winner sits in the middle so that taking the first or the last item does not pass.
        QTest::newRow("highest wins, in any order")
            << QStringList{QStringLiteral("1.2"), QStringLiteral("1.10"), QStringLiteral("1.9")}
            << QStringLiteral("1.0.0") << QStringLiteral("1.10");
        QTest::newRow("same release, trailing zeros")
            << QStringList{QStringLiteral("1.0")} << QStringLiteral("1.0.0") << QString();
        QTest::newRow("same release, longer form")
            << QStringList{QStringLiteral("1.0.0.0")} << QStringLiteral("1.0") << QString();
        QTest::newRow("only older") << QStringList{QStringLiteral("0.9"), QStringLiteral("0.10")}
                                    << QStringLiteral("1.0.0") << QString();
        QTest::newRow("nothing offered") << QStringList() << QStringLiteral("1.0.0") << QString();
        QTest::newRow("patch release") << QStringList{QStringLiteral("1.0.1")} << QStringLiteral("1.0.0")
                                       << QStringLiteral("1.0.1");
    }

    void newestAfterPicksTheHighestNewerVersion() {
        QFETCH(QStringList, offered);
        QFETCH(QString, running);
        QFETCH(QString, newest);
        QByteArray items;
        for (const auto& version : offered) {
            // An empty offer leaves a channel without items, which must parse without an error and
            // then yield no update.
            items += "<item><sparkle:version>" + version.toUtf8() + "</sparkle:version></item>";
        }
        const auto found = UpdateFeed::parse(appcast(items)).newestAfter(QVersionNumber::fromString(running));
        QCOMPARE(found.has_value(), !newest.isEmpty());
        if (found) {
            QCOMPARE(found->versionText, newest);
        }
    }
};

QTEST_MAIN(TestUpdateFeed)
#include "tst_updatefeed.moc"
