#pragma once

#include <QString>

#include <array>
#include <optional>

class QPalette;
class QVariant;

namespace quillora {

enum class BrandAppearance;
class SettingsStore;

// The user's appearance choice, stored by its raw text.
enum class AppearancePreference { system, light, dark };

namespace appearance {

// The choice's default raw text.
inline constexpr auto kDefaultRaw = "system";

inline constexpr std::array<AppearancePreference, 3> kAllCases{AppearancePreference::system,
                                                               AppearancePreference::light, AppearancePreference::dark};

[[nodiscard]] QString toRaw(AppearancePreference preference);
// None for any text other than the three raw texts (compared exactly).
[[nodiscard]] std::optional<AppearancePreference> fromRaw(const QString& raw);
// The raw text read as a preference; unknown texts read as system.
[[nodiscard]] AppearancePreference resolve(const QString& raw);
// The stored raw text (default "system"), unresolved.
[[nodiscard]] QString storedRaw(const SettingsStore& settings);

// The raw text with its first letter capitalised: "System", "Light", "Dark".
[[nodiscard]] QString menuLabel(AppearancePreference preference);
// The name of the symbol shown for the choice.
[[nodiscard]] QString menuSymbol(AppearancePreference preference);

// The application palette for one brand appearance.
[[nodiscard]] QPalette brandPalette(BrandAppearance appearance);
// A portal's color-scheme value read as an appearance: 1 prefers dark, 2 light; none for anything else.
[[nodiscard]] std::optional<BrandAppearance> colorSchemeFromPortal(const QVariant& value);

// Sets the application's palette for every window: light or dark, or for system the desktop's colour scheme
// as last known (the palette the application started with while the desktop states none).
void apply(AppearancePreference preference, std::optional<BrandAppearance> desktopScheme = std::nullopt);

} // namespace appearance

} // namespace quillora
