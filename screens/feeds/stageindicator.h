#pragma once

#include <QLabel>
#include <QList>
#include <QRectF>
#include <QStringList>

// Where Browse is, above its list: "Select Country", then the names chosen so
// far joined by " > ", followed by the next choice ("Canada > Texas > Select
// County"). Each name can be pressed to choose again at its level: the
// country's name goes back to the countries, the state's to the country's
// states, the county's to the state's counties. text() is always the plain
// path, which screen readers read.
class StageIndicator final : public QLabel
{
    Q_OBJECT
public:
    explicit StageIndicator(QWidget *parent = nullptr);

    // `names`: the country, state and county chosen so far; `prompt`: the
    // choice to make next, empty at the feeds.
    void setPath(const QStringList &names, const QString &prompt);
    QStringList names() const { return m_names; }
    // Where the name chosen at `level` is drawn; empty when there is none.
    QRect stepRect(int level) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The name chosen at `level` (0 country, 1 state, 2 county) was pressed.
    void stepPressed(int level);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Piece
    {
        QString text;
        int level; // -1: a separator or the prompt
        QRectF rect;
    };
    // The pieces flowed into `width`, wrapping between pieces; `height` is
    // what they take.
    QList<Piece> layoutFor(int width, int *height) const;
    int stepAt(const QPointF &point) const;
    void setHovered(int level);

    QStringList m_names;
    QString m_prompt;
    int m_pressed = -1;
    int m_hovered = -1;
};
