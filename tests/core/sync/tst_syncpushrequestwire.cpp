/*
 * Checks the JSON body of a push: what is written with and without settings, that scripts keep
 * their order through a round trip, and that malformed input is refused. Requests are built in
 * memory with script(), written by toJson and, for the round trip, dumped to text and decoded
 * again through read(). The strictness rows go straight to read().
 */
#include "sync/SyncPushRequestWire.h"

#include <QTest>

using quillora::JSONValue;
using quillora::ScriptWire;
using quillora::SettingsWire;
using quillora::SyncPushRequestWire;

namespace {

SyncPushRequestWire read(const QByteArray& text) {
    return SyncPushRequestWire::fromJson(nlohmann::json::parse(text.toStdString()));
}

// The extra field lets a test see that members outside the named ones are written beside them, at
// the top level of the script object.
ScriptWire script(const char* id, const char* title) {
    ScriptWire wire;
    wire.clientID = QUuid::fromString(QLatin1String(id));
    wire.title = QString::fromUtf8(title);
    wire.extraFields.emplace(QStringLiteral("folder"), JSONValue::string(QStringLiteral("talks")));
    return wire;
}

} // namespace

class TestSyncPushRequestWire : public QObject {
    Q_OBJECT
private slots:
    void withoutSettingsOnlyScriptsIsWritten();
    void roundTripKeepsOrderAndSettings();
    void readingIsStrict_data();
    void readingIsStrict();
};

void TestSyncPushRequestWire::withoutSettingsOnlyScriptsIsWritten() {
    SyncPushRequestWire empty;
    QVERIFY(empty.toJson() == nlohmann::json::parse(R"({"scripts":[]})"));

    SyncPushRequestWire request;
    request.scripts = {script("0F8FAD5B-D9CB-469F-A165-70867728950E", "A")};
    const auto written = request.toJson();
    // A size of one proves that settings is absent, not present as null.
    QCOMPARE(written.size(), std::size_t(1));
    QCOMPARE(written["scripts"].size(), std::size_t(1));
    QCOMPARE(written["scripts"][0]["folder"].get<std::string>(), std::string("talks"));
}

void TestSyncPushRequestWire::roundTripKeepsOrderAndSettings() {
    SyncPushRequestWire request;
    // The ids are in descending order, so a writer that sorted scripts by id would swap them and
    // fail the title check at the end.
    request.scripts = {script("7C9E6679-7425-40DE-944B-E07FC1F90AE7", "second by id, first in order"),
                       script("0F8FAD5B-D9CB-469F-A165-70867728950E", "deleted")};
    request.scripts[1].deletedAt = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);
    SettingsWire settings;
    settings.updatedAt = QDateTime::fromMSecsSinceEpoch(1714564800123, Qt::UTC);
    // 1.25 has an exact binary form, so the comparison after the round trip does not depend on how
    // decimals are rounded.
    settings.payload.emplace(QStringLiteral("default_scroll_speed"), JSONValue::number(1.25));
    request.settings = settings;
    const auto written = request.toJson();
    QCOMPARE(written.size(), std::size_t(2));
    const auto again = read(QByteArray::fromStdString(written.dump()));
    QVERIFY(again == request);
    QCOMPARE(again.scripts[0].title, QStringLiteral("second by id, first in order"));
}

void TestSyncPushRequestWire::readingIsStrict_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("array") << QByteArray("[]");
    // A missing list is an error, not an empty push; an empty push is written with an explicit
    // empty array.
    QTest::newRow("no scripts") << QByteArray("{}");
    QTest::newRow("scripts null") << QByteArray(R"({"scripts":null})");
    QTest::newRow("bad script") << QByteArray(R"({"scripts":[{}]})");
    QTest::newRow("bad settings") << QByteArray(R"({"scripts":[],"settings":1})");
}

void TestSyncPushRequestWire::readingIsStrict() {
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(quillora::JSONDecodeError, (void)read(text));
}

QTEST_GUILESS_MAIN(TestSyncPushRequestWire)
#include "tst_syncpushrequestwire.moc"
