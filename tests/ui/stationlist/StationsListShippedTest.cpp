// The station list on the shipped catalogue: whole-catalogue order, random searches against a reference
// computed here, and quick successive searches.
#include "core/CharUpper.h"
#include "core/StationItem.h"
#include "stations/StationFilter.h"
#include "tests/ui/stationlist/StationsListFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <random>
#include <tuple>

using testing_support::SourceDir;

namespace
{

using Row = std::tuple<QString, QString, QString, QString>; // title, country, genre, language

// Threads of this process running a station list's worker.
int WorkerThreads()
{
    // Linux only: each entry under /proc/self/task is a thread of this process, and its comm file
    // holds the thread's name followed by a newline, which trimmed removes.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + "/comm"));
        // A thread can end between listing and reading, so a file that fails to open is skipped.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == CStationsListWorker::kThreadName)
            ++count;
    }
    return count;
}

class ShippedCatalogueTest : public StationsListFixture
{
protected:
    void SetUp() override
    {
        // The second argument differs for the shipped file and the own file read below.
        m_database = ReadStationsFile(SourceDir() + "/res/Stations/stations.kvd", false);
        // Own stations: some under titles of their own, some under titles of the database.
        std::mt19937 random(11);
        QByteArray own = "N \t title\n";
        for (int i = 0; i < 300; ++i) {
            CStationItem station = m_database[random() % m_database.size()];
            // Two in three own stations get a "My " title; every third keeps its database title,
            // so some titles occur twice.
            if (i % 3 != 0)
                station.SetTitle("My " + station.GetTitle());
            own += station.FormatLine().toUtf8() + "\n";
        }
        WriteFiles(QByteArray(), own);
        // Shipped stations come first and own ones after them, so an index at or above
        // m_database.size() is an own station. The test relies on this when it picks an anchor.
        m_stations = m_database;
        for (CStationItem& station : ReadStationsFile(OwnPath(), true))
            m_stations.push_back(station);
        // One upper-cased search key per station, at the same index as m_stations. A word matches
        // anywhere in the joined fields.
        for (CStationItem& station : m_stations)
            m_keys.append(CharUpper(station.GetTitle() + station.GetGenre() + station.GetCountry()
                + station.GetLanguage() + station.GetWebPage()));
    }

    void CreateOnShippedCatalogue()
    {
        Create();
        // The pattern covers every shipped catalogue file, while the own file is passed
        // separately.
        list->Init(SourceDir() + "/res/Stations/stations*.kvd", OwnPath());
        list->UpdateVisibility();
        // The filtering runs on the worker thread, so the test waits for it before looking at
        // rows.
        Settle();
    }

    // The rule written out plainly: own mode, every word in the upper-cased fields, every filter inside
    // its upper-cased field.
    std::vector<Row> Reference(const CStationFilter& filter) const
    {
        std::vector<Row> rows;
        for (size_t i = 0; i < m_stations.size(); ++i) {
            const CStationItem& station = m_stations[i];
            // With own mode off every station starts as a match; with it on only user stations do.
            bool match = !filter.ownStationsOnly || station.IsUserStation();
            for (const QString& word : filter.words)
                match = match && m_keys[qsizetype(i)].contains(word);
            for (int slot : { 1, 2, 3 })
                match = match && CharUpper(station.GetAt(slot)).contains(filter.columnFilters[size_t(slot)]);
            if (match)
                rows.emplace_back(station.GetTitle(), station.GetCountry(), station.GetGenre(), station.GetLanguage());
        }
        // Sorted so the comparison ignores display order but still counts duplicate rows.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<Row> Shown() const
    {
        std::vector<Row> rows;
        const QAbstractItemModel* model = list->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            // Model columns 0 to 3 are read as title, country, genre and language, the Row order.
            rows.emplace_back(model->index(r, 0).data().toString(), model->index(r, 1).data().toString(),
                model->index(r, 2).data().toString(), model->index(r, 3).data().toString());
        }
        return rows;
    }

