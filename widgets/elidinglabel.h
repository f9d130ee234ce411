#pragma once

#include <QLabel>

// A one-line label for names that come from elsewhere (feed titles, places):
// when the room it is given is narrower than its text it ends in "…"
// instead of being cut mid-letter, and it may be given less room than its
// text needs, so a narrow window squeezes the text rather than pushing the
// row's buttons off its edge. text() keeps the whole text: a screen reader
// reads it all, and while it is cut it shows as the tooltip. Plain text only.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // Whether the text is shown cut short at the label's present width.
    bool isElided() const;
    // What is painted: the text, or its start followed by "…".
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
};
