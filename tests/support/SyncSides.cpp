/*
 * Brings a library and the fake account service into the same plain forms, so that a test can
 * compare the two sides directly. agree() compares whole maps keyed by id, while the text lists
 * leave out ids and versions.
 */
#include "SyncSides.h"

#include <algorithm>

namespace quillora::test::syncsides {

ScriptsByID scripts(const ScriptLibrary& library) {
    ScriptsByID result;
    for (const auto& script : library.scripts()) {
        result[script.id] = {script.content, script.version};
    }
    return result;
}

ScriptsByID scripts(const FakeAccountService& service, const QUuid& userID) {
    ScriptsByID result;
    for (const auto& record : service.liveScripts(userID)) {
        // The client's id for the record is the key, so that it meets the library's script id in
        // agree().
        result[record.clientID] = {record.content, record.version};
    }
    return result;
}

QStringList texts(const ScriptLibrary& library) {
    QStringList result;
    for (const auto& script : library.scripts()) {
        result.append(script.content);
    }
    // Sorting makes the list independent of the library's order; two scripts with equal text stay
    // two entries.
    result.sort();
    return result;
}

QStringList texts(const FakeAccountService& service, const QUuid& userID) {
    QStringList result;
    for (const auto& record : service.liveScripts(userID)) {
        result.append(record.content);
    }
    result.sort();
    return result;
}

bool agree(const ScriptLibrary& library, const FakeAccountService& service, const QUuid& userID) {
    return scripts(library) == scripts(service, userID);
}

int recoveredCopies(const ScriptLibrary& library) {
    const auto& all = library.scripts();
    return static_cast<int>(std::count_if(all.cbegin(), all.cend(), [](const ScriptDocument& script) {
        return script.title.endsWith(kRecoveredSuffix);
    }));
}

} // namespace quillora::test::syncsides
