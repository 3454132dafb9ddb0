#pragma once

#include <QFont>
#include <QString>

namespace quillora {

// The brand's text fonts, built from the faces BrandResources registers. Sizes are in points, which are
// logical pixels here.
class QuilloraTypography {
public:
    // The face a weight picks: semibold and heavier give "Geist-SemiBold", medium gives "Geist-Medium",
    // every lighter weight "Geist-Regular".
    [[nodiscard]] static QString faceName(QFont::Weight weight);
    // The body font in the face the weight picks. The weight only picks the face; callers wanting a heavier
    // look set a weight on the returned font.
    [[nodiscard]] static QFont body(qreal size, QFont::Weight weight = QFont::Normal);
    // The display face for headings, "BricolageGrotesque-96ptExtraBold".
    [[nodiscard]] static QFont display(qreal size);
    // The monospaced face, Geist Mono, for small captions and values; tracking is the extra space after each
    // character. Falls back to the system's fixed font when the face is not registered.
    [[nodiscard]] static QFont monospaced(qreal size, QFont::Weight weight = QFont::Medium, qreal tracking = 0);
    // Counts changes to the installed fonts: a font kept with its measurements measures differently once this
    // moves.
    [[nodiscard]] static int installedFontsGeneration();

    static constexpr auto kDisplayFaceName = "BricolageGrotesque-96ptExtraBold";
    static constexpr auto kBodyFamily = "Geist";
    static constexpr auto kDisplayFamily = "Bricolage Grotesque 96pt ExtraBold";
    static constexpr auto kMonospacedFamily = "Geist Mono";
};

// Sets a size given in points (logical pixels) on a font. Qt takes whole pixel sizes, so the size is
// rounded; a size below one pixel becomes one.
void setBrandPixelSize(QFont& font, qreal size);

} // namespace quillora
