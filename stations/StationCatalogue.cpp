/*
 * Keeps the stations in one array sorted by title, with a search index built on demand and a list
 * of visible rows that hold station indices. Load clears everything, reads the station database
 * (or the shipped file when the database cannot be opened) and then the user's file; each parsed
 * line goes through MergeStation and Insert to its sorted place. Every change to the array clears
 * the index, so SearchIndex rebuilds it on next use. Title and source lookups take LockForLookup
 * and answer false when it is not owned; loading, clearing and saving take LockUnbounded.
 */
#include "stations/StationCatalogue.h"

#include "core/SeException.h"
#include "core/StdioFileUTF8.h"
#include "stations/StationFilter.h"

#include <QDir>
#include <QFileInfo>

#include <malloc.h>

namespace
{

// The file a pattern names: its folder followed by the first name the folder's listing yields for the
// pattern; empty when nothing matches (a folder would open here, and read as nothing).
QString ResolvePattern(const QString& pattern)
{
    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so the folder is empty, the name is the whole pattern
    // and the listing falls back to the current folder.
    const QString folder = pattern.left(slash + 1);
    const QString name = pattern.mid(slash + 1);
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return pattern;
    // Sorted by name, so "data/st*.txt" with st1.txt and st2.txt resolves to "data/st1.txt".
    const QStringList files
        = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).entryList({ name }, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : folder + files.first();
}

// Hands the pages of freed memory back to the system. Loading leaves the array's earlier sizes free
// in the loading thread's arena, and freeing the catalogue leaves that arena empty; the allocator
// would otherwise keep both resident.
void ReleaseFreedMemory()
{
    // A pad of zero keeps no spare space at the top of the heap.
    malloc_trim(0);
}

} // namespace

void CStationCatalogue::SetFiles(
    const QString& databasePattern, const QString& userFilePath, const QString& shippedPattern)
{
    Lock lock = LockUnbounded();
    m_databasePattern = databasePattern;
    m_shippedPattern = shippedPattern;
    m_userFilePath = userFilePath;
}

void CStationCatalogue::Load()
{
    Lock lock = LockUnbounded();
    ClearStations();
    // Must follow ClearStations, which sets the flag.
    m_reloadRequested = false;
    // LoadStationsFile is false only when the file cannot be opened, so a database that opens but
    // holds no stations still keeps the shipped file unread.
    if (!LoadStationsFile(m_databasePattern, false) && !m_shippedPattern.isEmpty())
        LoadStationsFile(m_shippedPattern, false);
    LoadUserStations();
    m_loaded = true;
    ReleaseFreedMemory();
}

void CStationCatalogue::EnsureLoaded()
{
    Lock lock = LockUnbounded();
    if (!m_loaded)
        Load();
}

// True once the file opened, even when reading stopped early; markUser flags every station read as
// the user's own.
bool CStationCatalogue::LoadStationsFile(const QString& pattern, bool markUser)
{
    CStdioFileUTF8 file;
    if (!file.Open(ResolvePattern(pattern), CStdioFileUTF8::modeRead | CStdioFileUTF8::shareDenyWrite))
        return false;
    Lock lock = LockUnbounded();
    try {
        QString line;
        file.ReadString(line); // the header
        CStationItem item;
        while (file.ReadString(line)) {
            item.ParseLine(line);
            if (markUser)
                item.MarkAsUser();
            // MergeStation is false only once the catalogue is closing.
            if (!MergeStation(item))
                break; // closing
        }
    } catch (const CFileException&) {
        // A file that cannot be read further ends the reading; what was read stays.
    } catch (CSeException* e) {
        e->Log("StationsListCtrl.cpp", 338);
        e->Delete();
    }
    return true;
}

bool CStationCatalogue::MergeStation(const CStationItem& item)
{
    if (m_closing)
        return false;
    // Only the title, web page, country, genre, language, flags and sources are carried into the
    // stored station.
    CStationItem station;
    station.SetTitle(item.GetTitle());
    station.SetWebPage(item.GetWebPage());
    station.SetCountry(item.GetCountry());
    station.SetGenre(item.GetGenre());
    station.SetLanguage(item.GetLanguage());
    station.SetFlags(item.GetFlags());
    QStringList sources;
    item.GetSources(sources);
    for (const QString& source : sources)
        station.AddSource(source);
    Lock lock = LockUnbounded();
    Insert(station);
    return true;
}

// Where a title goes in the sorted array; an equal title goes after the station it met. With A, C,
// E and title D: probe 1 (C) gives low 1, probe 2 (E) gives high 2, probe 1 equals low so low
// becomes 2 and the loop ends; D is above C, so 2.
size_t CStationCatalogue::InsertPosition(const QString& title) const
{
    const size_t count = m_stations.Size();
    // Titles mostly arrive in order: one comparison with the last station places them.
    if (count > 0 && CompareStationText(title, m_stations.Title(count - 1)) > 0)
        return count;
    size_t low = 0;
    size_t high = count;
    size_t probe = count / 2;
    while (low < high) {
        const int order = CompareStationText(title, m_stations.Title(probe));
        if (order < 0)
            high = probe;
        else if (order > 0)
            low = probe;
        else
            low = high = probe;
        probe = (low + high) / 2;
        if (probe == low)
            ++low;
    }
    if (probe >= count)
        return count;
    return CompareStationText(title, m_stations.Title(probe)) < 0 ? probe : probe + 1;
}

