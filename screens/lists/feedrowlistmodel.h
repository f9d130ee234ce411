#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The rows of a played-feeds list (home recents, favourites) as the
// texts the rows show. The screen rebuilds it from its columns on every
// reload; the row views are index widgets that read these texts.
class FeedRowListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        LocationRole = Qt::UserRole + 1,
        ListenersRole, // with the "  Listeners" suffix
        DepartmentRole, // with the list's department suffix
    };

    struct Row
    {
        QString title;
        QString location;
        QString listeners;
        QString department;
        bool operator==(const Row &) const = default;
    };

    // Every row is this tall (the row views are laid over the rows).
    static constexpr int rowHeight = 121;

    explicit FeedRowListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};
