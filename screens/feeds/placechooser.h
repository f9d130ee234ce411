#pragma once

#include <QDialog>
#include <QGeoCoordinate>

class QComboBox;
class QLabel;
class QLineEdit;
struct AppServices;

// The Local list's stand-in for a position: a place the user types
// (latitude and longitude, or a geo: link) or picks from the directory,
// country › state › county, which stands for where that county's feeds are.
class PlaceChooser : public QDialog
{
    Q_OBJECT
public:
    explicit PlaceChooser(const AppServices &services, QWidget *parent = nullptr);

Q_SIGNALS:
    void placeChosen(const QGeoCoordinate &place);

private:
    void usePressed();
    void loadCountries();
    void loadStates(const QString &countryId);
    void loadCounties(const QString &stateId);
    void useCounty(const QString &countyId);
    void showProblem(const QString &text);
    void choose(const QGeoCoordinate &place);

    const AppServices &m_services;
    QLineEdit *m_field;
    QComboBox *m_countries;
    QComboBox *m_states;
    QComboBox *m_counties;
    QLabel *m_problem;
};
