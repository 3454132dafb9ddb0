#pragma once

// A disk for library writes that a test holds at a gate, to see what happens while a write is under way.
#include "library/LibraryWriter.h"
#include "library/ScriptLibrary.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>

#include <atomic>

namespace quillora::test {

// A disk whose writes wait at a gate: each write says it has begun, then waits to be let through; it fails while
// failing is set, else writes as the library does. Records the title of the first script of each write made.
// A library writing through it must be gone, or the gate open for good, before it goes.
struct GatedDisk {
    inline static const QString kFailure = QStringLiteral("No space left on device");

    QSemaphore begun;
    QSemaphore pass;
    std::atomic<bool> failing = false;
    std::atomic<bool> open = false;
    QMutex mutex;
    QStringList made;

    LibraryWriter::WriteFile writeFile() {
        return [this](const LibraryWriter::Job& job) {
            begun.release();
            if (!open) {
                pass.acquire();
            }
            {
                const QMutexLocker lock(&mutex);
                made.append(job.payload.scripts.isEmpty() ? QString() : job.payload.scripts.first().title);
            }
            if (failing) {
                throw LibraryStorageError(kFailure.toStdString());
            }
            LibraryWriter::writeLibraryFile(job);
        };
    }
    // Lets every write through from now on.
    void openForGood() {
        open = true;
        pass.release();
    }
    [[nodiscard]] QStringList written() {
        const QMutexLocker lock(&mutex);
        return made;
    }
};

} // namespace quillora::test
