// Load and save of a whole library file against the plain cost of the same bytes: written with a bare
// QSaveFile, parsed with a bare nlohmann::json::parse. Goal: each within 2x of its baseline.
// Also one updateScript (a local change rewrites the whole file) on the same libraries, and the background
// writer's own write of the library with one script changed, which copies the others from the file it wrote last.
#include "library/LibraryWriter.h"
#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace quillora;

namespace {

// Script text of about the given size: words, punctuation, line breaks, a few non-ASCII letters and quotes.
QString scriptText(int bytes, int seed) {
    static const QStringList words{
        QStringLiteral("take"),      QStringLiteral("a"),        QStringLiteral("breath"), QStringLiteral("and"),
        QStringLiteral("caf\u00e9"), QStringLiteral("\"look\""), QStringLiteral("up,"),    QStringLiteral("settle"),
        QStringLiteral("in."),       QStringLiteral("speaking"), QStringLiteral("pace"),   QStringLiteral("story\n\n")};
    QString text;
    // The last word can overshoot by at most eight characters ("speaking" and its space added at
    // bytes - 1), so 16 spare ones avoid a reallocation.
    text.reserve(bytes + 16);
    // The seed picks the first word, so neighbouring scripts differ: seed 13 starts at 13 % 12 =
    // 1, the word "a".
    for (int i = seed; text.size() < bytes; ++i) {
        text += words[i % words.size()];
        text += QLatin1Char(' ');
    }
    text.truncate(bytes);
    return text;
}

// A temporary root folder holding a guest library of count scripts of about size bytes each.
struct Fixture {
    QTemporaryDir root;
    QString file;
    QByteArray bytes;

    // Needs a count of at least 1, because the first script becomes the selected one. Throws if
    // the folder or the file cannot be made, so no benchmark measures half a fixture.
    Fixture(int count, int size) {
        if (!root.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        StorableLibrary library;
        const QDateTime created(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            ScriptDocument script;
            script.id = QUuid::createUuid();
            script.title = QStringLiteral("Script %1").arg(i);
            script.content = scriptText(size, i);
            script.createdAt = created.addSecs(i);
            // Script 10 is created at 09:30:10 and modified at 09:30:20; the factor 2 keeps the
            // modification from falling before the creation.
            script.modifiedAt = created.addSecs(2 * i);
            // Versions cycle through 0 to 6 and one script in three is synced: script 9 gets
            // version 2 and Synced, script 10 version 3 and LocalOnly.
            script.version = i % 7;
            script.syncState = i % 3 == 0 ? ScriptSyncState::Synced : ScriptSyncState::LocalOnly;
            library.scripts.append(script);
        }
        library.selectedID = library.scripts.first().id;
        // Kept in memory as well as on disk: plainWrite writes these bytes, libraryEncode and
        // libraryRewrite decode them, and setBytes takes their size.
        bytes = library.encode();
        file = root.filePath(QStringLiteral("library.json"));
        QSaveFile out(file);
        // commit() must come last: it moves the finished file into place, so a failed or short
        // write leaves no library.json behind.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            throw std::runtime_error("could not write the fixture");
        }
    }
};

// Keeps one fixture, so the repetitions of a benchmark share its folder and building it stays
// outside the timed loops. A call with other sizes destroys the previous fixture, and a reference
// to it must not be used after that.
Fixture& fixture(int count, int size) {
    static std::unique_ptr<Fixture> cached;
    static std::pair<int, int> key;
    if (!cached || key != std::pair(count, size)) {
        // Frees the old folder and its bytes before the new ones are made. If the constructor then
        // throws, the empty pointer makes the next call build again, whatever key still holds.
        cached.reset();
        cached = std::make_unique<Fixture>(count, size);
        key = {count, size};
    }
    return *cached;
}

void setBytes(benchmark::State& state, const Fixture& data) {
    // The total over all iterations, which the benchmark library turns into a rate. The size is
    // that of the fixture as first encoded; titles edited later do not change it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.bytes.size());
    state.counters["file_MB"] = static_cast<double>(data.bytes.size()) / 1e6;
}

void libraryLoad(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Constructed inside the loop because the constructor does the loading; the library's
        // destruction is timed too.
        ScriptLibrary library(data.root.path());
        if (library.storeIsBlocked() || library.scripts().size() != state.range(0)) {
            state.SkipWithError("the library did not load");
        }
        benchmark::DoNotOptimize(library.scripts().size());
    }
    setBytes(state, data);
}