    // Shown rows equal the reference as a set, in the order of the list's sort column.
    void ExpectShownMatchesReference(const std::string& label)
    {
        std::vector<Row> shown = Shown();
        const int column = list->Filter().sortColumn;
        const bool ascending = list->Filter().ascending;
        // Adjacent rows are compared in the sort column; equal values are allowed in either
        // direction.
        for (size_t i = 1; i < shown.size(); ++i) {
            const int order = CompareStationText(list->model()->index(int(i - 1), column).data().toString(),
                list->model()->index(int(i), column).data().toString());
            ASSERT_TRUE(ascending ? order <= 0 : order >= 0) << label << " out of order at row " << i;
        }
        // Order was checked above; sorting here turns the comparison into one of multisets.
        std::sort(shown.begin(), shown.end());
        const std::vector<Row> expected = Reference(list->Filter());
        ASSERT_EQ(shown.size(), expected.size()) << label;
        EXPECT_TRUE(shown == expected) << label;
    }

    std::vector<CStationItem> m_database;
    std::vector<CStationItem> m_stations;
    QStringList m_keys;
};

QString RandomPiece(std::mt19937& random, const QString& text)
{
    // Example: for the token "Radio" the length is 1 to 4; with length 3 the start is 0, 1 or 2.
    // Text with no tokens gives an empty piece.
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return QString();
    const QString token = tokens[random() % tokens.size()];
    const qsizetype length = 1 + random() % std::min<qsizetype>(4, token.size());
    const qsizetype start = random() % (token.size() - length + 1);
    const QString piece = token.mid(start, length);
    // Half the pieces are lower-cased, so matching has to ignore case.
    return random() % 2 ? piece.toLower() : piece;
}

TEST_F(ShippedCatalogueTest, RandomSearchesFiltersAndModesMatchTheReference)
{
    CreateOnShippedCatalogue();
    // 30401 shipped stations plus the 300 own ones, with no filter set.
    ASSERT_EQ(list->GetVisibleCount(), 30401 + 300);
    ExpectShownMatchesReference("everything");

    std::mt19937 random(2024);
    for (int round = 0; round < 50; ++round) {
        // Words and filters mostly come from one station, so that most rounds find something.
        const bool ownOnly = random() % 5 == 0;
        const size_t own = m_database.size();
        const CStationItem& anchor
            = m_stations[ownOnly ? own + random() % (m_stations.size() - own) : random() % m_stations.size()];
        // Zero to two clicks on columns 0 to 3 change the sort column or its direction before
        // filtering.
        for (int clicks = int(random() % 3); clicks > 0; --clicks)
            list->OnColumnClick(int(random() % 4));
        for (int slot : { 1, 2, 3 }) {
            QString value;
            // About three slots in ten get a filter, either the anchor's whole value or a piece of
            // it; the rest are cleared with an empty string.
            if (random() % 10 < 3)
                value = random() % 2 ? anchor.GetAt(slot) : RandomPiece(random, anchor.GetAt(slot));
            list->SetColumnFilter(slot, value);
        }
        list->SetOwnStationsOnly(ownOnly);
        QStringList words;
        for (int n = int(random() % 6); n > 0; --n)
            words.append(RandomPiece(random, anchor.GetTitle()));
        // Double spaces between words check that empty words are dropped.
        list->SetSearchText(words.join(random() % 2 ? "  " : " "));
        Settle();
        ExpectShownMatchesReference("round " + std::to_string(round));
        // An ASSERT inside the helper only leaves the helper, so a fatal failure ends the loop
        // here.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ShippedCatalogueTest, QuickSearchChangesEndWithTheLastTextAndNoThreadOutlivesTheList)
{
    EXPECT_EQ(WorkerThreads(), 0);
    CreateOnShippedCatalogue();
    EXPECT_EQ(WorkerThreads(), 1);

    const int passesBefore = list->Worker().PassCount();
    std::mt19937 random(5);
    QString text;
    int mostThreads = 0;
    for (int i = 0; i < 100; ++i) {
        text = RandomPiece(random, m_stations[random() % m_stations.size()].GetTitle());
        list->SetSearchText(text);
        mostThreads = std::max(mostThreads, WorkerThreads());
        // Every tenth change runs the event loop for a moment, so some passes start while more
        // text keeps arriving.
        if (i % 10 == 0)
            PumpFor(1);
    }
    Settle();
    EXPECT_EQ(mostThreads, 1);
    EXPECT_LT(list->Worker().PassCount() - passesBefore, 100); // requests during a pass were folded
    // RandomPiece never returns spaces, so the last text forms one word, upper-cased.
    EXPECT_EQ(list->Filter().words[0], CharUpper(text));
    ExpectShownMatchesReference("last text");

    // Destroying the list must end its worker thread before returning.
    list.reset();
    EXPECT_EQ(WorkerThreads(), 0);
}

} // namespace
