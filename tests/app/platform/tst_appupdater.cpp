/*
 * Checks when the updater counts as available and when it creates its controller. The static check
 * takes a settings map and is driven from a table; the object tests hand the constructor a
 * function that returns such a map, so they can count its calls or change its answer between them.
 * While no controller exists, startIfConfigured reads the settings again on each call and
 * announces the outcome; once there is one, a further call reads and signals nothing.
 */
#include "platform/AppUpdater.h"

#include <QSignalSpy>
#include <QtTest>

using quillora::AppUpdater;
using Availability = quillora::AppUpdater::Availability;

namespace {

// The reasons are compared as full text, so a change of wording in the updater has to be repeated
// here.
const QString kKeyReason = QStringLiteral("QUILLORA_UPDATE_PUBLIC_KEY is missing from the build settings");
const QString kFeedReason = QStringLiteral("QUILLORA_UPDATE_FEED_URL is missing or not HTTPS");
// Taken from the class's own constants, so that the maps built here use the very names the updater
// looks up.
const QString kKey = QString::fromLatin1(AppUpdater::kPublicKeyKey);
const QString kFeed = QString::fromLatin1(AppUpdater::kFeedURLKey);

// A map that passes both checks. The feed address is repeated in
// configuredBuildStartsTheControllerOnce, which compares it with the controller's URL, so the two
// have to change together.
QVariantMap configured() {
    return {{kKey, QStringLiteral("pfJ2dBhGq1kA2y0cqGzM3oR0ZpY0qk8Ph5m1mGk4f1w=")},
            {kFeed, QStringLiteral("https://updates.example.com/appcast.xml")}};
}

} // namespace

class TestAppUpdater : public QObject {
    Q_OBJECT

private slots:
    void availabilityChecksKeyThenFeed_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("reason"); // empty: enabled

