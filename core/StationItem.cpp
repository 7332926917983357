/*
 * Holds one station as a vector of text slots and converts it to and from the tab-separated lines
 * of a stations file. ParseLine resets the item, fills five leading fields through LineTokenizer
 * and passes the rest to AddSource, while FormatLine writes the fields back in the same order.
 * ReadStationsFile skips one header line and parses every line after it. WriteUserStationsFile
 * keeps only stations carrying the user marker, turns line breaks into CRLF and replaces the file
 * whole.
 */
#include "core/StationItem.h"

#include "core/CharUpper.h"
#include "core/PendingFile.h"
#include "core/StdioFileUTF8.h"

#include <QDir>

#include <cerrno>

const QString STATION_FIELD_SEPARATOR = QStringLiteral("\t");
const QString STATIONS_FILE_HEADER = QStringLiteral("N \t title \t web \t Country \t genre \t Language \t Source \t");
const QString MY_STATIONS_FILE_NAME = QStringLiteral("mystations.kvd");

namespace
{

// Returned by reference for missing slots, so it must live as long as any caller holds the
// reference.
const QString kEmptySlot;
const QString kUserMarker = QStringLiteral("<u>");
// Written in place of an empty field, because the tokenizer merges runs of TABs and would
// otherwise shift every later field one place left.
const QString kEmptyField = QStringLiteral(" ");

// The set of characters glibc's iswspace accepts.
bool IsSpace(char16_t c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // 0x2007 falls between the two ranges and is not counted as space.
        return (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A);
    }
}

// Walks the fields of a line: runs of TABs separate, leading TABs are skipped.
class LineTokenizer
{
public:
    explicit LineTokenizer(const QString& line)
        : m_line(line)
    {
    }

    // The next field; `exhausted` is set when no characters were left for it.
    QString Next(bool& exhausted)
    {
        const qsizetype n = m_line.size();
        // For "\t\tA\tB", the first call skips both TABs and returns "A", the next "B", and the
        // third sets exhausted.
        while (m_pos < n && m_line.at(m_pos) == QLatin1Char('\t'))
            ++m_pos;
        exhausted = m_pos >= n;
        if (exhausted)
            return QString();
        const qsizetype start = m_pos;
        while (m_pos < n && m_line.at(m_pos) != QLatin1Char('\t'))
            ++m_pos;
        return m_line.mid(start, m_pos - start);
    }

private:
    // A reference, so the line must outlive the tokenizer.
    const QString& m_line;
    qsizetype m_pos = 0;
};

} // namespace

QString TrimStationField(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && IsSpace(text.at(end - 1).unicode()))
        --end;
    // When nothing was trimmed, the argument itself is returned.
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

CStationItem::CStationItem()
{
    Reset();
}

// The current source restarts at 0 in a copy, while assignment leaves the target's own current
// source as it was.
CStationItem::CStationItem(const CStationItem& other)
    : m_slots(other.m_slots)
    , m_currentSource(0)
{
}

CStationItem& CStationItem::operator=(const CStationItem& other)
{
    m_slots = other.m_slots;
    return *this;
}

CStationItem::~CStationItem() = default;

void CStationItem::Reset()
{
    m_slots.clear();
    m_slots.resize(FixedSlots);
    m_currentSource = 0;
}

void CStationItem::SetAtGrow(int slot, const QString& text)
{
    // Negative slots are ignored; a slot past the end grows the vector with empty texts.
    if (slot < 0)
        return;
    if (slot >= m_slots.size())
        m_slots.resize(slot + 1);
    m_slots[slot] = text;
}

const QString& CStationItem::GetSource(int n) const
{
    const int slot = SlotFirstSource + n;
    if (n < 0 || slot >= m_slots.size())
        return kEmptySlot;
    return m_slots.at(slot);
}

void CStationItem::GetSources(QStringList& sources) const
{
    sources.clear();
    for (qsizetype i = SlotFirstSource; i < m_slots.size(); ++i)
        sources.append(m_slots.at(i));
}

int CStationItem::AddSource(const QString& url)
{
    // A duplicate returns its existing index, and a slot with fewer than two characters is reused.
    // For example, a slot holding "x" is overwritten. When every slot up to MaxSlots is taken,
    // MaxSlots is returned and the url is dropped.
    for (int i = SlotFirstSource; i < MaxSlots; ++i) {
        if (i == m_slots.size()) {
            m_slots.append(url);
            return i;
        }
        if (m_slots.at(i) == url)
            return i;
        if (m_slots.at(i).size() < 2) {
            m_slots[i] = url;
            return i;
        }
    }
    return MaxSlots;
}