void CStationCatalogue::Insert(const CStationItem& station)
{
    // Inserting shifts the indices the search index refers to, so it is cleared.
    const size_t at = InsertPosition(station.GetTitle());
    m_stations.Insert(at, station);
    m_index.Clear();
}

const CStationSearchIndex& CStationCatalogue::SearchIndex()
{
    if (!m_index.IsBuilt())
        m_index.Build(m_stations);
    return m_index;
}

void CStationCatalogue::ClearStations()
{
    Lock lock = LockUnbounded();
    // Trimming only pays when something was held before clearing.
    const bool held = !m_stations.Empty() || m_index.IsBuilt() || m_visible.capacity() > 0;
    m_visible.clear();
    m_visible.shrink_to_fit();
    m_index.Clear();
    m_stations.Clear();
    m_loaded = false;
    m_reloadRequested = true;
    PublishVisibleCount();
    if (held)
        ReleaseFreedMemory();
}

bool CStationCatalogue::SaveUserStations()
{
    Lock lock = LockUnbounded();
    std::vector<CStationItem> own;
    // Collected in catalogue order, so the file is written sorted by title.
    for (size_t i = 0; i < m_stations.Size(); ++i) {
        if (m_stations.IsUserStation(i))
            own.push_back(m_stations.Get(i));
    }
    try {
        WriteUserStationsFile(m_userFilePath, own);
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// Binary search for the lower bound: for A, C, C, E and C it ends at 1.
int CStationCatalogue::FindTitleIndex(const QString& title) const
{
    // The first station whose title is not below the one asked for.
    size_t low = 0;
    size_t high = m_stations.Size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (CompareStationText(m_stations.Title(middle), title) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // -1 when the title is absent.
    if (low == m_stations.Size() || CompareStationText(m_stations.Title(low), title) != 0)
        return -1;
    return int(low);
}

int CStationCatalogue::FindUserStation(const CStationItem& copy) const
{
    const int first = FindTitleIndex(copy.GetTitle());
    if (first < 0)
        return -1;
    // Stations sharing the title sit together from the first match; the full formatted line tells
    // the user's copy apart from a database station of the same name.
    const QString line = copy.FormatLine();
    for (size_t i = size_t(first); i < m_stations.Size(); ++i) {
        if (CompareStationText(m_stations.Title(i), copy.GetTitle()) != 0)
            break;
        if (m_stations.IsUserStation(i) && m_stations.Get(i).FormatLine() == line)
            return int(i);
    }
    return -1;
}

bool CStationCatalogue::FindStationByTitle(CStationItem& out, const QString& title)
{
    out.Reset();
    Lock lock = LockForLookup();
    // Another holder of the lock makes the lookup answer not found, with out already reset.
    if (!lock.owns_lock())
        return false;
    const int index = FindTitleIndex(title);
    if (index < 0)
        return false;
    out = m_stations.Get(size_t(index));
    return true;
}

bool CStationCatalogue::FindStationBySource(CStationItem& out, const QString& url)
{
    out.Reset();
    if (url.isEmpty())
        return false;
    Lock lock = LockForLookup();
    if (!lock.owns_lock())
        return false;
    // The last station in catalogue order that holds the URL, and its first slot holding it.
    for (size_t i = m_stations.Size(); i-- > 0;) {
        const int source = m_stations.FindSource(i, url, Qt::CaseInsensitive);
        if (source >= 0) {
            out = m_stations.Get(i);
            out.SetCurrentSource(uint8_t(source));
            return true;
        }
    }
    return false;
}

void CStationCatalogue::FindOrAddStation(CStationItem& out, const QString& title, const QString& url)
{
    // The URL wins over the title; when neither matches, out holds a new station with only the
    // title and URL, and the catalogue itself is not changed.
    if (FindStationBySource(out, url) || FindStationByTitle(out, title))
        return;
    out.Reset();
    out.SetTitle(title);
    out.AddSource(url);
}

int CStationCatalogue::VisibleIndex(int row) const
{
    // -1 for a row past the list or one whose stored index is past the array.
    if (row < 0 || size_t(row) >= m_visible.size())
        return -1;
    const unsigned index = m_visible[size_t(row)];
    return index < m_stations.Size() ? int(index) : -1;
}

void CStationCatalogue::Replace(int index, const CStationItem& station)
{
    m_stations.Replace(size_t(index), station);
    m_index.Clear();
}

void CStationCatalogue::Reposition(int index)
{
    const QString title = m_stations.Title(size_t(index));
    // The title is read before the move, and the new place is computed by the array through
    // InsertPosition.
    const size_t at = m_stations.Reposition(size_t(index), [&] { return InsertPosition(title); });
    m_index.Clear();
    // The visible rows keep showing the same stations until the next pass.
    const unsigned from = unsigned(index);
    const unsigned to = unsigned(at);
    // Rows after the old place move down one, then rows at or after the new place move up one. For
    // from 1, to 3: row 2 becomes 1; row 4 becomes 3, then 4.
    for (unsigned& visible : m_visible) {
        if (visible == from) {
            visible = to;
            continue;
        }
        if (visible > from)
            --visible;
        if (visible >= to)
            ++visible;
    }
}

void CStationCatalogue::RemoveAt(int index)
{
    m_stations.Erase(size_t(index));
    m_index.Clear();
    const unsigned removed = unsigned(index);
    // Rows showing the removed station go, and rows above it shift down to the array's new
    // indices.
    std::erase(m_visible, removed);
    for (unsigned& visible : m_visible) {
        if (visible > removed)
            --visible;
    }
}
