#include "theme/BrandResources.h"

#include <QFile>
#include <QFontDatabase>

// Resources compiled into a static library are only linked in when initialised by name.
static void initBrandResources() {
    Q_INIT_RESOURCE(brand);
}

namespace quillora {

const QStringList& BrandResources::fontNames() {
    static const QStringList names{QStringLiteral("Geist-Regular"), QStringLiteral("Geist-Medium"),
                                   QStringLiteral("Geist-SemiBold"), QStringLiteral("BricolageGrotesque"),
                                   QStringLiteral("GeistMono-Medium")};
    return names;
}

QString BrandResources::fontPath(const QString& name) {
    return QStringLiteral(":/fonts/%1.ttf").arg(name);
}

void BrandResources::ensureResources() {
    static const bool initialised = [] {
        initBrandResources();
        return true;
    }();
    Q_UNUSED(initialised);
}

namespace {
bool g_monospacedRegistered = false;
} // namespace

bool BrandResources::monospacedRegistered() {
    return g_monospacedRegistered;
}

void BrandResources::registerFonts() {
    static const bool registered = [] {
        // Qt's raster engine keeps no glyph cache above 64 pixels and draws bigger glyphs as paths, which
        // makes the reader's large text many times slower to draw. Qt reads this once, at the first text
        // it draws, so it is set here, before any view is drawn. 256 covers 72 points at a ratio of 3.
        if (!qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE")) {
            qputenv("QT_MAX_CACHED_GLYPH_SIZE", "256");
        }
        ensureResources();
        for (const QString& name : fontNames()) {
            const QString path = fontPath(name);
            if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0 &&
                name == QLatin1String("GeistMono-Medium")) {
                g_monospacedRegistered = true;
            }
        }
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace quillora