bool CStationItem::IsUserStation() const
{
    return m_slots.size() > SlotFlags && m_slots.at(SlotFlags).contains(kUserMarker);
}

void CStationItem::MarkAsUser()
{
    SetFlags(kUserMarker);
}

const QString& CStationItem::GetSearchKey()
{
    if (m_slots.size() <= SlotSearchKey)
        m_slots.resize(FixedSlots);
    // The key is built only while its slot is empty and is then served from the slot.
    if (m_slots.at(SlotSearchKey).isEmpty()) {
        // Joined without separators, then upper-cased by CharUpper.
        const QString joined = m_slots.at(SlotTitle) + m_slots.at(SlotGenre) + m_slots.at(SlotCountry)
            + m_slots.at(SlotLanguage) + m_slots.at(SlotWebPage);
        m_slots[SlotSearchKey] = CharUpper(joined);
    }
    return m_slots.at(SlotSearchKey);
}

QString CStationItem::FormatLine() const
{
    auto field = [this](int slot) -> const QString& {
        const QString& text = slot < m_slots.size() ? m_slots.at(slot) : kEmptySlot;
        return text.isEmpty() ? kEmptyField : text;
    };
    QString line;
    line.reserve(128);
    for (int slot : { int(SlotTitle), int(SlotWebPage), int(SlotGenre), int(SlotCountry) })
        line += field(slot) + STATION_FIELD_SEPARATOR;
    // The placeholder keeps the sources starting at the sixth field, where ParseLine looks for
    // them.
    line += kEmptyField + STATION_FIELD_SEPARATOR; // the language is not written
    for (qsizetype i = SlotFirstSource; i < m_slots.size(); ++i) {
        if (!m_slots.at(i).isEmpty())
            line += m_slots.at(i) + STATION_FIELD_SEPARATOR;
    }
    return line;
}

void CStationItem::ParseLine(const QString& line)
{
    Reset();
    LineTokenizer tokens(line);
    bool exhausted = false;

    // The web page keeps its spaces; the other leading fields are trimmed.
    const struct {
        int slot;
        bool trim;
    } leading[] = {
        { SlotTitle, true },
        { SlotWebPage, false },
        { SlotGenre, true },
        { SlotCountry, true },
        { SlotLanguage, true },
    };
    for (const auto& field : leading) {
        const QString token = tokens.Next(exhausted);
        // A line with fewer than five fields leaves the remaining slots empty and adds no source.
        if (exhausted)
            return;
        m_slots[field.slot] = field.trim ? TrimStationField(token) : token;
    }
    // The final call finds no characters and still hands AddSource an empty text.
    do {
        AddSource(TrimStationField(tokens.Next(exhausted)));
    } while (!exhausted);
}

std::vector<CStationItem> ReadStationsFile(const QString& path, bool markAsUser)
{
    std::vector<CStationItem> stations;
    CStdioFileUTF8 file(path, CStdioFileUTF8::modeRead);
    QString line;
    file.ReadString(line); // the header
    while (file.ReadString(line)) {
        stations.emplace_back();
        stations.back().ParseLine(line);
        // The marker is set through SetFlags.
        if (markAsUser)
            stations.back().MarkAsUser();
    }
    return stations;
}

void WriteUserStationsFile(const QString& path, const std::vector<CStationItem>& stations)
{
    QString text = STATIONS_FILE_HEADER + QLatin1Char('\n');
    for (const CStationItem& station : stations) {
        if (station.IsUserStation())
            text += station.FormatLine() + QLatin1Char('\n');
    }
    // Lines are built with LF and converted only here, so each ends in CRLF, the header included.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));

    // The old file is replaced only by a whole new one, so a full disk or a killed process never costs
    // the user the stations they keep.
    if (!ReplaceFileContents(path, text.toUtf8())) {
        // errno is read at once, before the exception's construction can change it; 0 maps to the
        // generic cause.
        const int error = errno;
        throw CFileException(
            error != 0 ? CFileException::CauseFromErrno(error) : CFileException::genericException, path);
    }
}

QString FindStationsDatabaseFile(const QString& appFolder)
{
    // appFolder is joined directly, so it must end in a separator.
    const QDir folder(appFolder + QStringLiteral("Stations"));
    const QStringList files = folder.entryList({ QStringLiteral("stations*.kvd") }, QDir::Files, QDir::Name);
    // The first match in name order wins; an empty text means none was found.
    return files.isEmpty() ? QString() : folder.filePath(files.first());
}
