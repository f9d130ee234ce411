#include "widgets/siriwaveline.h"
#include "widgets/siriwaveview.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// A repeatable random source: walks a fixed list of values in [0, 1).
struct ScriptedRandom
{
    QList<double> values;
    qsizetype next = 0;
    double operator()()
    {
        const double v = values[next % values.size()];
        ++next;
        return v;
    }
};

struct TestClock
{
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'600'000'000'000);
    SiriWaveLine::Clock clock() const
    {
        return [n = now] { return *n; };
    }
    void advance(qint64 ms) { *now += ms; }
};

// Every curve gets the same parameters: the source is drawn once for the
// number of curves and then six times per curve in this order.
SiriWaveLine::RandomSource scripted(QList<double> values);

SiriWaveLine::RandomSource curves(double verse, double timeout, double offset, double speed,
                                  double finalAmplitude, double width)
{
    return scripted({verse, timeout, offset, speed, finalAmplitude, width});
}

SiriWaveLine::RandomSource scripted(QList<double> values)
{
    auto state = std::make_shared<ScriptedRandom>(ScriptedRandom{std::move(values)});
    return [state] { return (*state)(); };
}

// Pixels that are not the background, outside row band [top, bottom].
int litPixelsOutside(const QImage &image, int top, int bottom)
{
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (y >= top && y <= bottom)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                ++lit;
        }
    }
    return lit;
}

QImage render(SiriWaveView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    view.draw(painter);
    painter.end();
    return image;
}

} // namespace

class TestSiriWave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spawnDrawsEveryParameterFromItsRange_data();
    void spawnDrawsEveryParameterFromItsRange();
    void firstDrawIsFlatOnTheCentreLine();
    void bellTapersTowardsTheEnds();
    void curvesGrowThenShrinkThenRespawn();
    void phaseAdvancesBySpeedModuloTwoPi();
    void pausedRedrawsResumeShrinkingWhereTheyWere();
    void spentFlatLineSpawnsAgain_data();
    void spentFlatLineSpawnsAgain();
    void shapesAreMirroredAndSpanTheWidth();
    void viewBuildsThreeLinesForItsSize();
    void opaqueViewPaintsItsOwnBackground();
    void updateLevelHonoursIdleAmplitude();
    void zeroWidthDrawsOnlyTheSupportLine();
    void grownWavesPaintAboveAndBelowTheCentre();
    void drawsAtSeventyPercentWithLighten();
    void matchesAPainterDrawingOfTheSameShapes_data();
    void matchesAPainterDrawingOfTheSameShapes();
};

void TestSiriWave::spawnDrawsEveryParameterFromItsRange_data()
{
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("finalAmplitude");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("verse");
    QTest::newRow("lowest") << 0.0 << 500.0 << -3.0 << 0.5 << 0.3 << 1.0 << -1.0;
    QTest::newRow("middle") << 0.5 << 1250.0 << 0.0 << 0.75 << 0.65 << 2.0 << 0.0;
    QTest::newRow("top") << 0.75 << 1625.0 << 1.5 << 0.875 << 0.825 << 2.5 << 0.5;
}

void TestSiriWave::spawnDrawsEveryParameterFromItsRange()
{
    QFETCH(double, u);
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, scripted({u}), clock.clock());
    QCOMPARE(line.noOfCurves.value_or(-1), 5);
    QCOMPARE(line.spawnAt, *clock.now);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(line.phases[c], 0.0);
        QCOMPARE(line.amplitudes[c], 0.0);
        QTEST(line.despawnTimeouts[c], "timeout");
        QTEST(line.offsets[c], "offset");
        QTEST(line.speeds[c], "speed");
        QTEST(line.finalAmplitudes[c], "finalAmplitude");
        QTEST(line.widths[c], "width");
        QTEST(line.verses[c], "verse");
    }
}

void TestSiriWave::firstDrawIsFlatOnTheCentreLine()
{
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, scripted({0.3, 0.9, 0.1, 0.6}),
                      clock.clock());
    for (double a : std::as_const(line.amplitudes))
        QCOMPARE(a, 0.0);
    for (double i = -25; i <= 25; i += 0.4)
        QCOMPARE(line.relativeHeight(i), 0.0);
    // The first draw grows each curve by one fade step only, so the shapes
    // stay within 0.8 * height * 0.02 of the centre line.
    QVERIFY(line.advance(1, 0.4) <= 0.8 * 200 * 0.02);

    SiriWaveView view(QSize(390, 200), nullptr, scripted({0.3, 0.9, 0.1, 0.6}), clock.clock());
    const QImage image = render(view);
    QCOMPARE(litPixelsOutside(image, 96, 103), 0);
    // The support line is there.
    QVERIFY(image.pixel(195, 99) != qRgb(0, 0, 0));
}

