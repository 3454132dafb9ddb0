#pragma once

#include <QString>

class QSettings;

namespace quillora {

class PlaybackController;

// The reader's opacity and mirroring, kept in the settings store given at creation.
class ReaderPreferences {
public:
    // Stored names: users' settings files already hold them, so the old prefix stays.
    static inline const QString opacityKey = QStringLiteral("quillora.mac.reader.opacity");
    static inline const QString mirroredKey = QStringLiteral("quillora.mac.reader.mirrored");

    // The store must outlive this value.
    explicit ReaderPreferences(QSettings& defaults);

    [[nodiscard]] QSettings& defaults() const { return *m_defaults; }

    // Assigns each stored value that reads as the right type; a missing or unreadable one leaves the
    // controller's property as it is (the controller clamps the opacity).
    void restore(PlaybackController& playback) const;
    void save(double opacity, bool mirrored) const;

private:
    QSettings* m_defaults;
};

} // namespace quillora
