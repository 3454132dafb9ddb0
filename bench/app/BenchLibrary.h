#pragma once

// Library files of a chosen number of scripts for the benchmarks.

#include "library/StorableLibrary.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace quillora::bench {

inline constexpr int kScriptBytes = 1024;

// Script text of about 1 KiB: words, punctuation, paragraphs, a few non-ASCII letters and quotes.
inline QString scriptText(int seed) {
    static const QStringList words{
        QStringLiteral("take"),      QStringLiteral("a"),        QStringLiteral("breath"), QStringLiteral("and"),
        QStringLiteral("caf\u00e9"), QStringLiteral("\"look\""), QStringLiteral("up,"),    QStringLiteral("settle"),
        QStringLiteral("in."),       QStringLiteral("speaking"), QStringLiteral("pace"),   QStringLiteral("story\n\n")};
    QString text;
    text.reserve(kScriptBytes + 16);
    for (int i = seed; text.size() < kScriptBytes; ++i) {
        text += words[i % words.size()];
        text += QLatin1Char(' ');
    }
    text.truncate(kScriptBytes);
    return text;
}

// A "library.json" of count scripts (titled prefix and a number) in folder, the first selected; its size in
// bytes. Zero scripts make an empty library, not the first-run sample.
inline qint64 writeLibrary(const QString& folder, int count, const QString& prefix = QStringLiteral("Script ")) {
    StorableLibrary library;
    const QDateTime created(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    library.scripts.reserve(count);
    for (int i = 0; i < count; ++i) {
        ScriptDocument script;
        script.id = QUuid::createUuid();
        script.title = prefix + QString::number(i + 1);
        script.content = scriptText(i);
        script.createdAt = created.addSecs(i);
        script.modifiedAt = created.addSecs(2 * i);
        library.scripts.append(script);
    }
    if (count > 0) {
        library.selectedID = library.scripts.first().id;
    }
    const QByteArray bytes = library.encode();
    QDir().mkpath(folder);
    QSaveFile file(folder + QStringLiteral("/library.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "could not write the library file in %s\n", qPrintable(folder));
        std::exit(1);
    }
    return bytes.size();
}

} // namespace quillora::bench
