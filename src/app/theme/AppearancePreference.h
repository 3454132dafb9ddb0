#pragma once

#include <QString>

#include <array>
#include <optional>

class QDBusConnection;
class QPalette;
class QSettings;
class QVariant;

namespace quillora {

enum class BrandAppearance;

// The user's appearance choice, stored by its raw text.
enum class AppearancePreference { system, light, dark };

namespace appearance {

// Where the choice is kept in the settings, and its default raw text.
inline constexpr auto kSettingsKey = "quillora.mac.appearance";
inline constexpr auto kDefaultRaw = "system";

inline constexpr std::array<AppearancePreference, 3> kAllCases{AppearancePreference::system,
                                                               AppearancePreference::light, AppearancePreference::dark};

[[nodiscard]] QString toRaw(AppearancePreference preference);
// None for any text other than the three raw texts (compared exactly).
[[nodiscard]] std::optional<AppearancePreference> fromRaw(const QString& raw);
// The raw text read as a preference; unknown texts read as system.
[[nodiscard]] AppearancePreference resolve(const QString& raw);
// The stored raw text (default "system"), unresolved.
[[nodiscard]] QString storedRaw(const QSettings& settings);

// The raw text with its first letter capitalised: "System", "Light", "Dark".
[[nodiscard]] QString menuLabel(AppearancePreference preference);
// The name of the symbol shown for the choice.
[[nodiscard]] QString menuSymbol(AppearancePreference preference);

// The application palette for one brand appearance.
[[nodiscard]] QPalette brandPalette(BrandAppearance appearance);
// The desktop's colour scheme from the freedesktop settings portal on the session bus (or the given one); none
// when no portal answers or it has no preference.
[[nodiscard]] std::optional<BrandAppearance> desktopColorScheme();
[[nodiscard]] std::optional<BrandAppearance> desktopColorScheme(const QDBusConnection& bus);
// A portal's color-scheme value read as an appearance: 1 prefers dark, 2 light; none for anything else.
[[nodiscard]] std::optional<BrandAppearance> colorSchemeFromPortal(const QVariant& value);

// Sets the application's palette for every window: light or dark, or for system the desktop's colour
// scheme (the palette the application started with when the desktop states none).
void apply(AppearancePreference preference);

} // namespace appearance

} // namespace quillora
