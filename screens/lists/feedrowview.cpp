#include "screens/lists/feedrowview.h"

#include "screens/lists/feedlistmodel.h"
#include "widgets/elidinglabel.h"
#include "widgets/imagebutton.h"

#include <QFont>
#include <QHBoxLayout>
#include <QVBoxLayout>

FeedRowView::FeedRowView(int listIdentity, const Outlets &outlets, const QString &departmentSuffix,
                         QWidget *parent)
    : ListRowView(parent)
    , m_listIdentity(listIdentity)
    , m_departmentSuffix(departmentSuffix)
{
    auto makeLabel = [this](const QString &name) {
        auto *label = new ElidingLabel(contentView);
        label->setObjectName(name);
        return label;
    };
    m_title = makeLabel(outlets.title);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_title->setFont(bold);
    m_place = makeLabel(outlets.place);
    m_department = makeLabel(outlets.department);
    m_listeners = makeLabel(outlets.listeners);

    m_playButton = new ImageButton(QStringLiteral("play_icon"), contentView);
    m_playButton->setObjectName(outlets.playButton);
    m_playButton->setFixedSize(48, 48);
    m_playButton->setFocusPolicy(Qt::NoFocus);
    connect(m_playButton, &ImageButton::clicked, this, [this] { Q_EMIT playPressed(m_playButton); });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_place);
    texts->addWidget(m_department);
    texts->addWidget(m_listeners);
    auto *row = new QHBoxLayout(contentView);
    row->setContentsMargins(16, 8, 16, 8);
    row->addLayout(texts, 1);
    row->addWidget(m_playButton, 0, Qt::AlignVCenter);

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
    m_playButton->setTag(r);
    m_playButton->setImageName(index.data(FeedListModel::PlayImageRole).toString());
    m_title->setText(index.data(FeedListModel::TitleRole).toString());
    m_place->setText(index.data(FeedListModel::PlaceRole).toString());
    m_department->setText(index.data(FeedListModel::DepartmentRole).toString() + m_departmentSuffix);
    m_listeners->setText(index.data(FeedListModel::ListenersRole).toString()
                         + QStringLiteral("  Listeners"));
    setAccessibleName(spokenFeed(m_title->text(), m_place->text(),
                                 index.data(FeedListModel::ListenersRole).toString()));
}
