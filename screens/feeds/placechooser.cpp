/*
 * A dialog that yields one map coordinate, either parsed from text the user types or taken from a
 * directory county picked through three combo boxes (country, state, county), each filled from a
 * directory request. Choosing a country loads its states, and choosing a state loads its counties.
 * Each load first empties and disables the levels below it, so only the boxes that match the
 * current choices are ever enabled. Pressing the accept button checks the typed text first and
 * falls back to the county. A good result closes the dialog and emits placeChosen; a bad one shows
 * a message in the problem label.
 */
#include "screens/feeds/placechooser.h"

#include "core/httpclient.h"
#include "core/placetext.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "screens/common/appservices.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Every box starts disabled with its accessible name shown as placeholder text; it is enabled only
// once a directory answer has filled it with at least one item.
QComboBox *makeBox(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(accessibleName);
    box->setPlaceholderText(accessibleName);
    box->setEnabled(false);
    return box;
}

} // namespace

PlaceChooser::PlaceChooser(const AppServices &services, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("placeChooser"));
    setWindowTitle(tr("Choose a place"));
    auto *layout = new QVBoxLayout(this);
    auto *help = new QLabel(tr("Type a latitude and a longitude in degrees (for example 32.78, -96.80) "
                               "or paste a geo: link. The Local list then shows the feeds near it."),
                            this);
    help->setWordWrap(true);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("placeField"));
    m_field->setPlaceholderText(QStringLiteral("32.78, -96.80"));
    m_field->setAccessibleName(tr("Place"));
    auto *orPick = new QLabel(tr("Or pick a county from the directory:"), this);
    m_countries = makeBox(QStringLiteral("placeCountryBox"), tr("Country"), this);
    m_states = makeBox(QStringLiteral("placeStateBox"), tr("State"), this);
    m_counties = makeBox(QStringLiteral("placeCountyBox"), tr("County"), this);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("placeProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    // Only Cancel is a standard button; the accept button is added by hand, so the accepted signal
    // comes from that button alone.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *use = buttons->addButton(tr("Use this place"), QDialogButtonBox::AcceptRole);
    use->setObjectName(QStringLiteral("usePlaceButton"));
    for (QWidget *w : std::initializer_list<QWidget *>{help, m_field, orPick, m_countries, m_states, m_counties,
                                                       m_problem, buttons})
        layout->addWidget(w);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &PlaceChooser::usePressed);
    // The index >= 0 guard skips the -1 that a cleared or reset box reports, so a box that has
    // been emptied never starts a request.
    connect(m_countries, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                if (index >= 0)
                    loadStates(m_countries->itemData(index).toString());
            });
    connect(m_states, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                if (index >= 0)
                    loadCounties(m_states->itemData(index).toString());
            });
    // Countries are asked for at once; the state and county boxes stay disabled until the user
    // picks the level above.
    loadCountries();
}

// Typed text wins over the county boxes. For example, "32.78, -96.80" goes to PlaceText::parse and
// then to choose(), whatever the boxes hold. Empty text with an enabled, selected county goes to
// the directory. Empty text with no county selected only shows the prompt.
void PlaceChooser::usePressed()
{
    const QString typed = m_field->text().trimmed();
    if (!typed.isEmpty()) {
        const std::optional<QGeoCoordinate> place = PlaceText::parse(typed);
        // Text that does not parse stops here and does not fall back to the county boxes.
        if (!place) {
            showProblem(tr("That is not a place: type two numbers, latitude (-90 to 90) then "
                           "longitude (-180 to 180)."));
            return;
        }
        choose(*place);
        return;
    }
    // The county box must be both selected and enabled, because loadCounties disables it while a
    // new state's counties are still on their way.
    if (m_counties->currentIndex() >= 0 && m_counties->isEnabled()) {
        useCounty(m_counties->currentData().toString());
        return;
    }
    showProblem(tr("Type a place or pick a county."));
}

void PlaceChooser::loadCountries()
{
    DirectoryApi::requestCountries(m_services.http, m_services.endpoints, [this](const HttpResponse &response) {
        const std::optional<QList<countryList>> countries = DirectoryAnswers::readCountries(response);
        // A failed or unreadable answer leaves the box as it was, disabled and empty from
        // construction.
        if (!countries)
            return;
        // Filled without signals: only the user's choice loads the next level.
        const QSignalBlocker block(m_countries);
        m_countries->clear();
        for (const countryList &c : *countries)
            m_countries->addItem(c.countryName, c.countryId);
        m_countries->setEnabled(!countries->isEmpty());
        // Setting the index to -1 shows the placeholder, so the user has to pick a country, and no
        // states load on their own.
        m_countries->setCurrentIndex(-1);
    }, this);
}

void PlaceChooser::loadStates(const QString &countryId)
{
    // Blocking the state box while it is cleared stops its index change from calling loadCounties
    // for a state that is gone.
    const QSignalBlocker blockStates(m_states);
    m_states->clear();
    m_counties->clear();
    m_states->setEnabled(false);
    m_counties->setEnabled(false);
    // The answer fills the state box in place, so a quick second country choice can let two
    // answers add items.
    DirectoryApi::requestStates(m_services.http, m_services.endpoints, countryId, [this](const HttpResponse &response) {
        const std::optional<QList<StateList>> states = DirectoryAnswers::readStates(response);
        if (!states)
            return;
        const QSignalBlocker block(m_states);
        for (const StateList &s : *states)
            m_states->addItem(s.stateName, s.stateId);
        m_states->setEnabled(!states->isEmpty());
        // As with the countries, no state is preselected, so counties load only after the user
        // picks one.
        m_states->setCurrentIndex(-1);
    }, this);
}

void PlaceChooser::loadCounties(const QString &stateId)
{
    // The county box has no index handler, so it is cleared without blocking signals.
    m_counties->clear();
    m_counties->setEnabled(false);
    DirectoryApi::requestCounties(m_services.http, m_services.endpoints, stateId, [this](const HttpResponse &response) {
        const std::optional<QList<CountyList>> counties = DirectoryAnswers::readCounties(response);
        if (!counties)
            return;
        for (const CountyList &c : *counties)
            m_counties->addItem(c.countyName, c.countyId);
        m_counties->setEnabled(!counties->isEmpty());
    }, this);
}

// Nothing in the dialog changes until the feeds answer arrives, and the dialog stays open until
// then.
void PlaceChooser::useCounty(const QString &countyId)
{
    // A county record has no position of its own: its first feed with a
    // readable position stands for it.
    DirectoryApi::requestCountyFeeds(m_services.http, m_services.endpoints, countyId, [this](const HttpResponse &response) {
        const CountyFeedsAnswer answer = DirectoryAnswers::readCountyFeeds(response);
        for (const Feed &feed : answer.feeds) {
            // Each feed's latitude and longitude are joined as "lat,lon" and checked with the same
            // parser as typed text. The first feed that parses gives the position, and feeds that
            // do not parse are skipped.
            if (const std::optional<QGeoCoordinate> place = PlaceText::parse(feed.latitude + QLatin1Char(',') + feed.longitude)) {
                choose(*place);
                return;
            }
        }
        showProblem(tr("The directory has no position for that county; type a place instead."));
    }, this);
}

// The label is created hidden, and a later message replaces an earlier one.
void PlaceChooser::showProblem(const QString &text)
{
    m_problem->setText(text);
    m_problem->show();
}

// The dialog is accepted before placeChosen is emitted, so receivers get the place once the dialog
// is closed.
void PlaceChooser::choose(const QGeoCoordinate &place)
{
    accept();
    Q_EMIT placeChosen(place);
}
