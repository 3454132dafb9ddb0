#pragma once

#include <QString>
#include <QStringList>

namespace quillora {

// The font files and images shipped in the application's resources.
class BrandResources {
public:
    // The five font files, in registration order (file names without extension).
    static const QStringList& fontNames();
    // The resource path of one font file, for example ":/fonts/Geist-Medium.ttf".
    [[nodiscard]] static QString fontPath(const QString& name);

    // Makes the resources available, lets Qt cache glyphs up to reader sizes, and registers the five fonts
    // for this process. Runs once, before anything draws text; later calls do nothing. A missing file or a failed
    // registration is skipped and the face falls back to the platform's choice for an unknown family.
    static void registerFonts();
    // Whether the monospaced face was registered; captions fall back to the system's fixed font without it.
    [[nodiscard]] static bool monospacedRegistered();
    // Only makes the resources (images, symbols) available; registerFonts() does this too.
    static void ensureResources();
};

} // namespace quillora
