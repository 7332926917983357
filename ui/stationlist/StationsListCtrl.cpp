/*
 * The station list: a table view over CStationsListModel whose rows are the visible stations of a
 * CStationCatalogue, which it shares with a CStationsListWorker built with the owner and
 * WM_STATIONS_LIST_DONE. Search text, column filters, the own-stations switch and the sort order
 * are gathered in m_filter, which RestartWorker hands to the worker before each restart; Refresh
 * then takes the catalogue's published visible count as the row count. Adding, editing and
 * deleting user stations lock the catalogue, change it and rewrite the user's file, then restart
 * the worker. A skin section sets colours, geometry, visibility and transparency, and commands
 * reach the owner as posted messages.
 */
#include "ui/stationlist/StationsListCtrl.h"

#include "core/Localization.h"
#include "core/MessageBox.h"
#include "core/XMLSettings.h"
#include "stations/StationsListModel.h"
#include "stations/StationsListWorker.h"
#include "ui/skin/SkinValues.h"
#include "ui/stationlist/StationDlg.h"
#include "ui/stationlist/StationsListDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFocusRect>

#include "core/CharUpper.h"

namespace
{

// Texts of the language table.
constexpr int kTextPlay = 101;
constexpr int kTextDetails = 205;
constexpr int kTextAddNew = 206;
constexpr int kTextDelete = 207;
constexpr int kTextSelectStation = 208;
constexpr int kTextCannotChange = 209;
constexpr int kTextQuestionDelete = 210;
constexpr int kTextCannotDelete = 211;
constexpr int kTextRemoveFilter = 212;
constexpr int kTextOwnStationsOnly = 213;
// Column i takes its title from kTextFirstColumnTitle + i, so the column titles are consecutive
// entries starting here.
constexpr int kTextFirstColumnTitle = 214;
constexpr int kTextSameName = 219;
constexpr int kTextSaveError = 220;
constexpr int kTextSelectSource = 221;

// Leaves the country, genre and language columns room for their words in the built-in skins' lists.
constexpr int kDefaultFirstColumnWidth = 160;
// The width of every column after the first, both initially and when settings hold no width.
constexpr int kDefaultColumnWidth = 62;
// The floor for widths read from settings, and the header's minimum section size.
constexpr int kMinimumLoadedWidth = 8;
// The floor FitColumns keeps when it shrinks columns to fit the viewport.
constexpr int kMinimumFittedWidth = 10;

// A menu taller than the screen scrolls instead of growing columns (the genre menu lists hundreds).
class ScrollableMenuStyle : public QProxyStyle
{
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        // Returning 1 makes QMenu scroll its items instead of laying them out in further columns.
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// QMenu reads a single '&' as a mnemonic marker, so each one is doubled to show literally: "Rock &
// Roll" becomes "Rock && Roll".
QString MenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Clears a flag when the scope ends, however it ends.
struct ScopedFlag {
    // Used as a re-entrancy guard for m_adding, m_editing and m_fitting: the flag is set for as
    // long as the guard lives.
    explicit ScopedFlag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~ScopedFlag() { m_flag = false; }
    bool& m_flag;
};

// Clamps a skin coordinate into [low, kSkinMaxCoordinate]: a left edge of -5 with low 0 gives 0,
// and so does a negative width.
int Clamped(int value, int low)
{
    return std::clamp(value, low, kSkinMaxCoordinate);
}

} // namespace

CStationsListCtrl::CStationsListCtrl(QObject* owner, QWidget* parent)
    : QTableView(parent)
    , m_owner(owner)
{
    // The model reads the catalogue member directly, so the catalogue must already be constructed,
    // which member order ensures.
    m_model = new CStationsListModel(m_catalogue, this);
    m_delegate = new CStationsListDelegate(this);
    setModel(m_model);
    setItemDelegate(m_delegate);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Row height follows the font: its height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(kMinimumLoadedWidth);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSortIndicatorShown(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Initial widths: 160 for column 0, 62 for each of the others.
    for (int i = 0; i < CStationsListModel::kColumns; ++i)
        header->resizeSection(i, i == 0 ? kDefaultFirstColumnWidth : kDefaultColumnWidth);
    connect(header, &QHeaderView::sectionClicked, this, &CStationsListCtrl::OnColumnClick);
    connect(header, &QHeaderView::customContextMenuRequested, this, &CStationsListCtrl::OnHeaderContextMenu);
    // Both signals pass the logical index of the column first, so OnSectionResized refits the
    // columns to the right of the one that was resized or moved.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) { OnSectionResized(column); });
    connect(header, &QHeaderView::sectionMoved, this, [this](int column) { OnSectionResized(column); });

    // paintEvent fills the viewport itself, with the background colour or the captured window
    // background.
    viewport()->setAutoFillBackground(false);
    const QPalette system = QApplication::palette(this);
    m_bkColor = system.color(QPalette::Base);
    m_delegate->SetColors(
        system.color(QPalette::Highlight), system.color(QPalette::HighlightedText), system.color(QPalette::Text));
    // Rows draw their selection themselves, in the skin's colour, which may be translucent.
    QPalette rows = palette();
    // With a transparent highlight Qt's own selection fill paints nothing; the header gets the
    // system palette back because setPalette on the view reaches its children too.
    rows.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(rows);
    header->setPalette(system);
    UpdateSortIndicator();

    // Created last, once the model and catalogue it works on are ready.
    m_worker = std::make_unique<CStationsListWorker>(m_catalogue, m_owner, WM_STATIONS_LIST_DONE);
}

CStationsListCtrl::~CStationsListCtrl()
{
    Stop();
}

void CStationsListCtrl::Init(const QString& databasePattern, const QString& userFilePath, const QString& shippedPattern)
{
    // The catalogue gets its files first; InitColumns then sets the titles, marking any column
    // that already has a filter.
    m_catalogue.SetFiles(databasePattern, userFilePath, shippedPattern);
    InitColumns();
}

void CStationsListCtrl::Stop()
{
    // The catalogue is marked closing before the worker is stopped, and the model is left with no
    // rows.
    m_catalogue.SetClosing();
    m_worker->Stop();
    ClearStations();
}

void CStationsListCtrl::ClearStations()
{
    m_catalogue.ClearStations();
    // The row count drops with the catalogue so that the view asks for no row that is gone.
    m_model->SetRowCount(0);
}

int CStationsListCtrl::FindTitleIndex(const QString& title)
{
    CStationCatalogue::Lock lock = m_catalogue.LockForLookup();
    // Gives -1 when the lookup lock is not obtained, just as for a title that is absent.
    return lock.owns_lock() ? m_catalogue.FindTitleIndex(title) : -1;
}

int CStationsListCtrl::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection: the first selected row is the only one; -1 when none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Maps the view row to a catalogue index through VisibleIndex. out is reset and given sourceIndex
// even when nothing is found, so callers get an empty item; returns whether a station was copied.
bool CStationsListCtrl::GetSelectedStation(CStationItem& out, uint8_t sourceIndex)
{
    out.Reset();
    bool found = false;
    const int row = SelectedRow();
    if (row >= 0) {
        CStationCatalogue::Lock lock = m_catalogue.LockForLookup();
        const int index = lock.owns_lock() ? m_catalogue.VisibleIndex(row) : -1;
        if (index >= 0) {
            out = m_catalogue.Stations().Get(size_t(index));
            found = true;
        }
    }
    out.SetCurrentSource(sourceIndex);
    return found;
}

int CStationsListCtrl::GetVisibleCount() const
{
    return m_model->rowCount();
}

void CStationsListCtrl::ReloadCatalogue()
{
    // Hiding deactivates the worker and requests a reload; UpdateVisibility shows the list again
    // only when the skin wants it, activating and restarting the worker.
    Hide();
    m_catalogue.RequestReload();
    UpdateVisibility();
}

void CStationsListCtrl::AddUserStation()
{
    // The flag keeps a second dialog from opening while this one's modal loop runs.
    if (m_adding)
        return;
    ScopedFlag open(m_adding);
    CStationDlg dialog;
    CStationItem record;
    // The dialog returns after a duplicate name, or when the user chooses to retry after a failed
    // save; Cancel in the dialog ends it.
    for (;;) {
        if (dialog.DoModal() != IDOK)
            return;
        dialog.GetItem(record);
        record.MarkAsUser();
        bool duplicate = false;
        bool saved = false;
        {
            // Held for the change and the save only, never across a dialog or a message box.
            CStationCatalogue::Lock lock = m_catalogue.LockUnbounded();
            // The user's file is rewritten from the catalogue, so the catalogue must hold it.
            m_catalogue.EnsureLoaded();
            // A title already held by any station counts as a duplicate, built-in stations
            // included.
            duplicate = m_catalogue.FindTitleIndex(record.GetTitle()) >= 0;
            if (!duplicate && m_catalogue.MergeStation(record)) {
                saved = m_catalogue.SaveUserStations();
                if (!saved) {
                    // Not in the file, so not in the catalogue either: a retry must not meet it.
                    const int index = m_catalogue.FindUserStation(record);
                    if (index >= 0)
                        m_catalogue.RemoveAt(index);
                }
            }
        }
        // Message boxes come only after the lock is released, so other users of the catalogue are
        // not kept waiting behind a modal loop.
        if (duplicate) {
            MessageBox(GetLangString(kTextSameName), QString(), MB_OK | MB_ICONINFORMATION);
            continue;
        }
        if (saved) {
            RestartWorker();
            return;
        }
        // Yes reopens the dialog; No and Cancel give up, and the worker is still restarted, as
        // after a successful save.
        if (MessageBox(GetLangString(kTextSaveError), QString(), MB_YESNOCANCEL | MB_ICONERROR) == IDYES)
            continue;
        RestartWorker();
        return;
    }
}

void CStationsListCtrl::EditStation(CStationItem& record)
{
    if (m_editing)
        return;
    ScopedFlag open(m_editing);
    CStationDlg dialog;
    dialog.SetItem(record);
    if (dialog.DoModal() != IDOK)
        return;
    // A built-in station's details are shown, but the change is refused only after OK, and nothing
    // is written.
    if (!record.IsUserStation()) {
        MessageBox(GetLangString(kTextCannotChange), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Taken before GetItem overwrites the caller's record, so the catalogue's own record can still
    // be found by its old values.
    const CStationItem original = record;
    dialog.GetItem(record);
    {
        CStationCatalogue::Lock lock = m_catalogue.LockUnbounded();
        m_catalogue.EnsureLoaded();
        // The record may be a copy (the playing station, the selected row): the change goes to the
        // catalogue's own record, which then moves to its place in title order.
        const int index = m_catalogue.FindUserStation(original);
        if (index >= 0) {
            CStationItem changed;
            dialog.GetItem(changed);
            m_catalogue.Replace(index, changed);
            m_catalogue.Reposition(index);
        }
        // The save result is not checked here, unlike in AddUserStation.
        m_catalogue.SaveUserStations();
    }
    viewport()->update();
    RestartWorker();
}

void CStationsListCtrl::EditSelected()
{
    CStationItem station;
    if (GetSelectedStation(station, 0))
        EditStation(station);
}

// Returns false when nothing is selected or the station is built in; true otherwise, whether or
// not the user confirmed.
bool CStationsListCtrl::DeleteUserStation()
{
    CStationItem station;
    if (!GetSelectedStation(station, 0))
        return false;
    if (!station.IsUserStation()) {
        MessageBox(GetLangString(kTextCannotDelete), QString(), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    QString question = GetLangString(kTextQuestionDelete);
    // The language text holds "%s" where the station's title goes.
    question.replace(QStringLiteral("%s"), station.GetTitle());
    if (MessageBox(question, QString(), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
        {
            CStationCatalogue::Lock lock = m_catalogue.LockUnbounded();
            m_catalogue.EnsureLoaded();
            const int index = m_catalogue.FindUserStation(station);
            if (index >= 0) {
                m_catalogue.RemoveAt(index);
                m_catalogue.SaveUserStations();
            }
        }
        viewport()->update();
        RestartWorker();
    }
    return true;
}

void CStationsListCtrl::SetSearchText(const QString& text)
{
    const QString trimmed = TrimStationField(text);
    // An unchanged search text, as CompareStationText judges it, does not restart the worker.
    if (CompareStationText(trimmed, m_searchText) == 0)
        return;
    m_searchText = trimmed;
    m_filter.words = CStationFilter::SplitSearchWords(trimmed);
    RestartWorker();
}

void CStationsListCtrl::SetColumnFilter(int column, const QString& value)
{
    if (column < 0 || column >= CStationsListModel::kColumns)
        return;
    const int field = CStationsListModel::ColumnField(column);
    // The filter is held per field, not per view column, and upper-cased; an empty value clears
    // it. InitColumns then updates the "* " marker.
    m_filter.columnFilters[size_t(field)] = CharUpper(value);
    InitColumns();
    RestartWorker();
}

void CStationsListCtrl::SetOwnStationsOnly(bool ownOnly)
{
    m_filter.ownStationsOnly = ownOnly;
    RestartWorker();
}

void CStationsListCtrl::OnColumnClick(int column)
{
    if (column < 0 || column >= CStationsListModel::kColumns)
        return;
    setFocus();
    const int field = CStationsListModel::ColumnField(column);
    // Clicking the sorted column flips its direction; another column becomes the sort column,
    // ascending.
    if (field == m_filter.sortColumn) {
        m_filter.ascending = !m_filter.ascending;
    } else {
        m_filter.sortColumn = field;
        m_filter.ascending = true;
    }
    // Clicking a filtered column also drops its filter, so clicking "* Genre" both sorts by genre
    // and shows every genre.
    if (m_filter.HasFilter(field)) {
        m_filter.columnFilters[size_t(field)].clear();
        InitColumns();
    }
    UpdateSortIndicator();
    RestartWorker();
}

void CStationsListCtrl::RestartWorker()
{
    // The worker gets a copy of the current filter before each restart; this is the only place
    // m_filter's changes reach it, apart from ShowHeaderMenu.
    m_worker->SetFilter(m_filter);
    m_worker->Restart();
}

void CStationsListCtrl::SetActive(bool active)
{
    // A list shown again reads the files afresh, however soon that happens.
    if (!active)
        m_catalogue.RequestReload();
    m_worker->SetActive(active);
}

void CStationsListCtrl::SetPlayingSource(const QString& url)
{
    m_model->SetPlayingSource(url);
    viewport()->update();
}

void CStationsListCtrl::Refresh()
{
    // The row count comes from what the catalogue has published, and the columns are refitted to
    // the viewport.
    m_model->SetRowCount(m_catalogue.PublishedVisibleCount());
    UpdateSortIndicator();
    FitColumns(-1);
    viewport()->update();
}

void CStationsListCtrl::UpdateVisibility()
{
    // Shown, activated, restarted and repainted at once; when hidden by the skin, Hide runs only
    // if the worker is still active, so repeated calls do not restart it.
    if (m_skinVisible) {
        show();
        SetActive(true);
        RestartWorker();
        repaint();
    } else if (m_worker->IsActive()) {
        Hide();
    }
}

void CStationsListCtrl::Hide()
{
    hide();
    SetActive(false);
    RestartWorker();
}

void CStationsListCtrl::ShowIfNeeded(bool show)
{
    // Showing goes through UpdateVisibility, so the skin's "visible" key can still keep the list
    // hidden.
    if (show) {
        if (isHidden())
            UpdateVisibility();
    } else if (!isHidden()) {
        Hide();
    }
}

void CStationsListCtrl::LoadSkin(CXMLSettings& skin, const QString& section, const QRect& defaultRect)
{
    const QPalette colors = QApplication::palette(this);
    // The highlight colour is read as ARGB and may be translucent; the other colours are read as
    // BGR values and converted.
    const QColor highlight = QColor::fromRgba(
        skin.GetColorArgb(section, QStringLiteral("HighLightColor"), colors.color(QPalette::Highlight).rgb()));
    const QColor highlightText = ColorFromBgr(skin.GetColor(
        section, QStringLiteral("HighLightTextColor"), BgrFromColor(colors.color(QPalette::HighlightedText))));
    const QColor text
        = ColorFromBgr(skin.GetColor(section, QStringLiteral("TextColor"), BgrFromColor(colors.color(QPalette::Text))));
    m_delegate->SetColors(highlight, highlightText, text);
    SetBkColor(ColorFromBgr(skin.GetColor(section, QStringLiteral("BkColor"), BgrFromColor(m_bkColor))));
    m_transparent = skin.GetInt(section, QStringLiteral("Transparent"), 0, true) != 0;
    // Without transparency the captured window background is dropped, and paintEvent fills with
    // the background colour.
    if (!m_transparent)
        m_background = QPixmap();

    const RECT rect
        = skin.GetRect(section, defaultRect.x(), defaultRect.y(), defaultRect.width(), defaultRect.height());
    // The skin's RECT edges become x, y, width and height, each clamped: right 100 and left 150
    // give width 0.
    setGeometry(SkinRectWithin(QRect(Clamped(rect.left, 0), Clamped(rect.top, 0), Clamped(rect.right - rect.left, 0),
                                   Clamped(rect.bottom - rect.top, 0)),
        this));

    // Only the value 1 shows the list; 0, 2 or any other value hides it.
    m_skinVisible = skin.GetInt(section, QStringLiteral("visible"), 1, true) == 1;
    if (m_skinVisible)
        UpdateVisibility();
    else
        Hide();
    FitColumns(-1);
    viewport()->update();
}

// Copies the part of the window surface under this control, in device pixels. With geometry (10,20
// 300x200) at ratio 2 it copies (20,40 600x400) and keeps ratio 2, so it draws at 300x200 logical
// pixels.
void CStationsListCtrl::CaptureBackground(const QPixmap& windowSurface)
{
    if (!m_transparent || windowSurface.isNull()) {
        m_background = QPixmap();
        return;
    }
    const qreal ratio = windowSurface.devicePixelRatio();
    const QRect area = geometry();
    m_background = windowSurface.copy(QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
    m_background.setDevicePixelRatio(ratio);
    viewport()->update();
}

void CStationsListCtrl::SetBkColor(const QColor& color)
{
    // Kept both for paintEvent and as the viewport's Base colour.
    m_bkColor = color;
    QPalette colors = viewport()->palette();
    colors.setColor(QPalette::Base, color);
    viewport()->setPalette(colors);
    viewport()->update();
}

void CStationsListCtrl::LoadColumnWidths(CXMLSettings& settings, const QString& section)
{
    QHeaderView* header = horizontalHeader();
    {
        // While the flag is set, each resizeSection's sectionResized signal does not trigger a
        // refit; a single fit runs after the loop.
        ScopedFlag fitting(m_fitting);
        for (int i = 0; i < header->count(); ++i) {
            // Keys are "ColumnWidth<i>" by logical column: 160 for column 0 and 62 for the others
            // when absent, never below 8.
            const int width = settings.GetInt(section, QStringLiteral("ColumnWidth%1").arg(i),
                i == 0 ? kDefaultFirstColumnWidth : kDefaultColumnWidth, false);
            header->resizeSection(i, std::max(width, kMinimumLoadedWidth));
        }
    }
    FitColumns(-1);
    header->viewport()->update();
    viewport()->update();
}

void CStationsListCtrl::SaveColumnWidths(CXMLSettings& settings, const QString& section)
{
    SaveColumnWidths(settings, section, ColumnWidths());
}

QList<int> CStationsListCtrl::ColumnWidths() const
{
    QList<int> widths;
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        widths.append(header->sectionSize(i));
    return widths;
}

void CStationsListCtrl::SaveColumnWidths(CXMLSettings& settings, const QString& section, const QList<int>& widths)
{
    // One "ColumnWidth<i>" key for each entry of widths, in the order given.
    for (int i = 0; i < widths.size(); ++i)
        settings.SetInt(section, QStringLiteral("ColumnWidth%1").arg(i), widths.at(i));
}

void CStationsListCtrl::InitColumns()
{
    for (int i = 0; i < CStationsListModel::kColumns; ++i) {
        QString title = GetLangString(kTextFirstColumnTitle + i);
        if (m_filter.HasFilter(CStationsListModel::ColumnField(i)))
            title.prepend(QStringLiteral("* "));
        m_model->SetColumnTitle(i, title);
    }
}

// Columns at visual positions up to the pivot keep their widths; those after it are scaled in
// proportion to fill the viewport. With the pivot at 0, a first column of 160, three others of 100
// and a viewport of 610, each becomes 450 * 100 / 300 = 150.
void CStationsListCtrl::FitColumns(int changedColumn)
{
    // resizeSection below emits sectionResized, which would re-enter here through
    // OnSectionResized.
    if (m_fitting)
        return;
    ScopedFlag fitting(m_fitting);
    QHeaderView* header = horizontalHeader();
    const int columns = std::min(header->count(), int(CStationsListModel::kColumns));
    // Without a valid changed column the pivot is visual position 0, whichever logical column
    // stands there.
    const int pivot = changedColumn < 0 || changedColumn >= columns ? 0 : header->visualIndex(changedColumn);
    int kept = 0;
    int rest = 0;
    for (int i = 0; i < columns; ++i)
        (header->visualIndex(i) <= pivot ? kept : rest) += header->sectionSize(i);
    if (rest > 0) {
        // When the kept columns are wider than the viewport, available is negative and every later
        // column drops to kMinimumFittedWidth.
        const int available = viewport()->width() - kept;
        for (int i = 0; i < columns; ++i) {
            if (header->visualIndex(i) > pivot) {
                // The product is widened to 64 bits, since a width times the available space can
                // overflow int.
                const int width = int(qint64(header->sectionSize(i)) * available / rest);
                header->resizeSection(i, std::max(width, kMinimumFittedWidth));
            }
        }
    }
    header->viewport()->update();
    viewport()->update();
}

void CStationsListCtrl::OnSectionResized(int column)
{
    if (!m_fitting)
        FitColumns(column);
}

void CStationsListCtrl::UpdateSortIndicator()
{
    horizontalHeader()->setSortIndicator(
        m_filter.sortColumn, m_filter.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CStationsListCtrl::OnHeaderContextMenu(const QPoint& pos)
{
    setFocus();
    QHeaderView* header = horizontalHeader();
    ShowHeaderMenu(header->logicalIndexAt(pos), header->mapToGlobal(pos));
}

void CStationsListCtrl::ShowHeaderMenu(int column, const QPoint& globalPos)
{
    // Column 0 has only the own-stations switch; the other columns list values to filter by.
    if (column == 0) {
        QMenu menu(this);
        QAction* own = menu.addAction(MenuText(GetLangString(kTextOwnStationsOnly)));
        own->setCheckable(true);
        own->setChecked(m_filter.ownStationsOnly);
        if (menu.exec(globalPos) == own)
            SetOwnStationsOnly(!m_filter.ownStationsOnly);
        return;
    }
    if (column < 1 || column >= CStationsListModel::kColumns)
        return;

    // The values of the shown stations, in the order of the column: the rows are sorted by it first.
    const int field = CStationsListModel::ColumnField(column);
    QStringList values;
    {
        CStationCatalogue::Lock lock = m_catalogue.LockUnbounded();
        // The list stays sorted by this column afterwards. The worker is given the new filter
        // without a restart, since the visible rows are sorted here directly.
        m_filter.sortColumn = field;
        m_filter.ascending = true;
        m_worker->SetFilter(m_filter);
        m_filter.Sort(m_catalogue.Visible(), m_catalogue.Stations());
        QString previous;
        // Only adjacent equal values are merged, which removes every repeat because the rows were
        // just sorted by this field.
        for (unsigned index : m_catalogue.Visible()) {
            const QString& value = m_catalogue.Stations().Shared(index, field);
            if (value != previous) {
                values.append(value);
                previous = value;
            }
        }
    }
    UpdateSortIndicator();
    viewport()->update();

    // Declared before the menu, so the style outlives the menu that uses it.
    ScrollableMenuStyle style;
    QMenu menu(this);
    menu.setStyle(&style);
    QAction* remove = nullptr;
    if (m_filter.HasFilter(field)) {
        remove = menu.addAction(MenuText(GetLangString(kTextRemoveFilter)));
        menu.addSeparator();
    }
    for (const QString& value : values)
        menu.addAction(MenuText(value))->setData(value);
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    // The chosen value comes from the action's data, not its escaped text; "remove filter" sets an
    // empty value, which clears the filter.
    SetColumnFilter(column, chosen == remove ? QString() : chosen->data().toString());
}

void CStationsListCtrl::ShowRowMenu(const QPoint& globalPos)
{
    CStationItem station;
    // Without a selection the station stays empty, and so does the sources submenu; OnCommand
    // refuses everything but add.
    GetSelectedStation(station, 0);

    QMenu menu(this);
    auto add = [](QMenu& into, const QString& text, int id) { into.addAction(MenuText(text))->setData(id); };
    add(menu, GetLangString(kTextPlay), kCommandPlay);
    QMenu* sources = menu.addMenu(MenuText(GetLangString(kTextSelectSource)));
    QStringList urls;
    station.GetSources(urls);
    // Each source's id is kCommandSource plus its slot, so skipping empty slots keeps the
    // remaining ids matched to their slots.
    for (int n = 0; n < urls.size(); ++n) {
        if (!urls.at(n).isEmpty())
            add(*sources, urls.at(n), kCommandSource + n);
    }
    add(menu, GetLangString(kTextDetails), kCommandDetails);
    add(menu, GetLangString(kTextAddNew), kCommandAdd);
    menu.addSeparator();
    add(menu, GetLangString(kTextDelete), kCommandDelete);
    if (QAction* chosen = menu.exec(globalPos))
        OnCommand(chosen->data().toInt());
}

void CStationsListCtrl::OnCommand(int id)
{
    // Every command but add needs a selected row.
    if (id != kCommandAdd && SelectedRow() < 0) {
        MessageBox(GetLangString(kTextSelectStation), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    switch (id) {
    case kCommandPlay:
        PostToOwner(WM_STATIONS_LIST_PLAY, 0);
        break;
    case kCommandDetails:
        EditSelected();
        break;
    case kCommandAdd:
        AddUserStation();
        break;
    case kCommandDelete:
        DeleteUserStation();
        break;
    default:
        // A source command posts its slot as WPARAM; plain play posts 0.
        if (id >= kCommandSource && id < int(kCommandSource) + int(CStationItem::MaxSlots))
            PostToOwner(WM_STATIONS_LIST_PLAY, WPARAM(id - kCommandSource));
        break;
    }
}

void CStationsListCtrl::PostToOwner(int message, WPARAM wParam)
{
    PostWindowMessage(m_owner.data(), message, wParam, 0);
}

void CStationsListCtrl::paintEvent(QPaintEvent* event)
{
    {
        // The background painter ends with this scope, before QTableView paints the same viewport.
        // The offset aligns the background, captured for the whole control, with the viewport,
        // which sits inside the header and frame.
        QPainter painter(viewport());
        if (m_transparent && !m_background.isNull())
            painter.drawPixmap(-viewport()->pos(), m_background);
        else
            painter.fillRect(event->rect(), m_bkColor);
    }
    QTableView::paintEvent(event);
    if (hasFocus() && currentIndex().isValid()) {
        QPainter painter(viewport());
        DrawFocusRow(painter);
    }
}

void CStationsListCtrl::DrawFocusRow(QPainter& painter)
{
    const int row = currentIndex().row();
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // One focus frame across the whole row, shifted by the horizontal scroll, rather than around
    // the current cell.
    option.rect = QRect(-horizontalOffset(), rowViewportPosition(row), horizontalHeader()->length(), rowHeight(row));
    option.backgroundColor = m_bkColor;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void CStationsListCtrl::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Reacting on release, and not on auto-repeat, posts one play request per key press.
    if (!event->isAutoRepeat() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
        PostToOwner(WM_STATIONS_LIST_PLAY, 0);
    QTableView::keyReleaseEvent(event);
}

void CStationsListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        PostToOwner(WM_STATIONS_LIST_PLAY, 0);
}

void CStationsListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus();
    // A menu opened from the keyboard appears at the mouse cursor; a point over the visible header
    // gives the header menu for the logical column there.
    const QPoint global = event->reason() == QContextMenuEvent::Keyboard ? QCursor::pos() : event->globalPos();
    QHeaderView* header = horizontalHeader();
    const QPoint inHeader = header->mapFromGlobal(global);
    if (header->isVisible() && header->rect().contains(inHeader))
        ShowHeaderMenu(header->logicalIndexAt(inHeader.x()), global);
    else
        ShowRowMenu(global);
}
