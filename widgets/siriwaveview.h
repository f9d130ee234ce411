#pragma once

#include "widgets/siriwaveline.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

// The animated waveform in the middle of the player screen: a thin support
// line and three coloured waves whose height follows the amplitude its owner
// sets (the player screen feeds it the stream's loudness). Every paint advances the animation one step, so whoever owns the
// view sets the pace by how often it calls redraw() (the player screen does
// so from its 0.09 s level timer). Painting happens only in paintEvent().
// The view composes its picture in a layer of its own (lighten at 70 %
// among the support line and the waves) that goes over the background
// normally, as a clear view's own layer does.
class SiriWaveView : public QWidget
{
    Q_OBJECT
public:
    // The waves are made for the size the view is created with and made
    // anew when the layout gives the view another size.
    explicit SiriWaveView(const QSize &frame, QWidget *parent = nullptr,
                          SiriWaveLine::RandomSource random = {}, SiriWaveLine::Clock clock = {});
    explicit SiriWaveView(QWidget *parent = nullptr);
    ~SiriWaveView() override;

    double pixelDepth = 0.4;
    double amplitude = 1.0;
    double idleAmplitude = 0.01;
    double speed = 0.4;
    QList<QColor> colors;
    std::vector<std::unique_ptr<SiriWaveLine>> lines;

    // amplitude <- max(level, idleAmplitude), then a redraw.
    void updateLevel(double level);
    // Schedules one paint (one animation step).
    void redraw();

    // One frame into any painter: support line and the three waves.
    void draw(QPainter &context);

    QSize sizeHint() const override { return m_frame; }

    // Paints `color` behind the waves itself, so nothing behind the view is
    // repainted with each frame; an invalid colour makes the view clear again.
    void setOpaqueBackground(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(SiriWaveLine::RandomSource random, SiriWaveLine::Clock clock);

    QSize m_frame;
    SiriWaveLine::RandomSource m_random;
    SiriWaveLine::Clock m_clock;
    QImage m_layer;
    QColor m_supportColor;
    QColor m_opaque;
    int m_bandFirst = 0;
    int m_bandLast = -1;
};
