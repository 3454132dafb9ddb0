#pragma once

#include "UserError.h"

#include <QString>

#include <cstdint>

namespace quillora {

// Why a file could not be imported; what() is the sentence the workspace shows.
class ScriptImportError : public UserError {
public:
    enum class Kind { UnsupportedFormat, TooLarge, Unreadable };

    // extension: the lower-cased file extension, empty when the name has none.
    [[nodiscard]] static ScriptImportError unsupportedFormat(const QString& extension);
    [[nodiscard]] static ScriptImportError tooLarge(std::int64_t limitBytes);
    [[nodiscard]] static ScriptImportError unreadable();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& extension() const { return m_extension; }
    [[nodiscard]] std::int64_t limitBytes() const { return m_limitBytes; }
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }

    friend bool operator==(const ScriptImportError& lhs, const ScriptImportError& rhs) {
        return lhs.m_kind == rhs.m_kind && lhs.m_extension == rhs.m_extension && lhs.m_limitBytes == rhs.m_limitBytes;
    }

private:
    ScriptImportError(Kind kind, const QString& sentence, QString extension, std::int64_t limitBytes);

    Kind m_kind;
    QString m_extension;
    std::int64_t m_limitBytes;
};

} // namespace quillora
