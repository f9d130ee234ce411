/*
 * Holds the browse list's three place levels as parallel ID and name lists and answers the view
 * from whichever level is shown, handing feed rows to the base feed list. rowCount picks its list
 * by m_cellReturnControl while data picks by m_constraint, and setLevel always sets the two
 * together. Every clear or append goes through changeLevelLists, which resets the model only when
 * the changed level is the one on screen, so a hidden level's lists can change without disturbing
 * the view.
 */
#include "screens/feeds/browselistmodel.h"

#include <QSize>

BrowseListModel::BrowseListModel(QObject *parent)
    : FeedListModel(3, parent)
{}

int BrowseListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Levels 0 to 2 count their ID lists, which are appended in step with the name lists; any
    // other level counts the base class's feeds.
    switch (m_cellReturnControl) {
    case 0:
        return int(m_browseCountryID.size());
    case 1:
        return int(m_browserStateID.size());
    case 2:
        return int(m_browseCountyID.size());
    default:
        return int(m_feeds.size());
    }
}

QVariant BrowseListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    // Feed rows keep the base class's roles; place rows answer only display, level and size.
    if (m_constraint >= 3)
        return feedData(row, role);
    switch (role) {
    case Qt::DisplayRole:
        // value(row) returns an empty string instead of failing when the row lies past the list's
        // end.
        if (m_constraint == 0)
            return m_browseCountryName.value(row);
        if (m_constraint == 1)
            return m_browseStateName.value(row);
        return m_browseCountyName.value(row);
    case LevelRole:
        return m_constraint;
    case Qt::SizeHintRole:
        // Every place row is placeRowHeight (60) tall; the width part of the hint is left at 0.
        return QSize(0, placeRowHeight);
    default:
        return {};
    }
}

template<typename Change>
void BrowseListModel::changeLevelLists(int level, Change change)
{
    // Only a change to the level on screen resets the model: appending states while the counties
    // (level 2) are shown leaves the view alone, and rowCount picks the states up once setLevel(1)
    // resets it.
    const bool shown = m_cellReturnControl == level;
    if (shown)
        beginResetModel();
    change();
    if (shown)
        endResetModel();
}

void BrowseListModel::setLevel(int level)
{
    // Skipping the reset when nothing changes keeps the view's selection and scroll place; if
    // either copy differs, both are set and the model resets.
    if (level == m_constraint && level == m_cellReturnControl)
        return;
    beginResetModel();
    m_constraint = level;
    m_cellReturnControl = level;
    endResetModel();
}

void BrowseListModel::clearCountries()
{
    changeLevelLists(0, [this] {
        m_browseCountryID.clear();
        m_browseCountryName.clear();
    });
}

void BrowseListModel::appendCountries(const QList<countryList> &countries)
{
    changeLevelLists(0, [&] {
        for (const countryList &country : countries) {
            m_browseCountryID.append(country.countryId);
            m_browseCountryName.append(country.countryName);
        }
    });
}

void BrowseListModel::clearStates()
{
    changeLevelLists(1, [this] {
        m_browserStateID.clear();
        m_browseStateName.clear();
    });
}

void BrowseListModel::appendStates(const QList<StateList> &states)
{
    changeLevelLists(1, [&] {
        for (const StateList &state : states) {
            m_browserStateID.append(state.stateId);
            m_browseStateName.append(state.stateName);
        }
    });
}

void BrowseListModel::clearCounties()
{
    changeLevelLists(2, [this] {
        m_browseCountyID.clear();
        m_browseCountyName.clear();
    });
}

void BrowseListModel::appendCounties(const QList<CountyList> &counties)
{
    changeLevelLists(2, [&] {
        for (const CountyList &county : counties) {
            m_browseCountyID.append(county.countyId);
            m_browseCountyName.append(county.countyName);
        }
    });
}
