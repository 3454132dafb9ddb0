#include "playback/ReaderPreferences.h"

#include "playback/PlaybackController.h"

#include "settings/SettingsStore.h"

#include <QVariant>

#include <optional>

namespace quillora {

namespace {

// A text settings file keeps every scalar as text, so a number written earlier comes back as a
// string: accept a genuine number or a text that is wholly one.
std::optional<double> readDouble(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Only the two texts a boolean is written as count; "yes", "1" or any other text does not.
std::optional<bool> readBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) {
            return true;
        }
        if (text == QLatin1String("false")) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace

ReaderPreferences::ReaderPreferences(SettingsStore& defaults)
    : m_defaults(&defaults) {}

void ReaderPreferences::restore(PlaybackController& playback) const {
    if (const auto opacity = readDouble(m_defaults->value(settingskeys::readerOpacity))) {
        playback.setOpacity(*opacity);
    }
    if (const auto mirrored = readBool(m_defaults->value(settingskeys::readerMirrored))) {
        playback.setMirrored(*mirrored);
    }
}

void ReaderPreferences::save(double opacity, bool mirrored) const {
    m_defaults->setValue(settingskeys::readerOpacity, opacity);
    m_defaults->setValue(settingskeys::readerMirrored, mirrored);
}

} // namespace quillora
