/*
 * Checks that a toggle's focus ring stays at least one pixel away from its label. The toggle is
 * grabbed once without and once with keyboard focus: pixels that change between the images are the
 * ring, and pixels that stand out from a known window colour are the letters. The window must be
 * active before either grab, since focus is only reported in an active window.
 */
#include "theme/BrandResources.h"
#include "theme/QuilloraTypography.h"
#include "widgets/SwitchToggle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

using namespace quillora;

namespace {

// One channel over the limit is enough, and a difference equal to the limit does not count. Alpha
// is ignored.
bool differs(QRgb a, QRgb b, int by) {
    return std::abs(qRed(a) - qRed(b)) > by || std::abs(qGreen(a) - qGreen(b)) > by ||
           std::abs(qBlue(a) - qBlue(b)) > by;
}

} // namespace

class TestSwitchToggle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { BrandResources::registerFonts(); }

    // The focus ring keeps clear of the label: no pixel of the ring touches a pixel of the letters.
    void focusRingKeepsClearOfTheLabel_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qreal>("size");
        QTest::newRow("Mirror text, as in the workspace") << "Mirror text" << 11.5;
        QTest::newRow("larger text") << "Mirror text" << 18.0;
        QTest::newRow("a wide first letter") << "Wide" << 11.5;
    }
    void focusRingKeepsClearOfTheLabel() {
        QFETCH(QString, title);
        QFETCH(qreal, size);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette ground = window.palette();
        // A fixed ground makes ink measurable: with a limit of 40, a red of 105 stands out from
        // 0x40, which is 64, and 104 does not.
        ground.setColor(QPalette::Window, QColor(0x40, 0x40, 0x80));
        window.setPalette(ground);
        auto* layout = new QHBoxLayout(&window);
        auto* other = new SwitchToggle(QStringLiteral("Other"), &window);
        auto* toggle = new SwitchToggle(title, &window);
        toggle->setFont(QuilloraTypography::body(size));
        layout->addWidget(other);
        layout->addWidget(toggle);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A second toggle holds the focus first, so that the plain image surely has no ring.
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        const QImage plain = toggle->grab().toImage().convertToFormat(QImage::Format_RGB32);
        toggle->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggle->hasFocus());
        const QImage marked = toggle->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The images are compared at equal coordinates, so focus must not change the toggle's
        // size.
        QCOMPARE(marked.size(), plain.size());

        const QRgb groundColor = ground.color(QPalette::Window).rgb();
        // The label lies left of the switch's track.
        const int labelEnd = plain.width() - int(SwitchToggle::kTrackWidth + SwitchToggle::kRingMargin) - 2;
        int ringPixels = 0;
        int inkPixels = 0;
        QStringList touching;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (x < labelEnd && differs(plain.pixel(x, y), groundColor, 40)) {
                    ++inkPixels;
                }
                // Pixels that are nearly the same in both images are not part of the ring.
                if (!differs(plain.pixel(x, y), marked.pixel(x, y), 8)) {
                    continue;
                }
                ++ringPixels;
                // Looks at the pixel and its eight neighbours. A hit must be ink within the label
                // that focus left unchanged, so a ring pixel never counts as its own neighbour.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < labelEnd && ny < plain.height() &&
                            differs(plain.pixel(nx, ny), groundColor, 40) &&
                            !differs(plain.pixel(nx, ny), marked.pixel(nx, ny), 8)) {
                            touching.append(QStringLiteral("(%1,%2)").arg(nx).arg(ny));
                        }
                    }
                }
            }
        }
        // Both are there to compare.
        QVERIFY2(ringPixels > 50, qPrintable(QString::number(ringPixels)));
        QVERIFY2(inkPixels > 20, qPrintable(QString::number(inkPixels)));
        // One letter pixel can border several ring pixels and be listed more than once.
        touching.removeDuplicates();
        QVERIFY2(touching.isEmpty(), qPrintable(touching.mid(0, 10).join(u' ')));
    }
};

QTEST_MAIN(TestSwitchToggle)
#include "tst_switchtoggle.moc"
