#pragma once

#include "screens/lists/listrowview.h"

class QLabel;

// A country row of the browse list ("firstbrowsercell").
class FirstBrowserTableViewCell final : public ListRowView
{
    Q_OBJECT
public:
    explicit FirstBrowserTableViewCell(QWidget *parent = nullptr);

    void fill(const QModelIndex &index) override;

    QLabel *countryNameLabel;
};
