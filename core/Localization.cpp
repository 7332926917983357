/*
 * Provides the program's UI texts by numeric id. LANGUAGE_TABLE pairs each id with a section, key
 * and English text. LoadStrings reads every row from the active .lng file through CXMLSettings,
 * with the English text as the default, into a vector indexed by id. A single CLocalization is
 * created lazily by LoadedInstance or LoadLanguage under a recursive mutex. GetLangString and
 * GetLanguageFileName return references into it, and those references last only until
 * ReloadLanguage or ReleaseSharedObjectAtExit destroys it. BuildLanguageMenu lists the .lng files
 * and records file and command-id pairs, which SelectLanguageByMenuId uses to reload.
 * FormatLangText fills %d and %s placeholders.
 */
#include "core/Localization.h"

#include "core/ErrorLog.h"
#include "core/XMLSettings.h"

#include <QDir>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace
{

// Ids are neither sorted nor contiguous (11 is absent, 112 comes after 103), because LoadStrings
// sizes the text vector by the largest id. Every id must be unique: a later row with the same id
// overwrites the earlier one's text.
const LanguageRow LANGUAGE_TABLE[] = {
    { 1, "Radio", "Playing", "Playing" },
    { 2, "Radio", "Connecting", "Connecting..." },
    { 3, "Radio", "Stopping", "Stopping..." },
    { 4, "Radio", "Stopped", "Stopped." },
    { 5, "Radio", "Init", "Initialization..." },
    { 6, "Radio", "InitError", "Cannot initialize." },
    { 7, "Radio", "InitDone", "Initialization completed." },
    { 8, "Radio", "ConnectError", "Cannot connect." },
    { 9, "Radio", "Buffering", "Buffering..." },
    { 10, "Radio", "PlayingError", "Connection Error." },
    { 12, "Radio", "Buffer", "Buffer: %d%%" },
    { 100, "MainWindow", "Exit", "Exit" },
    { 101, "MainWindow", "Play", "Play" },
    { 102, "MainWindow", "Stop", "Stop" },
    { 103, "MainWindow", "Back", "Back" },
    { 112, "MainWindow", "Forward", "Forward" },
    { 104, "MainWindow", "Mute", "Mute" },
    { 110, "MainWindow", "Unmute", "Unmute" },
    { 105, "MainWindow", "Recording", "Rec" },
    { 111, "MainWindow", "StopRecording", "Stop Rec" },
    { 106, "MainWindow", "StationsNumber", "Stations found: %d" },
    { 107, "MainWindow", "About", "About" },
    { 108, "MainWindow", "Language", "Language" },
    { 109, "MainWindow", "Clipboard", "Copy URL to Clipboard" },
    { 113, "MainWindow", "Expand", "Expand/Collapse" },
    { 114, "MainWindow", "OnTop", "Always on top" },
    { 115, "MainWindow", "Hide", "Hide" },
    { 116, "MainWindow", "WindowMenu", "Window" },
    { 117, "MainWindow", "ClipboardMenu", "Clipboard" },
    { 118, "MainWindow", "PlayFromClipboard", "Play URL from Clipboard" },
    { 200, "StationDlg", "CreateNewTitle", "Create new station" },
    { 222, "StationDlg", "StationDetailsTitle", "Station details" },
    { 201, "StationDlg", "Title", "* Title:" },
    { 202, "StationDlg", "WebPage", "Web page:" },
    { 223, "StationDlg", "Description", "Description:" },
    { 203, "StationDlg", "Genre", "Genre:" },
    { 204, "StationDlg", "County", "Country:" },
    { 218, "StationDlg", "SourceURL", "Source URL:" },
    { 205, "StationDlg", "Details", "Details" },
    { 206, "StationDlg", "AddNewStation", "Add New Station" },
    { 207, "StationDlg", "DeleteStation", "Delete the station" },
    { 208, "StationDlg", "ShouldSelect", "Please select a radio station." },
    { 209, "StationDlg", "CannotChange", "You cannot change predefined stations." },
    { 210, "StationDlg", "QuestionDelete", "Are you really sure you want to delete the station \"%s\"?" },
    { 211, "StationDlg", "CannotDelete", "You cannot delete predefined stations." },
    { 212, "StationDlg", "RemoveFilter", "Remove Filter" },
    { 213, "StationDlg", "ShowOnlyMyStations", "Show only my own stations" },
    { 219, "StationDlg", "SameName", "There is another station with the same name. Please choose another name." },
    { 220, "StationDlg", "SaveError", "A problem appeared while creating new station. Do you want to try again?" },
    { 221, "StationDlg", "ChooseSource", "Select a source" },
    { 214, "StationDlg", "ColumnTitle", "Title" },
    { 215, "StationDlg", "ColumnCountry", "Country" },
    { 216, "StationDlg", "ColumnGenre", "Genre" },
    { 217, "StationDlg", "ColumnLanguage", "Language" },
    { 700, "Favorites", "Title", "Favorites" },
    { 701, "Favorites", "Add", "Add to favorites" },
    { 707, "Favorites", "MoveUp", "Move selected favorite up" },
    { 702, "Favorites", "Remove", "Remove from favorites" },
    { 703, "Favorites", "Empty", "No stations selected yet" },
    { 704, "Favorites", "ShouldSelect", "Please select a radio station first." },
    { 705, "Favorites", "TooMany", "Please remove some item first." },
    { 706, "Favorites", "AlreadyExist", "It's already there!" },
    { 300, "Message", "StopRecording", "Recording is in progress. Do you want to stop recording?" },
    { 301, "Message", "CannotStartRecording",
        "Cannot start recording. Probably not enough space or problem with dedicated folder or problems with "
        "encoder." },
    { 302, "Message", "Version", "%s, version %s %s" },
    { 303, "Message", "NewVersion", "There is new version %s available!" },
    { 304, "Message", "NewVersionLoad", "Click here to download and install new version." },
    { 306, "Message", "LatestVersion", "You have the latest version!" },
    { 307, "Message", "CheckingVersion", "Checking new version..." },
    { 308, "Message", "SkinCreatedBy", "Skin created by" },
    { 309, "Message", "TranslatedBy", "Translated by unknown author" },
    { 310, "Message", "InstallSkin", "Do you want to install the skin?" },
    { 311, "Message", "InstallSkinOverwrite", "Some files of the skin already exist. Do you want to overwrite?" },
    { 312, "Message", "InstallSkinEroor", "Wasn't able to install the skin. Some problems to write to skins folder." },
    { 400, "Properties", "Title", "Options" },
    { 401, "Properties\\General", "Title", "General" },
    { 402, "Properties\\General", "AutoStart", "Start with the desktop session" },
    { 403, "Properties\\General", "AutoPlay", "Automatically start playing after startup" },
    { 404, "Properties\\General", "Crossfade", "Crossfade between stations" },
    { 405, "Properties\\General", "CheckUpdate", "Check for new version" },
    { 406, "Properties\\General", "Normalization", "Volume level normalization" },
    { 407, "Properties\\General", "ClearSearch", "Clear Search History" },
    { 408, "Properties\\General", "SearchCleared", "Search History successfuly cleared." },
    { 622, "Properties\\General", "GlobalHotkeys", "Enable Global Hotkeys" },
    { 625, "Properties\\General", "MinimizeToTray", "Minimize window to system tray" },
    { 500, "Properties\\Advanced", "Title", "Advanced" },
    { 501, "Properties\\Advanced", "Device", "Audio device" },
    { 502, "Properties\\Advanced", "DefaultDevice", "Standard audio device" },
    { 503, "Properties\\Advanced", "DeviceChange", "Changes will be applied to the next station change" },
    { 504, "Properties\\Advanced", "AlwaysShowtitle", "Always show station name in the window title" },
    { 505, "Properties\\Advanced", "SelectSkin", "Skin:" },
    { 506, "Properties\\Advanced", "SkinPage", "Skins" },
    { 507, "Properties\\Advanced", "PictureArt", "Show pictures related to songs" },
    { 614, "Properties\\Rec", "Title", "Recording" },
    { 617, "Properties\\Rec", "Folder", "Folder for recordings:" },
    { 619, "Properties\\Rec", "FolderTitle", "Folder for recordings" },
    { 620, "Properties\\Rec", "FolderMessage", "Please select a folder where all your recordings will be stored." },
    { 615, "Properties\\Rec", "Bitrate", "Bitrate" },
    { 616, "Properties\\Rec", "SplitByTracks", "Split recordings by tracks" },
    { 626, "Properties\\Rec", "Prebuffering", "Record full songs from the begining (higher CPU usage)" },
    { 618, "Properties\\Rec", "AutoBitrate", " auto " },
    { 621, "Properties\\Rec", "DontWriteExist", "Dont record a track if the same track is alredy exist" },
    { 623, "Properties\\Rec", "OpenFolder", "Open Folder" },
    { 624, "Properties\\Rec", "SplitBySize", "Split recordings by size" },
    { 800, "EQUALIZER", "Title", "Equalizer" },
    { 801, "EQUALIZER", "Off", "Off" },
    { 802, "EQUALIZER", "Jazz", "Jazz" },
    { 803, "EQUALIZER", "Pop", "Pop" },
    { 804, "EQUALIZER", "Rock", "Rock" },
    { 805, "EQUALIZER", "Classic", "Classic" },
    { 850, "PictureArt", "Open", "Open" },
    { 851, "PictureArt", "Close", "Close" },
    { 852, "PictureArt", "Disable", "Disable" },
};

// Loaded when a text is asked for before any LoadLanguage call.
const QString DEFAULT_LANGUAGE_FILE = QStringLiteral("English.lng");

// Guards the instance pointer against two first users creating it at once. The texts themselves are
// replaced only by reloads on the UI thread.
std::recursive_mutex instanceMutex;
std::unique_ptr<CLocalization> instance; // guarded by instanceMutex

CLocalization& LoadedInstance()
{
    // The mutex is recursive because LoadLanguage locks it again from here, and
    // SelectLanguageByMenuId, ReloadLanguage and LoadLanguage nest three locks on one thread.
    std::lock_guard lock(instanceMutex);
    if (!instance)
        LoadLanguage(DEFAULT_LANGUAGE_FILE);
    // The reference is used after the lock is released; it stays valid only until the next
    // ReloadLanguage or ReleaseSharedObjectAtExit.
    return *instance;
}

// "English.lng" shows as "English"; leading dots are skipped.
QString MenuText(const QString& fileName)
{
    // For "..hidden.lng", begin becomes 2 and dot is 8, so mid(2, 6) gives "hidden"; a name with
    // no later dot is kept from begin to its end.
    qsizetype begin = 0;
    while (begin < fileName.size() && fileName[begin] == u'.')
        ++begin;
    const qsizetype dot = fileName.indexOf(u'.', begin);
    return fileName.mid(begin, dot < 0 ? -1 : dot - begin);
}

} // namespace

