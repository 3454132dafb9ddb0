// The library file read as a stream and written in pieces: the same library and the same bytes as one whole
// reading or writing, whatever the pieces' borders cut.
#include "library/LibraryJson.h"
#include "library/ScriptDocument.h"
#include "library/ScriptLibrary.h"
#include "library/StorableLibrary.h"

#include <QBuffer>
#include <QTest>

#include <cstring>
#include <limits>
#include <set>

using namespace quillora;
using nlohmann::json;

namespace {

json minimalTombstone() {
    return json::parse(R"({"id": "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11", "deletedAt": "2025-03-01T09:30:00Z",
                           "lastKnownVersion": 4})");
}

json minimalScript() {
    return json::parse(R"({"id": "0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11", "title": "T", "content": "C",
                           "createdAt": "2025-03-01T09:30:00Z", "modifiedAt": "2025-03-01T10:00:00Z"})");
}

// The library a whole-document reading gives (the file as one parsed JSON tree), or none when it refuses it.
// A member of the file's own object given twice makes the file unreadable.
std::optional<StorableLibrary> readAsOneTree(const QByteArray& bytes) {
    try {
        std::set<std::string> members;
        bool repeated = false;
        const auto note = [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key && depth == 1) {
                repeated = !members.insert(parsed.get<std::string>()).second || repeated;
            }
            return true;
        };
        const json tree = json::parse(bytes.toStdString(), note);
        if (repeated) {
            return std::nullopt;
        }
        return StorableLibrary::fromJson(tree);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class Read> std::optional<StorableLibrary> readWith(Read read) {
    try {
        return read();
    } catch (const LibraryFormatError&) {
        return std::nullopt;
    }
}

// Hands out the first failAfter bytes, then fails every read.
class FailingDevice : public QIODevice {
public:
    FailingDevice(QByteArray bytes, qint64 failAfter)
        : m_bytes(std::move(bytes))
        , m_failAfter(failAfter) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_position >= m_failAfter) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 count = std::min(maxSize, m_failAfter - m_position);
        std::memcpy(data, m_bytes.constData() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }

private:
    QByteArray m_bytes;
    qint64 m_failAfter;
    qint64 m_position = 0;
};

// Takes the first room bytes written to it, then refuses every write as a full disk does.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room)
        : m_room(room) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    [[nodiscard]] const QByteArray& taken() const { return m_taken; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (m_taken.size() + size > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_taken.append(data, size);
        return size;
    }

private:
    qint64 m_room;
    QByteArray m_taken;
};

// count scripts whose texts hold quotes, escapes, UTF-8 of two and four bytes and width plain letters, the
// accented run growing with each script so that chunk borders fall everywhere in them.
StorableLibrary scriptsOfAllKinds(int count, int width) {
    StorableLibrary library;
    for (int i = 0; i < count; ++i) {
        ScriptDocument script = ScriptDocument::fromJson(minimalScript());
        script.id = QUuid::createUuid();
        script.title = QStringLiteral("Script \"%1\"").arg(i);
        script.content =
            QString(i, QChar(0x00e9)) + QStringLiteral("\n\t\\ \U0001F3A4 ") + QString(width, QLatin1Char('w'));
        library.scripts.append(script);
    }
    return library;
}

// Scripts enough for a file of several megabytes, so that a save writes it in many pieces.
StorableLibrary largeLibrary() {
    return scriptsOfAllKinds(2000, 900);
}

} // namespace

class TestLibraryFileStreams : public QObject {
    Q_OBJECT

private slots:
    void libraryReadingAsAStream_data();
    void libraryReadingAsAStream();
    void libraryReadingAcrossChunks();
    void libraryWritingInPieces();
    void libraryWritingStopsAtAFailure_data();
    void libraryWritingStopsAtAFailure();
    void libraryReadingStopsAtAReadError();
};

