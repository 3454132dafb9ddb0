#include "theme/QuilloraTypography.h"

#include "theme/BrandResources.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QtMath>

#include <algorithm>

namespace quillora {

namespace {

// Each face file carries one weight of the one family; the weight is what picks the file.
QFont::Weight faceWeight(const QString& face) {
    if (face == QLatin1String("Geist-SemiBold")) {
        return QFont::DemiBold;
    }
    if (face == QLatin1String("Geist-Medium")) {
        return QFont::Medium;
    }
    return QFont::Normal;
}

} // namespace

void setBrandPixelSize(QFont& font, qreal size) {
    font.setPixelSize(std::max(1, qRound(size)));
}

QString QuilloraTypography::faceName(QFont::Weight weight) {
    if (weight >= QFont::DemiBold) {
        return QStringLiteral("Geist-SemiBold");
    }
    if (weight == QFont::Medium) {
        return QStringLiteral("Geist-Medium");
    }
    return QStringLiteral("Geist-Regular");
}

QFont QuilloraTypography::body(qreal size, QFont::Weight weight) {
    QFont font(QString::fromLatin1(kBodyFamily));
    font.setWeight(faceWeight(faceName(weight)));
    font.setStyleHint(QFont::SansSerif);
    setBrandPixelSize(font, size);
    return font;
}

QFont QuilloraTypography::display(qreal size) {
    QFont font(QString::fromLatin1(kDisplayFamily));
    font.setWeight(QFont::ExtraBold);
    font.setStyleHint(QFont::SansSerif);
    setBrandPixelSize(font, size);
    return font;
}

QFont QuilloraTypography::monospaced(qreal size, QFont::Weight weight, qreal tracking) {
    // The shipped face keeps captions the same size on every machine; the system's fixed font is only a
    // fallback for a build whose font could not be registered.
    QFont font = BrandResources::monospacedRegistered() ? QFont(QString::fromLatin1(kMonospacedFamily))
                                                        : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setBrandPixelSize(font, size);
    font.setWeight(weight);
    if (tracking != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

int QuilloraTypography::installedFontsGeneration() {
    static int generation = 0;
    static const QMetaObject::Connection counting =
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { ++generation; });
    return generation;
}

} // namespace quillora