void plainParse(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        QFile file(data.file);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("could not read");
        }
        // The read is part of each pass, as it is for the load this is compared with.
        const QByteArray bytes = file.readAll();
        auto json = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
        benchmark::DoNotOptimize(json.size());
    }
    setBytes(state, data);
}

void librarySave(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Loaded once, outside the timing, so that the loop measures saves alone.
    ScriptLibrary library(data.root.path());
    for (auto _ : state) {
        library.save();
        if (library.errorMessage()) {
            state.SkipWithError("the save failed");
        }
    }
    setBytes(state, data);
}

// The encoding alone, without the disk.
void libraryEncode(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto library = StorableLibrary::decode(data.bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.encode().size());
    }
    setBytes(state, data);
}

void plainWrite(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Puts the same bytes back under the same name, so the fixture is unchanged for the next
        // pass.
        QSaveFile file(data.file);
        if (!file.open(QIODevice::WriteOnly) || file.write(data.bytes) != data.bytes.size() || !file.commit()) {
            state.SkipWithError("could not write");
        }
    }
    setBytes(state, data);
}

void libraryUpdateScript(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ScriptLibrary library(data.root.path());
    // The id and the text are copied out before the loop, since updateScript changes the list they
    // come from. The middle script stands for an average position: of 1,000 scripts, index 500.
    const QUuid id = library.scripts()[library.scripts().size() / 2].id;
    const QString content = library.scripts()[library.scripts().size() / 2].content;
    int round = 0;
    for (auto _ : state) {
        // A different title each time, so that every call is a real change.
        library.updateScript(id, QStringLiteral("Edited %1").arg(++round), content);
        if (library.errorMessage()) {
            state.SkipWithError("the save failed");
        }
    }
    setBytes(state, data);
}

void libraryRewrite(benchmark::State& state) {
    auto& data = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    StorableLibrary library = StorableLibrary::decode(data.bytes);
    const LibraryWriter::WriteFile write = LibraryWriter::reusingWriter();
    // A folder of its own, so the fixture's library.json stays as it was.
    const QString folder = data.root.filePath(QStringLiteral("rewrite"));
    const QString path = QDir(folder).filePath(QStringLiteral("library.json"));
    // An untimed first write, so that even the first timed one has an earlier file to copy the
    // unchanged scripts from.
    write({QStringLiteral("guest"), folder, path, library});
    ScriptDocument& edited = library.scripts[library.scripts.size() / 2];
    int round = 0;
    for (auto _ : state) {
        edited.title = QStringLiteral("Edited %1").arg(++round);
        write({QStringLiteral("guest"), folder, path, library});
    }
    setBytes(state, data);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    // The two numbers are the script count and the size of each, read back as range(0) and
    // range(1): fewer large scripts, then many small ones.
    benchmark->Args({1000, 4096})->Args({10000, 1024});
    benchmark->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
}

} // namespace

// In a full run each benchmark takes both sizes in turn, so fixture() rebuilds at every switch and
// files edited by one benchmark do not reach the next.
BENCHMARK(libraryLoad)->Apply(sizes);
BENCHMARK(plainParse)->Apply(sizes);
BENCHMARK(librarySave)->Apply(sizes);
BENCHMARK(libraryEncode)->Apply(sizes);
BENCHMARK(plainWrite)->Apply(sizes);
BENCHMARK(libraryUpdateScript)->Apply(sizes);
BENCHMARK(libraryRewrite)->Apply(sizes);

BENCHMARK_MAIN();