std::span<const LanguageRow> BuiltInLanguageTable()
{
    // A span over the static array, valid for the whole run.
    return LANGUAGE_TABLE;
}

// The fallback is returned for ids past the end of the text vector.
CLocalization::CLocalization()
    : m_languageFolder(GetAppFolder() + QStringLiteral("lang/"))
    , m_fallback(QStringLiteral("???"))
{
}

void CLocalization::LoadStrings()
{
    // The vector is rebuilt from empty, so its size again follows the table's largest id.
    m_texts.clear();
    // The folder is made on the first run, so that the active file can be written there. An installed
    // copy's data stays as it was installed, whoever runs it: what the reads add is dropped.
    if (!IsInstalledCopy())
        QDir().mkpath(m_languageFolder);
    // The path is the language folder plus m_fileName, so m_fileName must be set first, as
    // LoadLanguage does.
    CXMLSettings settings(m_languageFolder + m_fileName);
    for (const LanguageRow& row : LANGUAGE_TABLE) {
        // A key missing from the file gets the row's English text as its default.
        const QString text = settings.GetString(
            QString::fromUtf8(row.section), QString::fromUtf8(row.key), QString::fromUtf8(row.english), true);
        if (m_texts.size() <= row.id)
            m_texts.resize(row.id + 1);
        m_texts[row.id] = text;
    }
    if (IsInstalledCopy())
        settings.DiscardChanges();
}

