#pragma once

#include "directory/countrylist.h"
#include "directory/countylist.h"
#include "directory/statelist.h"
#include "screens/lists/feedlistmodel.h"

#include <QStringList>

// The browse list: countries, the states of the chosen country, the counties
// of the chosen state, then the feeds of the chosen county. The level decides
// what the rows are; every change of level or of the shown level's lists
// resets the model, so the list always shows the current level.
class BrowseListModel final : public FeedListModel
{
    Q_OBJECT
public:
    static constexpr int placeRowHeight = 60;

    explicit BrowseListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Browse level, 0 countries .. 3 feeds, and its copy for the row count;
    // both always hold the same value.
    int constraint() const { return m_constraint; }
    int cellReturnControl() const { return m_cellReturnControl; }
    void setLevel(int level);

    const QStringList &browseCountryID() const { return m_browseCountryID; }
    const QStringList &browseCountryName() const { return m_browseCountryName; }
    const QStringList &browserStateID() const { return m_browserStateID; }
    const QStringList &browseStateName() const { return m_browseStateName; }
    const QStringList &browseCountyID() const { return m_browseCountyID; }
    const QStringList &browseCountyName() const { return m_browseCountyName; }

    void clearCountries();
    void appendCountries(const QList<countryList> &countries);
    void clearStates();
    void appendStates(const QList<StateList> &states);
    void clearCounties();
    void appendCounties(const QList<CountyList> &counties);

protected:
    bool showsFeeds() const override { return m_cellReturnControl == 3; }

private:
    template<typename Change>
    void changeLevelLists(int level, Change change);

    int m_constraint = 0;
    int m_cellReturnControl = 0;
    QStringList m_browseCountryID;
    QStringList m_browseCountryName;
    QStringList m_browserStateID;
    QStringList m_browseStateName;
    QStringList m_browseCountyID;
    QStringList m_browseCountyName;
};