void TestLibraryFileStreams::libraryReadingAsAStream_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("readable");
    const std::string script = minimalScript().dump();
    const std::string tombstone = minimalTombstone().dump();
    const std::string other = R"({"id": "7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "title": "U", "content": "D",
                                  "createdAt": "2025-03-01T09:30:00Z", "modifiedAt": "2025-03-01T10:00:00Z"})";
    const auto file = [](const std::string& text) {
        return QByteArray::fromStdString(text);
    };

    QTest::newRow("library") << file(R"({"version": 2, "scripts": [)" + script + "," + other +
                                     R"(], "tombstones": [], "selectedID": null})")
                             << true;
    QTest::newRow("members in another order")
        << file(R"({"tombstones": [)" + tombstone + R"(], "selectedID": "7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D", )" +
                R"("extra": {"deep": [[[{"a": [1, 2.5, null]}]]]}, "scripts": [)" + other + R"(], "version": 1})")
        << true;
    QTest::newRow("empty scripts") << file(R"({"version": 2, "scripts": []})") << true;
    // A member of the file given twice is refused, whatever either holds: a save would keep only one of them.
    QTest::newRow("scripts, then scripts that are not an array")
        << file(R"({"version": 2, "scripts": [)" + script + R"(], "scripts": 5})") << false;
    QTest::newRow("scripts that are not an array, then scripts")
        << file(R"({"version": 2, "scripts": {"a": 1}, "scripts": [)" + other + "]}") << false;
    QTest::newRow("unreadable scripts, then readable ones")
        << file(R"({"version": 2, "scripts": [{"id": 1}], "scripts": [)" + script + "]}") << false;
    QTest::newRow("readable scripts, then unreadable ones")
        << file(R"({"version": 2, "scripts": [)" + script + R"(], "scripts": [)" + script + R"(, 7]})") << false;
    QTest::newRow("readable scripts twice")
        << file(R"({"version": 2, "scripts": [)" + script + R"(], "scripts": [)" + other + "]}") << false;
    QTest::newRow("two versions") << file(R"({"version": "x", "scripts": [], "version": 3})") << false;
    QTest::newRow("tombstones twice") << file(R"({"version": 2, "scripts": [], "tombstones": [], "tombstones": [)" +
                                              tombstone + "]}")
                                      << false;
    QTest::newRow("unknown member twice") << file(R"({"version": 2, "scripts": [], "x": 1, "x": 2})") << false;
    QTest::newRow("a script that is an array") << file(R"({"version": 2, "scripts": [[)" + script + "]]}") << false;
    QTest::newRow("a script that is null") << file(R"({"version": 2, "scripts": [null]})") << false;
    QTest::newRow("a member of a script twice")
        << file(R"({"version": 2, "scripts": [{"title": 5, )" + script.substr(1) + "]}") << true;
    QTest::newRow("scripts missing") << file(R"({"version": 2})") << false;
    QTest::newRow("scripts null") << file(R"({"version": 2, "scripts": null})") << false;
    QTest::newRow("scripts key further in") << file(R"({"version": 2, "x": {"scripts": [1]}, "scripts": []})") << true;
    QTest::newRow("not an object") << file("[" + script + "]") << false;
    QTest::newRow("a string") << file(R"("library")") << false;
    QTest::newRow("cut short") << file(R"({"version": 2, "scripts": [)" + script) << false;
    QTest::newRow("trailing text") << file(R"({"version": 2, "scripts": []} x)") << false;
    QTest::newRow("two documents") << file(R"({"version": 2, "scripts": []}{})") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"version\": 2, \"scripts\": [], \"x\": \"\xff\"}") << false;
}

void TestLibraryFileStreams::libraryReadingAsAStream() {
    QFETCH(QByteArray, file);
    QFETCH(bool, readable);
    const std::optional<StorableLibrary> expected = readAsOneTree(file);
    QCOMPARE(expected.has_value(), readable);
    QVERIFY(readWith([&] { return StorableLibrary::decode(file); }) == expected);
    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(readWith([&] { return StorableLibrary::decode(device); }) == expected);
}