void TestSiriWave::bellTapersTowardsTheEnds()
{
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, curves(0.9, 0.9, 0.5, 0.5, 0.9, 0.5),
                      clock.clock());
    QCOMPARE(line.att(2 * 0.0 / 25), 1.0);
    QCOMPARE(line.att(2 * 25.0 / 25), 0.0625);
    QCOMPARE(line.att(2 * -25.0 / 25), 0.0625);

    // The outer bell is what scales the first sample (i = -25) of the shape.
    for (int k = 0; k < 20; ++k)
        line.advance(1, 0.4);
    const double r = line.relativeHeight(-25);
    QVERIFY(r > 0);
    const double expected = 0.8 * 200 * 1 * r * 0.0625;
    QVERIFY(qAbs(100 - line.upperShape().first().y() - expected) < 1e-12);
}

void TestSiriWave::curvesGrowThenShrinkThenRespawn()
{
    TestClock clock;
    // Every curve lives 1250 ms and grows to 0.65.
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, curves(0.9, 0.5, 0.5, 0.5, 0.5, 0.5),
                      clock.clock());
    const qint64 spawned = line.spawnAt;

    for (int k = 1; k <= 40; ++k) {
        clock.advance(10);
        line.advance(1, 0.4);
        QCOMPARE(line.amplitudes[0], std::min(0.02 * k, 0.65));
    }
    QCOMPARE(line.spawnAt, spawned);

    // Past the lifetime: down by 0.02 per draw until the wave is gone, then a
    // fresh spawn at the current time with all amplitudes back at zero.
    clock.advance(1250);
    const double peak = line.amplitudes[0];
    int draws = 0;
    while (line.spawnAt == spawned && draws < 100) {
        line.advance(1, 0.4);
        ++draws;
        if (line.spawnAt == spawned)
            QCOMPARE(line.amplitudes[0], std::max(peak - 0.02 * draws, 0.0));
    }
    QVERIFY2(draws < 100, "the line never respawned");
    QVERIFY(draws > 25); // it had to shrink below 2 px first
    QCOMPARE(line.spawnAt, *clock.now);
    for (double a : std::as_const(line.amplitudes))
        QCOMPARE(a, 0.0);
}

void TestSiriWave::phaseAdvancesBySpeedModuloTwoPi()
{
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, curves(0.9, 0.9, 0.5, 0.5, 0.5, 0.5),
                      clock.clock());
    double expected = 0;
    for (int k = 0; k < 50; ++k) {
        line.advance(1, 0.4);
        expected = std::fmod(expected + 0.75 * 0.4, 6.283185307179586);
        QCOMPARE(line.phases[3], expected);
        QVERIFY(line.phases[3] < 6.283185307179586);
    }
}

void TestSiriWave::pausedRedrawsResumeShrinkingWhereTheyWere()
{
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, curves(0.9, 0.5, 0.5, 0.5, 0.5, 0.5),
                      clock.clock());
    for (int k = 0; k < 10; ++k)
        line.advance(1, 0.4);
    const double before = line.amplitudes[2];
    clock.advance(60'000); // hidden for a minute
    line.advance(1, 0.4);
    QCOMPARE(line.amplitudes[2], before - 0.02);
}

void TestSiriWave::spentFlatLineSpawnsAgain_data()
{
    QTest::addColumn<bool>("drawnWithoutLevel");
    // The player screen opened and play pressed a few seconds later: the
    // view either drew with no level meanwhile or was not drawn at all.
    QTest::newRow("drawn flat while nothing played") << true;
    QTest::newRow("not drawn until play") << false;
}

void TestSiriWave::spentFlatLineSpawnsAgain()
{
    QFETCH(bool, drawnWithoutLevel);
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, curves(0.9, 0.5, 0.5, 0.5, 0.5, 0.5),
                      clock.clock());
    const qint64 spawned = line.spawnAt;
    if (drawnWithoutLevel) {
        for (int k = 0; k < 300; ++k) {
            clock.advance(10);
            QCOMPARE(line.advance(0, 0.4), 0.0);
        }
    } else {
        clock.advance(3000);
    }

    // Play starts: the wave must come back, not stay flat for the visit.
    double maxY = 0;
    for (int k = 0; k < 20; ++k) {
        clock.advance(90);
        maxY = std::max(maxY, line.advance(1, 0.4));
    }
    QVERIFY(line.spawnAt > spawned);
    QVERIFY2(maxY > line.DEAD_PX, qPrintable(QString::number(maxY)));
}

