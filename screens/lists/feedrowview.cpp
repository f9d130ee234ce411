/*
 * Builds a feed row on ListRowView's content panel from a set of outlet names and a Style, then
 * fills it from one model index. Clicks on the 48-pixel play button are re-emitted as playPressed
 * carrying the button. fill stores the row on both the view and the button's tag, takes the image
 * and texts from the model's roles, and hides empty details.
 */
#include "screens/lists/feedrowview.h"

#include "screens/lists/feedlistmodel.h"
#include "widgets/elidinglabel.h"
#include "widgets/imagebutton.h"

#include <QFont>
#include <QGridLayout>

FeedRowView::Style FeedRowView::Style::feedsScreen()
{
    // Point sizes of 0 keep the app's font, which makes the title 15 % larger. The play button
    // stays out of the Tab chain, and presses pass on to the list.
    return Style{QMargins(16, 8, 16, 8), 2, 0, 0, Qt::white, Qt::white, Qt::white, Qt::white, false, false};
}

FeedRowView::Style FeedRowView::Style::playedFeeds()
{
    const QColor grey(139, 139, 141);
    // A spacing of -1 leaves the layout style's default between labels.
    return Style{QMargins(16, 10, 12, 10), -1, 14, 11, Qt::white, QColor(190, 190, 190), grey, grey,
                 true, true};
}

FeedRowView::FeedRowView(int listIdentity, const Outlets &outlets, const QString &departmentSuffix,
                         const Style &style, QWidget *parent)
    : ListRowView(parent)
    , m_listIdentity(listIdentity)
    , m_departmentSuffix(departmentSuffix)
{
    if (!outlets.row.isEmpty())
        setObjectName(outlets.row);
    setKeepsPresses(style.keepsPresses);
    // The content panel's style sheet makes every label white; a label's
    // own colour overrides it.
    auto makeLabel = [this, &style](const QString &name, const QColor &colour) {
        auto *label = new ElidingLabel(contentView);
        label->setObjectName(name);
        // White labels rely on the panel's style sheet; only other colours get a sheet of their
        // own, which overrides it.
        if (colour != Qt::white)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        if (style.textPointSize > 0) {
            QFont font = label->font();
            font.setPointSize(style.textPointSize);
            label->setFont(font);
        }
        return label;
    };
    m_title = makeLabel(outlets.title, style.title);
    QFont bold = m_title->font();
    bold.setBold(true);
    // Example: with the app's font at 10 pt and no title size set, the title becomes 11.5 pt bold.
    if (style.titlePointSize > 0)
        bold.setPointSize(style.titlePointSize);
    else
        bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_title->setFont(bold);
    m_place = makeLabel(outlets.place, style.place);
    m_department = makeLabel(outlets.department, style.department);
    m_listeners = makeLabel(outlets.listeners, style.listeners);

    m_playButton = new ImageButton(QStringLiteral("play_icon"), contentView);
    m_playButton->setObjectName(outlets.playButton);
    m_playButton->setFixedSize(48, 48);
    if (!style.buttonTakesFocus)
        m_playButton->setFocusPolicy(Qt::NoFocus);
    connect(m_playButton, &ImageButton::clicked, this, [this] { Q_EMIT playPressed(m_playButton); });

    // The labels one under the other, the button centred beside them.
    auto *grid = new QGridLayout(contentView);
    grid->setContentsMargins(style.margins);
    grid->setVerticalSpacing(style.textSpacing);
    grid->addWidget(m_title, 0, 0);
    grid->addWidget(m_place, 1, 0);
    grid->addWidget(m_department, 2, 0);
    grid->addWidget(m_listeners, 3, 0);
    grid->addWidget(m_playButton, 0, 1, 4, 1, Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);

    // The row's own background; the black content panel covers it.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 0));
    setPalette(pal);
}

void FeedRowView::fill(const QModelIndex &index)
{
    const int r = index.row();
    setRow(r);
    // The tag mirrors the row, so a click handler can find the row from the sender alone.
    m_playButton->setTag(r);
    m_playButton->setImageName(index.data(FeedListModel::PlayImageRole).toString());
    m_title->setText(index.data(FeedListModel::TitleRole).toString());
    // A feed the user added or imported may know no place, department or
    // listener count: its row leaves those lines out rather than showing a
    // bare "  Dept" or "  Listeners".
    const auto fillDetail = [](QLabel *label, const QString &text, const QString &suffix) {
        // Example: a listener count of "156" shows "156  Listeners", while an empty one hides the
        // label, and the grid then closes the gap it leaves.
        label->setText(text.isEmpty() ? QString() : text + suffix);
        label->setHidden(text.isEmpty());
    };
    fillDetail(m_place, index.data(FeedListModel::PlaceRole).toString(), QString());
    fillDetail(m_department, index.data(FeedListModel::DepartmentRole).toString(), m_departmentSuffix);
    fillDetail(m_listeners, index.data(FeedListModel::ListenersRole).toString(), QStringLiteral("  Listeners"));
    // The place passed here is the label text as shown, but the listener count is the raw model
    // value, because spokenFeed adds its own " listeners".
    setAccessibleName(spokenFeed(m_title->text(), m_place->text(),
                                 index.data(FeedListModel::ListenersRole).toString()));
}
