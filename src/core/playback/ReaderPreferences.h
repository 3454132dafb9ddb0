#pragma once

namespace quillora {

class PlaybackController;
class SettingsStore;

// The reader's opacity and mirroring, kept in the settings store given at creation.
class ReaderPreferences {
public:
    // The store must outlive this value.
    explicit ReaderPreferences(SettingsStore& defaults);

    [[nodiscard]] SettingsStore& defaults() const { return *m_defaults; }

    // Assigns each stored value that reads as the right type; a missing or unreadable one leaves the
    // controller's property as it is (the controller clamps the opacity).
    void restore(PlaybackController& playback) const;
    void save(double opacity, bool mirrored) const;

private:
    SettingsStore* m_defaults;
};

} // namespace quillora
