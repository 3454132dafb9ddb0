#pragma once

#include "FakeAccountService.h"
#include "library/ScriptLibrary.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <map>
#include <utility>

namespace quillora::test {

// What a library and the fake service hold, in forms sync tests compare.
namespace syncsides {

inline const QString kRecoveredSuffix = QStringLiteral(" (Recovered local edit)");

// Each live script's text and version, by id.
using ScriptsByID = std::map<QUuid, std::pair<QString, std::int64_t>>;
[[nodiscard]] ScriptsByID scripts(const ScriptLibrary& library);
[[nodiscard]] ScriptsByID scripts(const FakeAccountService& service, const QUuid& userID);

// The live scripts' texts, sorted.
[[nodiscard]] QStringList texts(const ScriptLibrary& library);
[[nodiscard]] QStringList texts(const FakeAccountService& service, const QUuid& userID);

// Whether the library holds exactly the service's live scripts, with their texts and versions.
[[nodiscard]] bool agree(const ScriptLibrary& library, const FakeAccountService& service, const QUuid& userID);

[[nodiscard]] int recoveredCopies(const ScriptLibrary& library);

} // namespace syncsides

} // namespace quillora::test
