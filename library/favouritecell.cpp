/*
 * Builds one fixed-height black row: four labels stacked in the left column, which takes all spare
 * width, and a 48 by 48 play button spanning those four rows on the right. The press and release
 * handlers turn a left click that ends inside the row into selected().
 */
#include "library/favouritecell.h"

#include "visual/imagebutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Sets the colour through the palette's WindowText role and the size in points, keeping the rest
// of the inherited font.
QLabel *makeLabel(QWidget *parent, const char *name, const QColor &color, int pointSize)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

} // namespace

FavouriteCell::FavouriteCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("favCell"));
    setFixedHeight(rowHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);

    favHeadertitle = makeLabel(this, "favHeadertitle", Qt::white, 14);
    QFont bold = favHeadertitle->font();
    bold.setBold(true);
    favHeadertitle->setFont(bold);
    favLocation = makeLabel(this, "favLocation", QColor(190, 190, 190), 11);
    favDept = makeLabel(this, "favDept", QColor(139, 139, 141), 11);
    favListener = makeLabel(this, "favListener", QColor(139, 139, 141), 11);

    playButton = new ImageButton(QStringLiteral("play_icon"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setFixedSize(48, 48);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->addWidget(favHeadertitle, 0, 0);
    layout->addWidget(favLocation, 1, 0);
    layout->addWidget(favDept, 2, 0);
    layout->addWidget(favListener, 3, 0);
    layout->addWidget(playButton, 0, 1, 4, 1, Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
}

// Accepting a left press makes this row receive the matching release; presses of other buttons
// stay unaccepted.
void FavouriteCell::mousePressEvent(QMouseEvent *event)
{
    // Taken here so the press does not reach the list behind the row.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FavouriteCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row, as after dragging off it, does not select and goes to the base
    // handler instead.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT selected();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
