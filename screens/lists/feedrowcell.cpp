/*
 * Builds one played-feeds row: a black panel of fixed height with four eliding labels stacked in
 * the left column and a 48-pixel play button beside them. The owning screen fills the labels and
 * handles the button. The row itself only turns a left click that starts and ends inside it into
 * `selected`, and keeps that press from reaching the list behind it.
 */
#include "screens/lists/feedrowcell.h"

#include "widgets/elidinglabel.h"
#include "widgets/imagebutton.h"

#include <QGridLayout>
#include <QMouseEvent>

namespace {

// Each label gets its own palette text colour and point size on top of the font it inherits, so
// the rows' labels differ only in the values passed here.
QLabel *makeLabel(QWidget *parent, const char *name, const QColor &color, int pointSize)
{
    auto *label = new ElidingLabel(parent);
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

FeedRowCell::FeedRowCell(const Outlets &outlets, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(outlets.cell));
    setFixedHeight(rowHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    // As an index widget the row would take the list viewport's Base role:
    // a white row whose labels draw in the dark Text colour.
    setBackgroundRole(QPalette::Window);

    // The title is the only bold label, and bold is applied after makeLabel so that the 14 pt size
    // set there is kept.
    headerTitle = makeLabel(this, outlets.title, Qt::white, 14);
    QFont bold = headerTitle->font();
    bold.setBold(true);
    headerTitle->setFont(bold);
    headerLocation = makeLabel(this, outlets.location, QColor(190, 190, 190), 11);
    headerDept = makeLabel(this, outlets.department, QColor(139, 139, 141), 11);
    listenerCount = makeLabel(this, outlets.listeners, QColor(139, 139, 141), 11);

    playButton = new ImageButton(QStringLiteral("play_icon"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setFixedSize(48, 48);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->addWidget(headerTitle, 0, 0);
    layout->addWidget(headerLocation, 1, 0);
    layout->addWidget(headerDept, 2, 0);
    layout->addWidget(listenerCount, 3, 0);
    // Spanning rows 0 to 3 puts the button beside all four labels, centred vertically; the stretch
    // on column 0 gives the labels all the spare width.
    layout->addWidget(playButton, 0, 1, 4, 1, Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
}

void FeedRowCell::mousePressEvent(QMouseEvent *event)
{
    // Taken here so the press does not reach the list behind the row.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FeedRowCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the row emits `selected`. A press that is dragged outside before
    // release falls through to QWidget, so no tap is reported.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT selected();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
