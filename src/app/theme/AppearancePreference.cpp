/*
 * Turns the stored appearance text into a preference, and a preference into its menu label, its
 * symbol and the application's palette. Text comes in through storedRaw and resolve, which reads
 * unknown text as system; apply then installs a brand palette or, for system without a desktop
 * scheme, the palette saved at its first call. That saved palette is the only state kept here, so
 * the QApplication must exist and nothing else should have replaced its palette before apply first
 * runs.
 */
#include "theme/AppearancePreference.h"

#include "settings/SettingsStore.h"
#include "theme/BrandColor.h"

#include <QApplication>
#include <QDBusVariant>
#include <QPalette>

namespace quillora::appearance {

namespace {

QVariant unwrapped(QVariant value) {
    // D-Bus variants can be nested, so wrappers are removed until a plain value is left: a 1
    // inside two wrappers comes out as 1, and a value without a wrapper is returned unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

const QPalette& startupPalette() {
    // Taken before the first change so that "system" can go back to it.
    static const QPalette palette = QApplication::palette();
    return palette;
}

} // namespace

QString toRaw(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::light:
        return QStringLiteral("light");
    case AppearancePreference::dark:
        return QStringLiteral("dark");
    case AppearancePreference::system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<AppearancePreference> fromRaw(const QString& raw) {
    // Searching through toRaw keeps the spelling of the texts in one place. The comparison is
    // case-sensitive, so "Dark" gives none, and resolve then reads it as system.
    for (const auto preference : kAllCases) {
        if (toRaw(preference) == raw) {
            return preference;
        }
    }
    return std::nullopt;
}

AppearancePreference resolve(const QString& raw) {
    return fromRaw(raw).value_or(AppearancePreference::system);
}

QString storedRaw(const SettingsStore& settings) {
    return settings.value(settingskeys::appearance, QLatin1String(kDefaultRaw)).toString();
}

QString menuLabel(AppearancePreference preference) {
    QString raw = toRaw(preference);
    // Indexing the first letter needs a non-empty text, which toRaw returns for each case.
    raw[0] = raw[0].toUpper();
    return raw;
}

QString menuSymbol(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::light:
        return QStringLiteral("sun.max");
    case AppearancePreference::dark:
        return QStringLiteral("moon");
    case AppearancePreference::system:
        break;
    }
    return QStringLiteral("circle.lefthalf.filled");
}

QPalette brandPalette(BrandAppearance appearance) {
    const auto c = [appearance](const BrandColor& color) {
        return color.resolve(appearance);
    };
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled text is the paper colour at 0.4 of its alpha, so it fades while the grounds
        // stay the same in the three groups.
        const QColor text = disabled ? c(BrandColor::faint()) : c(BrandColor::paper());
        palette.setColor(group, QPalette::Window, c(BrandColor::ink()));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, c(BrandColor::inkRaised()));
        palette.setColor(group, QPalette::AlternateBase, c(BrandColor::ink()));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, c(BrandColor::faint()));
        palette.setColor(group, QPalette::Button, c(BrandColor::inkRaised()));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, c(BrandColor::coral()));
        palette.setColor(group, QPalette::ToolTipBase, c(BrandColor::inkRaised()));
        palette.setColor(group, QPalette::ToolTipText, c(BrandColor::paper()));
        palette.setColor(group, QPalette::Highlight, c(BrandColor::violet()));
        palette.setColor(group, QPalette::HighlightedText, c(BrandColor::onAccent()));
        palette.setColor(group, QPalette::Link, c(BrandColor::periwinkle()));
        palette.setColor(group, QPalette::LinkVisited, c(BrandColor::periwinkle()));
        palette.setColor(group, QPalette::Light, c(BrandColor::inkRaised()));
        palette.setColor(group, QPalette::Midlight, c(BrandColor::inkRaised()));
        palette.setColor(group, QPalette::Mid, c(BrandColor::softBorder()));
        palette.setColor(group, QPalette::Dark, c(BrandColor::ink()));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    return palette;
}

std::optional<BrandAppearance> colorSchemeFromPortal(const QVariant& value) {
    // 1 prefers dark, 2 prefers light, 0 states no preference.
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    // A value that does not convert to a number gives none, just as 0 or an unknown number such as
    // 3 does, and apply then falls back to the startup palette.
    if (!ok) {
        return std::nullopt;
    }
    if (scheme == 1) {
        return BrandAppearance::dark;
    }
    if (scheme == 2) {
        return BrandAppearance::light;
    }
    return std::nullopt;
}

void apply(AppearancePreference preference, std::optional<BrandAppearance> desktopScheme) {
    // This has to run before any setPalette call below, even for light and dark. If it were read
    // only in the system case, choosing dark first and system later would save the dark palette as
    // the original.
    const QPalette& original = startupPalette();
    switch (preference) {
    case AppearancePreference::light:
        QApplication::setPalette(brandPalette(BrandAppearance::light));
        return;
    case AppearancePreference::dark:
        QApplication::setPalette(brandPalette(BrandAppearance::dark));
        return;
    case AppearancePreference::system:
        break;
    }
    // With a desktop scheme of dark, system gives the same palette as choosing dark.
    QApplication::setPalette(desktopScheme ? brandPalette(*desktopScheme) : original);
}

} // namespace quillora::appearance
