/*
 * Checks ImageButton: every bundled icon name must map to a valid 24x24 SVG resource that renders
 * a shape, while unknown or path-like names must render nothing. It also checks the button's
 * properties (image name, tint, border, tag) and their change signals. On the rendering side,
 * tinting must recolour opaque pixels while keeping coverage, buttons with the same image must
 * share a cached rendering counted by renderCount, and the image must be drawn centred. The
 * accessible name follows the image and otherwise falls back to the text or the object name.
 */
#include "widgets/imagebutton.h"
#include "widgets/palette.h"

#include <QImage>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Every icon name the bundled resources must provide; the data table makes one row per name.
const QStringList kBundledImages = {
    QStringLiteral("play_icon"), QStringLiteral("pause_icon"), QStringLiteral("3-layers"),
    QStringLiteral("6-layers"), QStringLiteral("record-layers"), QStringLiteral("StopRec-layers"),
    QStringLiteral("heart"), QStringLiteral("moon"), QStringLiteral("map_pin"),
    QStringLiteral("location"), QStringLiteral("mic"), QStringLiteral("back"),
};

// Counts pixels with any alpha, used to tell a drawn shape from an empty or filled square.
int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

} // namespace

class TestImageButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bundledImagesAreValidSvg_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : kBundledImages)
            QTest::newRow(qPrintable(name)) << name;
    }

    void bundledImagesAreValidSvg()
    {
        QFETCH(QString, name);
        const QString path = ImageButton::resourcePath(name);
        // A name maps to :/icons/<name>.svg in the Qt resource system.
        QCOMPARE(path, QStringLiteral(":/icons/%1.svg").arg(name));
        QSvgRenderer renderer(path);
        QVERIFY2(renderer.isValid(), qPrintable(path));
        // Every icon is drawn on a 24x24 view box.
        QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
        const QPixmap pm = ImageButton::renderImage(name, QSize(48, 48), QColor());
        QVERIFY(!pm.isNull());
        const int drawn = opaquePixels(pm.toImage());
        // Something is drawn, and it is a shape, not a filled square.
        QVERIFY2(drawn > 48 * 48 / 20, qPrintable(QString::number(drawn)));
        QVERIFY2(drawn < 48 * 48 * 9 / 10, qPrintable(QString::number(drawn)));
    }

    void unknownOrPathLikeNamesRenderNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QStringLiteral("no_such_image");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent dir") << QStringLiteral("../icons/play_icon");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
    }

    void unknownOrPathLikeNamesRenderNothing()
    {
        QFETCH(QString, name);
        // The static renderer and a button with the name must both cope: a null pixmap, painting
        // without an image, and the name kept exactly as given.
        QVERIFY(ImageButton::renderImage(name, QSize(24, 24), QColor()).isNull());
        ImageButton button(name);
        button.resize(40, 40);
        QVERIFY(!button.grab().isNull()); // paints without an image, no crash
        QCOMPARE(button.imageName(), name);
    }

    void imageNameRoundTripsThroughProperty()
    {
        ImageButton button;
        QSignalSpy changed(&button, &ImageButton::imageNameChanged);
        QVERIFY(button.setProperty("imageName", QStringLiteral("3-layers")));
        QCOMPARE(button.property("imageName").toString(), QStringLiteral("3-layers"));
        button.setImageName(QStringLiteral("6-layers"));
        QCOMPARE(button.property("imageName").toString(), QStringLiteral("6-layers"));
        // Setting the same name again emits nothing, so there are two changes: the property write
        // and the first setImageName.
        button.setImageName(QStringLiteral("6-layers"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().toString(), QStringLiteral("6-layers"));
    }

    void tintIsReadableBackAndRecoloursTheImage()
    {
        ImageButton button(QStringLiteral("heart"));
        // No tint by default: the colour is invalid.
        QVERIFY(!button.tintColor().isValid());
        QSignalSpy changed(&button, &ImageButton::tintColorChanged);
        button.setTintColor(Palette::highlightOrange);
        QCOMPARE(button.property("tintColor").value<QColor>(), Palette::highlightOrange);
        QVERIFY(button.tintColor() != Palette::standardGray);
        button.setTintColor(Palette::standardGray);
        QCOMPARE(button.tintColor(), Palette::standardGray);
        // One change per distinct colour.
        QCOMPARE(changed.count(), 2);

        // Same coverage as the plain image, every visible pixel in the tint.
        const QImage plain = ImageButton::renderImage(QStringLiteral("heart"), QSize(32, 32), QColor())
                                 .toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage tinted = ImageButton::renderImage(QStringLiteral("heart"), QSize(32, 32), Palette::highlightOrange)
                                  .toImage().convertToFormat(QImage::Format_ARGB32);
        // Only fully opaque pixels are checked for the exact tint; partly transparent edge pixels
        // are only checked for matching alpha. At least 50 must qualify at 32x32.
        int checked = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb a = plain.pixel(x, y);
                const QRgb b = tinted.pixel(x, y);
                QCOMPARE(qAlpha(b), qAlpha(a));
                if (qAlpha(b) == 255) {
                    QCOMPARE(QColor(b), Palette::highlightOrange);
                    ++checked;
                }
            }
        }
        QVERIFY(checked > 50);
    }

    void borderPropertiesAndInvalidColourIgnored()
    {
        ImageButton button;
        QVERIFY(button.setProperty("borderWidth", 2.0));
        QVERIFY(button.setProperty("cornerRadius", 6.0));
        QVERIFY(button.setProperty("borderColor", QColor(Palette::highlightOrange)));
        QCOMPARE(button.property("borderWidth").toReal(), 2.0);
        QCOMPARE(button.property("cornerRadius").toReal(), 6.0);

        // An invalid colour is ignored both through the setter and through the property, keeping
        // the last valid one.
        button.setBorderColor(QColor());
        QCOMPARE(button.borderColor(), Palette::highlightOrange);
        button.setProperty("borderColor", QVariant::fromValue(QColor()));
        QCOMPARE(button.borderColor(), Palette::highlightOrange);

        // The border is painted along the edge.
        button.setCornerRadius(0);
        // With no corner radius, the edge pixels at (0,15) and (20,0) lie on the border.
        button.resize(40, 30);
        const QImage image = button.grab().toImage();
        QCOMPARE(QColor(image.pixel(0, 15)), Palette::highlightOrange);
        QCOMPARE(QColor(image.pixel(20, 0)), Palette::highlightOrange);
    }

    void tagAndAccessibleName()
    {
        ImageButton button(QStringLiteral("play_icon"));
        button.setTag(7);
        QCOMPARE(button.property("tag").toInt(), 7);
        button.setObjectName(QStringLiteral("playButton"));
        // Announced by what a press does now, and it follows the image.
        QCOMPARE(button.accessibleName(), QStringLiteral("Play"));
        button.setImageName(QStringLiteral("pause_icon"));
        QCOMPARE(button.accessibleName(), QStringLiteral("Pause"));
        // An image without a spoken name falls back to the outlet name.
        button.setImageName(QStringLiteral("map_pin"));
        QCOMPARE(button.accessibleName(), QStringLiteral("playButton"));
        ImageButton withText;
        withText.setText(QStringLiteral("Apply"));
        withText.setObjectName(QStringLiteral("applyButton"));
        // Text on the button takes precedence over the object name.
        QCOMPARE(withText.accessibleName(), QStringLiteral("Apply"));
    }

    void rowsShareRenderedImages()
    {
        // Starts from an empty pixmap cache, so 30 buttons with the same image, tint and size must
        // cause exactly one rendering.
        QPixmapCache::clear();
        const quint64 before = ImageButton::renderCount();
        std::vector<std::unique_ptr<ImageButton>> rows;
        for (int i = 0; i < 30; ++i) {
            auto b = std::make_unique<ImageButton>(QStringLiteral("play_icon"));
            b->setTag(i);
            b->setTintColor(Palette::highlightOrange);
            b->resize(36, 36);
            (void)b->grab();
            rows.push_back(std::move(b));
        }
        QCOMPARE(ImageButton::renderCount() - before, quint64(1));
        // Another tint is another rendering, once.
        rows.front()->setTintColor(Palette::standardGray);
        (void)rows.front()->grab();
        (void)rows.back()->grab();
        // The retinted first button renders once more, while the last one reuses the cached image,
        // giving two in total.
        QCOMPARE(ImageButton::renderCount() - before, quint64(2));
    }

    void imageIsDrawnCentred()
    {
        ImageButton button(QStringLiteral("3-layers"));
        button.setTintColor(Palette::highlightOrange);
        button.resize(60, 60);
        const QImage image = button.grab().toImage();
        // The play triangle sits at the centre; the corners stay empty.
        QCOMPARE(QColor(image.pixel(30, 30)), Palette::highlightOrange);
        QVERIFY(QColor(image.pixel(1, 1)) != Palette::highlightOrange);
    }
};

QTEST_MAIN(TestImageButton)
#include "tst_imagebutton.moc"
