/*
 * Builds the import errors, one factory for each kind, through the private constructor. Each pairs
 * a finished sentence with the value behind it; an unused extension stays empty and an unused
 * limit 0.
 */
#include "library/ScriptImportError.h"

namespace quillora {

ScriptImportError::ScriptImportError(Kind kind, const QString& sentence, QString extension, std::int64_t limitBytes)
    : UserError(sentence.toStdString())
    , m_kind(kind)
    , m_extension(std::move(extension))
    , m_limitBytes(limitBytes) {}

ScriptImportError ScriptImportError::unsupportedFormat(const QString& extension) {
    return {Kind::UnsupportedFormat,
            QStringLiteral("Unsupported file type \"%1\". Only .txt and .md files can be imported.").arg(extension),
            extension, 0};
}

ScriptImportError ScriptImportError::tooLarge(std::int64_t limitBytes) {
    // Whole kilobytes, rounded down: 1536 bytes reads as 1 KB, while limitBytes() keeps 1536.
    return {Kind::TooLarge, QStringLiteral("The file is larger than the %1 KB import limit.").arg(limitBytes / 1024),
            QString(), limitBytes};
}

ScriptImportError ScriptImportError::unreadable() {
    return {Kind::Unreadable, QStringLiteral("The file could not be read as UTF-8 text."), QString(), 0};
}

} // namespace quillora