void TestLibraryFileStreams::libraryWritingInPieces() {
    // Many pieces, a text far longer than one piece, and pieces that end inside escapes and UTF-8 sequences: the
    // bytes are those of the whole-buffer encoding.
    StorableLibrary library = largeLibrary();
    library.scripts[7].content = QString(1536 * 1024, QLatin1Char('"'));
    library.tombstones.append(
        ScriptTombstone{QUuid::createUuid(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC), 3, true});
    library.selectedID = library.scripts[300].id;
    const QByteArray whole = library.encode();
    QVERIFY(whole.size() > 8 * 1024 * 1024);
    QByteArray written;
    QBuffer device(&written);
    QVERIFY(device.open(QIODevice::WriteOnly));
    library.encode(device);
    QCOMPARE(written.size(), whole.size());
    QVERIFY(written == whole);

    // A device that takes nothing: the failure is the storage's, with the device's own words.
    FailingDevice full(QByteArray(), 0);
    full.close();
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    try {
        library.encode(full);
        QFAIL("the write did not fail");
    } catch (const LibraryStorageError& error) {
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("No space left on device"));
    }
}

void TestLibraryFileStreams::libraryWritingStopsAtAFailure_data() {
    // Where the device stops taking bytes, in a file written in many pieces; the last column puts a number that
    // cannot be written into that script.
    QTest::addColumn<qint64>("room");
    QTest::addColumn<int>("unwritable");
    QTest::newRow("full from the start") << qint64(0) << -1;
    QTest::newRow("full inside the second piece") << qint64(300 * 1024) << -1;
    QTest::newRow("full one byte before the end") << qint64(-1) << -1;
    QTest::newRow("a number that cannot be written, halfway") << qint64(1) << 1000;
    QTest::newRow("a number that cannot be written, in the last script") << qint64(1) << 1999;
}

void TestLibraryFileStreams::libraryWritingStopsAtAFailure() {
    QFETCH(qint64, room);
    QFETCH(int, unwritable);
    StorableLibrary library = largeLibrary();
    const QByteArray whole = library.encode();
    if (unwritable >= 0) {
        library.scripts[unwritable].serverExtraFields[QStringLiteral("x")] =
            JSONValue::number(std::numeric_limits<double>::infinity());
        room = whole.size();
    } else if (room < 0) {
        room = whole.size() - 1;
    }
    FullDevice device(room);
    if (unwritable >= 0) {
        QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, library.encode(device));
    } else {
        try {
            library.encode(device);
            QFAIL("the write did not fail");
        } catch (const LibraryStorageError& error) {
            QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("No space left on device"));
        }
    }
    // What the device took is a part of the file from its start.
    QVERIFY(device.taken().size() < whole.size());
    QVERIFY(whole.startsWith(device.taken()));
}

void TestLibraryFileStreams::libraryReadingAcrossChunks() {
    // Far more than one read of the device: its chunks end inside texts, escapes and UTF-8 sequences.
    StorableLibrary library = scriptsOfAllKinds(300, 700);
    for (qsizetype i = 0; i < library.scripts.size(); ++i) {
        library.scripts[i].serverExtraFields[QStringLiteral("n")] = JSONValue::integer(i);
    }
    library.selectedID = library.scripts[150].id;
    QByteArray bytes = library.encode();
    QVERIFY(bytes.size() > 4 * 64 * 1024);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(StorableLibrary::decode(device) == library);
}

void TestLibraryFileStreams::libraryReadingStopsAtAReadError() {
    StorableLibrary library;
    library.scripts.append(ScriptDocument::fromJson(minimalScript()));
    const QByteArray bytes = library.encode();
    // Halfway, and once every byte has been read but before the end could be told.
    for (const qint64 failAfter : {bytes.size() / 2, bytes.size()}) {
        FailingDevice device(bytes, failAfter);
        QVERIFY_THROWS_EXCEPTION(LibraryFormatError, (void)StorableLibrary::decode(device));
    }
}

QTEST_GUILESS_MAIN(TestLibraryFileStreams)
#include "tst_libraryfilestreams.moc"