void LoadLanguage(const QString& fileName)
{
    std::lock_guard lock(instanceMutex);
    // The first call creates the instance; later calls reuse it with its menu lists, changing only
    // the file name and the texts.
    if (!instance)
        instance = std::make_unique<CLocalization>();
    instance->m_fileName = fileName;
    instance->LoadStrings();
}

const QString& GetLangString(int id)
{
    // Negative ids throw. Ids past the vector get m_fallback, and unused ids inside it get an
    // empty text.
    if (id < 0)
        throw std::invalid_argument("negative language string id");
    const CLocalization& strings = LoadedInstance();
    return id < strings.m_texts.size() ? strings.m_texts[id] : strings.m_fallback;
}

// Values are used in order, whatever the letter. "Buffer: %d%%" with {"42"} gives "Buffer: 42%",
// and "%s, version %s %s" with two values leaves the last "%s" as written. A '%' before any other
// character, or at the end, is copied as it is.
QString FormatLangText(const QString& format, const QStringList& values)
{
    QString result;
    result.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size()) {
            const QChar kind = format.at(i + 1);
            if (kind == u'%') {
                result += u'%';
                ++i;
                continue;
            }
            // %d and %s both insert the next string unchanged; no number formatting happens here.
            if ((kind == u'd' || kind == u's') && next < values.size()) {
                result += values.at(next++);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

const QString& GetLanguageFileName()
{
    // If no language is loaded yet, LoadedInstance loads the default file first.
    return LoadedInstance().m_fileName;
}

void ReloadLanguage(const QString& fileName)
{
    std::lock_guard lock(instanceMutex);
    // The whole instance goes, menu lists included, and every reference handed out earlier dies
    // with it.
    instance.reset();
    LoadLanguage(fileName);
}

QList<MenuEntry> BuildLanguageMenu(unsigned firstCommandId)
{
    CLocalization& strings = LoadedInstance();
    // Old pairs are dropped, so command ids from an earlier menu no longer select anything.
    strings.m_menuFiles.clear();
    strings.m_menuIds.clear();
    QList<MenuEntry> menu;
    // Only *.lng files are listed, sorted by name without regard to case; the first file gets
    // firstCommandId and each following one the next number.
    const QStringList files = QDir(strings.m_languageFolder)
                                  .entryList({ QStringLiteral("*.lng") }, QDir::Files, QDir::Name | QDir::IgnoreCase);
    unsigned commandId = firstCommandId;
    for (const QString& file : files) {
        strings.m_menuFiles.append(file);
        strings.m_menuIds.append(commandId);
        // The entry is checked only when its file name equals the loaded one exactly.
        menu.append(MenuEntry { MenuText(file), commandId, file == strings.m_fileName });
        ++commandId;
    }
    return menu;
}

void SelectLanguageByMenuId(unsigned commandId)
{
    std::lock_guard lock(instanceMutex);
    // Without an instance, no menu has been built, so there is nothing to select.
    if (!instance)
        return;
    const qsizetype index = instance->m_menuIds.indexOf(commandId);
    if (index < 0)
        return;
    // The name is copied out because ReloadLanguage destroys the instance that owns m_menuFiles.
    const QString fileName = instance->m_menuFiles.at(index);
    ReloadLanguage(fileName);
}

void ReleaseSharedObjectAtExit()
{
    std::lock_guard lock(instanceMutex);
    // A later GetLangString would create a fresh instance with the default language through
    // LoadedInstance.
    instance.reset();
}
