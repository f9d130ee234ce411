#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

#include <array>

// A running clock such as "00:03:07:45", rewritten many times a second. One
// line of a fixed size on an opaque background (its palette's Window): a new
// text never lays out the screen again and never repaints what lies behind.
// It draws its digits and colons from images made once per font, each in a
// cell of its own (digits as wide as the widest digit, so nothing moves),
// and repaints only the cells whose character changed, so a tick of the
// hundredths costs a few small images rather than shaping the whole text.
// text() is always the whole text; other characters are drawn as text.
class ClockLabel : public QLabel
{
    Q_OBJECT
public:
    // `sample` is the longest text the clock will show; it sets the size.
    explicit ClockLabel(const QString &sample, QWidget *parent = nullptr);

    // Hides QLabel::setText: the same text, with a repaint of the changed
    // cells only.
    void setText(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitToSample();
    // The left edge of the cell of character `index` of the current text.
    int cellLeft(qsizetype index) const;
    int cellWidth(QChar c) const;
    const QImage &glyph(QChar c);

    QString m_sample;
    int m_digitWidth = 0;
    int m_colonWidth = 0;
    // Images of "0"-"9" and ":", made on first use; cleared with the font,
    // the colours or the screen's pixel ratio.
    std::array<QImage, 11> m_glyphs;
    qreal m_glyphRatio = 0;
};