        const QString https = QStringLiteral("https://updates.example.com/appcast.xml");
        // The order of the checks matters when both fail. The key rows below carry a valid feed,
        // so that the key alone can be the cause.
        QTest::newRow("both missing: the key is reported") << QVariantMap() << kKeyReason;
        QTest::newRow("key only white space")
            << QVariantMap{{kKey, QStringLiteral(" \n\t ")}, {kFeed, https}} << kKeyReason;
        QTest::newRow("key empty") << QVariantMap{{kKey, QString()}, {kFeed, https}} << kKeyReason;
        // QVariant would turn 42 into the text "42" and the bytes of the next row into "abc", so
        // these two rows pass only if the stored type is checked before any conversion.
        QTest::newRow("key not text") << QVariantMap{{kKey, 42}, {kFeed, https}} << kKeyReason;
        QTest::newRow("key as bytes") << QVariantMap{{kKey, QByteArray("abc")}, {kFeed, https}} << kKeyReason;
        // From here on the plain key "abc" is enough to reach the feed check: at this stage a key
        // has to be text that is not blank, and its form is not examined.
        QTest::newRow("feed missing") << QVariantMap{{kKey, QStringLiteral("abc")}} << kFeedReason;
        QTest::newRow("feed over plain http")
            << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QStringLiteral("http://updates.example.com/a.xml")}}
            << kFeedReason;
        QTest::newRow("feed without scheme")
            << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QStringLiteral("updates.example.com/a.xml")}}
            << kFeedReason;
        // The scheme is right, but a host name cannot hold a space, so the parsed URL is invalid.
        QTest::newRow("feed not a URL") << QVariantMap{{kKey, QStringLiteral("abc")},
                                                       {kFeed, QStringLiteral("https://exa mple.com/")}}
                                        << kFeedReason;
        QTest::newRow("feed another scheme")
            << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QStringLiteral("ftp://updates.example.com/a")}}
            << kFeedReason;
        // A QUrl with a good HTTPS address is still refused, since the entry has to be text, as
        // for the key.
        QTest::newRow("feed not text") << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QUrl(https)}}
                                       << kFeedReason;
        QTest::newRow("feed text empty") << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QString()}}
                                         << kFeedReason;
        QTest::newRow("both valid") << configured() << QString();
        // White space around a key does not count against it; a key made of nothing else fails, as
        // in the second row.
        QTest::newRow("key padded with white space")
            << QVariantMap{{kKey, QStringLiteral("  abc\n")}, {kFeed, https}} << QString();
        // The URL parser reports schemes in lower case.
        QTest::newRow("feed scheme in capitals")
            << QVariantMap{{kKey, QStringLiteral("abc")}, {kFeed, QStringLiteral("HTTPS://updates.example.com/a")}}
            << QString();
    }

    void availabilityChecksKeyThenFeed() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, reason);
        // An empty reason in the table means enabled, so no row can ask for a disabled state with
        // an empty reason; availabilityEquality covers that value.
        const Availability expected = reason.isEmpty() ? Availability::enabled() : Availability::disabled(reason);
        QVERIFY(AppUpdater::availability(info) == expected);
        // QVERIFY prints no values, so the reason is compared once more to show both texts when a
        // row fails.
        QCOMPARE(AppUpdater::availability(info).reason(), reason);
    }

    void availabilityEquality() {
        QVERIFY(Availability::enabled() == Availability::enabled());
        QVERIFY(Availability::disabled(QStringLiteral("a")) == Availability::disabled(QStringLiteral("a")));
        QVERIFY(!(Availability::disabled(QStringLiteral("a")) == Availability::disabled(QStringLiteral("b"))));
        // Both sides have an empty reason, so they differ only if equality looks at the state as
        // well as the text.
        QVERIFY(!(Availability::disabled(QString()) == Availability::enabled()));
    }

    void startsNotStarted() {
        AppUpdater updater([] { return configured(); });
        QVERIFY(updater.availability() == Availability::disabled(QStringLiteral("Not started")));
        QCOMPARE(updater.controller(), nullptr);
    }

    void unconfiguredBuildStaysOffAndChecksEveryTime() {
        int reads = 0;
        AppUpdater updater([&] {
            ++reads;
            // A key without a feed gets past the first check and fails the second, hence
            // kFeedReason below.
            return QVariantMap{{kKey, QStringLiteral("abc")}};
        });
        QSignalSpy availabilitySpy(&updater, &AppUpdater::availabilityChanged);
        QSignalSpy controllerSpy(&updater, &AppUpdater::controllerChanged);
        updater.startIfConfigured();
        updater.startIfConfigured();
        QCOMPARE(reads, 2);
        // Assigned on every check, even when the outcome is the same.
        QCOMPARE(availabilitySpy.count(), 2);
        // Second emission, first argument: the signal carries the new value, so a receiver need
        // not ask the updater for it.
        QVERIFY(availabilitySpy.at(1).at(0).value<Availability>() == Availability::disabled(kFeedReason));
        QVERIFY(updater.availability() == Availability::disabled(kFeedReason));
        QCOMPARE(updater.controller(), nullptr);
        QCOMPARE(controllerSpy.count(), 0);
    }

    void configuredBuildStartsTheControllerOnce() {
        int reads = 0;
        AppUpdater updater([&] {
            ++reads;
            return configured();
        });
        QSignalSpy availabilitySpy(&updater, &AppUpdater::availabilityChanged);
        QSignalSpy controllerSpy(&updater, &AppUpdater::controllerChanged);
        updater.startIfConfigured();
        auto* controller = updater.controller();
        QVERIFY(controller != nullptr);
        QVERIFY(updater.availability() == Availability::enabled());
        QCOMPARE(controller->feedURL(), QUrl(QStringLiteral("https://updates.example.com/appcast.xml")));
        // As a QObject child the controller is deleted along with the updater, so a pointer to it
        // must not be kept longer than that.
        QCOMPARE(controller->parent(), &updater);

        // The second call must leave the controller and the counts at one: it stops before the
        // settings are read.
        updater.startIfConfigured();
        QCOMPARE(updater.controller(), controller);
        QCOMPARE(reads, 1);
        QCOMPARE(availabilitySpy.count(), 1);
        QCOMPARE(controllerSpy.count(), 1);
        QCOMPARE(controllerSpy.at(0).at(0).value<quillora::UpdateController*>(), controller);
    }

    void configurationThatAppearsLaterStartsTheUpdater() {
        bool ready = false;
        // Captures the flag by reference, so setting it to true changes what the next
        // startIfConfigured reads. A failed attempt must therefore not be remembered as final.
        AppUpdater updater([&] { return ready ? configured() : QVariantMap(); });
        updater.startIfConfigured();
        QCOMPARE(updater.controller(), nullptr);
        QVERIFY(updater.availability() == Availability::disabled(kKeyReason));
        ready = true;
        updater.startIfConfigured();
        QVERIFY(updater.controller() != nullptr);
    }

    void defaultBuildHasNoUpdateSettings() {
        // The settings are empty unless the build sets them, and an empty setting is left out.
        QVERIFY(AppUpdater::buildInfoDictionary().isEmpty());
        AppUpdater updater;
        updater.startIfConfigured();
        QVERIFY(updater.availability() == Availability::disabled(kKeyReason));
        QCOMPARE(updater.controller(), nullptr);
    }
};

QTEST_MAIN(TestAppUpdater)
#include "tst_appupdater.moc"