void TestSiriWave::shapesAreMirroredAndSpanTheWidth()
{
    TestClock clock;
    SiriWaveLine line(Qt::red, 1, 0.4, 0.4, 390, 200, scripted({0.2, 0.7, 0.4}), clock.clock());
    for (int k = 0; k < 30; ++k)
        line.advance(1, 0.4);
    const QList<QPointF> &upper = line.upperShape();
    QVERIFY(upper.size() >= 125 && upper.size() <= 127);
    QCOMPARE(upper.first().x(), 0.0);
    QVERIFY(upper.last().x() > 389 && upper.last().x() < 391);
    double tallest = 0;
    for (const QPointF &p : upper) {
        QVERIFY(p.y() <= 100);
        tallest = std::max(tallest, 100 - p.y());
    }
    QCOMPARE(line.prevMaxY, tallest);
    QVERIFY(tallest > 2);
}

void TestSiriWave::viewBuildsThreeLinesForItsSize()
{
    SiriWaveView view(QSize(390, 200));
    QCOMPARE(view.pixelDepth, 0.4);
    QCOMPARE(view.amplitude, 1.0);
    QCOMPARE(view.idleAmplitude, 0.01);
    QCOMPARE(view.speed, 0.4);
    const QList<QColor> colors{QColor(246, 103, 103), QColor(249, 213, 187), QColor(211, 86, 86)};
    QCOMPARE(view.colors, colors);
    QCOMPARE(view.lines.size(), size_t(3));
    for (size_t k = 0; k < 3; ++k) {
        QCOMPARE(view.lines[k]->width, 390.0);
        QCOMPARE(view.lines[k]->heightMax, 200.0);
    }

    // Laid out in a larger panel, the waves are made anew for it and sit on
    // its middle, not in the corner the first size drew them in.
    view.show();
    view.resize(800, 600);
    QCOMPARE(view.lines.size(), size_t(3));
    for (size_t k = 0; k < 3; ++k) {
        QCOMPARE(view.lines[k]->color, colors[qsizetype(k)]);
        QCOMPARE(view.lines[k]->width, 800.0);
        QCOMPARE(view.lines[k]->heightMax, 600.0);
    }
    const QImage image = render(view);
    QVERIFY(image.pixel(400, 299) != qRgb(0, 0, 0) || image.pixel(400, 300) != qRgb(0, 0, 0));
    QCOMPARE(litPixelsOutside(image, 100, 500), 0);
}

void TestSiriWave::opaqueViewPaintsItsOwnBackground()
{
    // On the player screen the view paints its panel's colour itself, so
    // nothing behind it is repainted each frame; the waves look the same.
    TestClock clock;
    SiriWaveView clear(QSize(390, 200), nullptr, scripted({0.5, 0.1, 0.9}), clock.clock());
    SiriWaveView opaque(QSize(390, 200), nullptr, scripted({0.5, 0.1, 0.9}), clock.clock());
    const QColor panel(40, 40, 40);
    opaque.setOpaqueBackground(panel);
    QVERIFY(opaque.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(!clear.testAttribute(Qt::WA_OpaquePaintEvent));
    for (int k = 0; k < 20; ++k) {
        QImage expected(390, 200, QImage::Format_ARGB32_Premultiplied);
        expected.fill(panel);
        QPainter onPanel(&expected);
        clear.draw(onPanel);
        onPanel.end();
        QImage got(390, 200, QImage::Format_ARGB32_Premultiplied);
        got.fill(Qt::magenta);
        QPainter own(&got);
        opaque.draw(own);
        own.end();
        QCOMPARE(got, expected);
    }
}

void TestSiriWave::updateLevelHonoursIdleAmplitude()
{
    SiriWaveView view(QSize(100, 50));
    view.updateLevel(0.001);
    QCOMPARE(view.amplitude, 0.01);
    view.updateLevel(5.0);
    QCOMPARE(view.amplitude, 5.0);
}

void TestSiriWave::zeroWidthDrawsOnlyTheSupportLine()
{
    TestClock clock;
    SiriWaveView view(QSize(0, 200), nullptr, scripted({0.5}), clock.clock());
    for (int k = 0; k < 30; ++k) {
        for (const auto &line : view.lines)
            line->advance(5, 0.4);
    }
    // Same waves drawn into a wider image: their points all sit at x = 0.
    view.resize(390, 200);
    QImage image(390, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    view.draw(painter);
    painter.end();
    QCOMPARE(litPixelsOutside(image, 99, 100), 0);
    QVERIFY(image.pixel(195, 99) != qRgb(0, 0, 0) || image.pixel(195, 100) != qRgb(0, 0, 0));
}

void TestSiriWave::grownWavesPaintAboveAndBelowTheCentre()
{
    TestClock clock;
    SiriWaveView view(QSize(390, 200), nullptr, scripted({0.5, 0.1, 0.9}), clock.clock());
    view.amplitude = 5;
    QImage image;
    for (int k = 0; k < 30; ++k)
        image = render(view);
    const auto lit = [&](int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != qRgb(0, 0, 0);
        return n;
    };
    QVERIFY(lit(80) > 0);
    QVERIFY(lit(120) > 0);
    QCOMPARE(lit(80), lit(119)); // mirror image about the centre
}

void TestSiriWave::drawsAtSeventyPercentWithLighten()
{
    TestClock clock;
    SiriWaveView view(QSize(390, 200), nullptr, scripted({0.5, 0.1, 0.9}), clock.clock());
    view.amplitude = 5;
    view.lines.resize(1); // one wave alone: no overlaps to lighten each other
    for (int k = 0; k < 30; ++k)
        render(view);

    QImage onBlack = render(view);
    int brightest = 0;
    for (int y = 0; y < 95; ++y) {
        for (int x = 0; x < onBlack.width(); ++x)
            brightest = std::max(brightest, qRed(onBlack.pixel(x, y)));
    }
    QVERIFY(brightest > 100);
    QVERIFY2(brightest <= int(246 * 0.7) + 1, qPrintable(QString::number(brightest)));

    // Where waves overlap, each channel is at least as light as the lighter
    // wave's own: lighten keeps the maximum (plus what shows through).
    // Same curves for every wave; only the colours differ.
    SiriWaveView both(QSize(390, 200), nullptr, curves(0.9, 0.5, 0.5, 0.5, 0.5, 0.5), clock.clock());
    SiriWaveView second(QSize(390, 200), nullptr, curves(0.9, 0.5, 0.5, 0.5, 0.5, 0.5),
                        clock.clock());
    for (SiriWaveView *v : {&both, &second})
        v->amplitude = 5;
    second.lines.erase(second.lines.begin()); // the second wave alone
    QImage withBoth;
    QImage alone;
    for (int k = 0; k < 30; ++k) {
        withBoth = render(both);
        alone = render(second);
    }
    int overlapping = 0;
    for (int y = 0; y < 200; y += 2) {
        for (int x = 0; x < 390; x += 2) {
            const QRgb a = alone.pixel(x, y);
            const QRgb b = withBoth.pixel(x, y);
            QVERIFY(qRed(b) + 1 >= qRed(a) && qGreen(b) + 1 >= qGreen(a) && qBlue(b) + 1 >= qBlue(a));
            overlapping += a != qRgb(0, 0, 0) && b != a;
        }
    }
    QVERIFY(overlapping > 0);
}

void TestSiriWave::matchesAPainterDrawingOfTheSameShapes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("amplitude");
    QTest::newRow("even height, grown") << QSize(390, 200) << 5.0;
    QTest::newRow("odd height, grown") << QSize(390, 201) << 5.0;
    QTest::newRow("odd height, low") << QSize(390, 201) << 0.4;
    QTest::newRow("small odd") << QSize(120, 31) << 1.0;
}

void TestSiriWave::matchesAPainterDrawingOfTheSameShapes()
{
    // The view fills the waves its own way (one half composed, the other a
    // mirror copy). QPainter drawing the same shapes with the lighten rule
    // at 70 % must give the same picture but for anti-aliasing at the edges.
    QFETCH(QSize, size);
    QFETCH(double, amplitude);
    TestClock clock;
    SiriWaveView view(size, nullptr, scripted({0.5, 0.1, 0.9, 0.3, 0.7}), clock.clock());
    view.amplitude = amplitude;
    for (int frame = 0; frame < 40; ++frame) {
        clock.advance(25);
        const QImage got = render(view);

        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Lighten);
        painter.setOpacity(0.7);
        painter.setPen(Qt::NoPen);
        for (const auto &line : view.lines) {
            painter.setBrush(line->color);
            for (const QList<QPointF> *shape : {&line->upperShape(), &line->lowerShape()}) {
                qsizetype start = 0;
                for (qsizetype k = 0; k < shape->size(); ++k) {
                    if ((*shape)[k].x() == 0)
                        start = k;
                }
                painter.drawPolygon(shape->constData() + start, int(shape->size() - start), Qt::WindingFill);
            }
        }
        painter.end();
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        painter.begin(&expected);
        painter.drawImage(0, 0, layer);
        painter.end();

        // The rows the support line crosses (left out of the reference) may
        // only be lighter there.
        const double centre = size.height() * 0.5;
        for (int y = 0; y < size.height(); ++y) {
            const bool support = std::abs(y + 0.5 - centre) < 1;
            int off = 0;
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const auto differs = [&](int ours, int theirs) {
                    return support ? ours < theirs - 48 : std::abs(ours - theirs) > 48;
                };
                off += differs(qRed(a), qRed(b)) || differs(qGreen(a), qGreen(b)) || differs(qBlue(a), qBlue(b));
            }
            QVERIFY2(off <= size.width() / 20, qPrintable(QStringLiteral("frame %1, row %2: %3 pixels differ")
                                                              .arg(frame).arg(y).arg(off)));
        }
    }
}

QTEST_MAIN(TestSiriWave)
#include "tst_siriwave.moc"
