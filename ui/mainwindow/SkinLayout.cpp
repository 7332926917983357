/*
 * Dresses the main window in the chosen skin and rebuilds the colours that follow from it.
 * ApplySkin opens the skin through a CSkin, falling back to the default skin when the chosen one
 * cannot be opened. It fades a shown window out, then sets the frame and position and dresses each
 * button, label and control from the skin's settings. It then paints the background and hands that
 * picture to the controls. ApplyLayoutPalette derives the window palette and the list's
 * scroll-bar, corner and header style from the list's final colours, so it runs after the list is
 * dressed; the dressed hook runs before the window fades back in.
 */
#include "ui/mainwindow/SkinLayout.h"

#include "ui/controls/FilterBox.h"
#include "ui/controls/GdipButton.h"
#include "ui/controls/HyperStatic.h"
#include "ui/controls/SliderCtrlEx.h"
#include "ui/controls/SpectrumButton.h"
#include "ui/options/PropSkins.h"
#include "ui/skin/ListColor.h"
#include "ui/skin/Skin.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/WindowFader.h"
#include "ui/stationlist/StationsListCtrl.h"
#include "ui/stationlist/StationsListDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>

#include <utility>

namespace
{

// Used when the chosen skin's folder or settings file cannot be opened; it is also written back
// into the skins page, so the options show the skin that is really on.
const QString kDefaultSkin = QStringLiteral("Standard");

// One row per image button: a pointer to the Controls member, so one table drives both dressing
// and the background copy in CreateBackgroundBrush, the skin section, the place used when the
// section gives none, and whether the button has an alternate image.
struct ButtonPlace {
    CGdipButton* CSkinLayout::Controls::*button;
    const char* section;
    int x, y, width, height;
    bool alternate;
};

// The image buttons in the order they are dressed, with the places used when a skin gives none.
const ButtonPlace kButtonPlaces[] = {
    { &CSkinLayout::Controls::exit, "Exit", 351, 273, 33, 34, false },
    { &CSkinLayout::Controls::options, "Options", 318, 273, 33, 34, false },
    { &CSkinLayout::Controls::mute, "Mute", 141, 273, 33, 34, true },
    { &CSkinLayout::Controls::favorites, "Favorites", 285, 273, 33, 34, false },
    { &CSkinLayout::Controls::rec, "Rec", 108, 273, 33, 34, true },
    { &CSkinLayout::Controls::next, "Next", 75, 273, 33, 34, false },
    { &CSkinLayout::Controls::back, "Back", 42, 273, 33, 34, false },
    { &CSkinLayout::Controls::play, "Play", 9, 273, 33, 34, true },
    { &CSkinLayout::Controls::sources, "Sources", 9, 244, 131, 26, false },
    { &CSkinLayout::Controls::filterLabel, "FilterLabel", 231, 8, 24, 24, false },
    { &CSkinLayout::Controls::minimize, "Minimize", 200, 8, 1, 1, false },
    { &CSkinLayout::Controls::expand, "Expand", 400, 8, 0, 0, false },
    { &CSkinLayout::Controls::onTop, "OnTop", 400, 8, 0, 0, true },
};

// Default place of the list, given to both LoadSkin calls in ApplySkin so the second load puts the
// list on the same rectangle as the first.
const QRect kDefaultListRect(11, 33, 369, 153);

} // namespace

CSkinLayout::CSkinLayout(const Controls& controls, CPropSkins& skins, const Layout& layout,
    std::function<QString()> appFolder, std::function<void()> dressed)
    : m_controls(controls)
    , m_skins(skins)
    , m_layout(layout)
    , m_appFolder(std::move(appFolder))
    , m_dressed(std::move(dressed))
{
}

// A minimised window counts as not shown, so ApplySkin fades only a window the user can see.
bool CSkinLayout::IsShown() const
{
    return m_controls.window.isVisible() && !m_controls.window.isMinimized();
}

void CSkinLayout::ApplySkin(int fadeMs, bool force)
{
    // Without force, choosing the skin already on does nothing; after a fallback both names hold
    // the default, so the next unforced call with that choice also returns here.
    if (!force && m_skins.m_skin == m_skinName)
        return;
    m_skinName = m_skins.m_skin;
    ++m_applyCount;

    CSkin skin;
    bool& layoutExpanded = m_layout.expanded;
    const QString appFolder = m_appFolder();
    // expanded starts from the layout, and SetSkinPath turns it off when the skin has no expanded
    // variant; it is reset before the fallback so the default skin gets the layout's own choice,
    // then written back so the position picked below matches the variant actually opened.
    bool expanded = layoutExpanded;
    if (!skin.SetSkinPath(appFolder, m_skinName, expanded)) {
        m_skins.m_skin = kDefaultSkin;
        m_skinName = kDefaultSkin;
        expanded = layoutExpanded;
        skin.SetSkinPath(appFolder, kDefaultSkin, expanded);
    }
    layoutExpanded = expanded;

    // Both are read before ApplyWindowFrame, which may change the window flags and so hide the
    // window: wasShown decides the fade-in, and wasMinimized brings a minimised window back
    // minimised instead of leaving it hidden.
    const bool wasShown = IsShown();
    QWidget& window = m_controls.window;
    const bool wasMinimized = window.isVisible() && window.isMinimized();
    if (wasShown)
        CWindowFader::FadeOut(&window, fadeMs);

    skin.ApplyWindowFrame(&window, layoutExpanded ? m_layout.expandedPos : m_layout.windowPos);
    CXMLSettings& settings = skin.Settings();
    // The background, the largest picture, decodes on a worker while the controls are dressed.
    const QString background
        = settings.GetString(QStringLiteral("Window"), QStringLiteral("Background"), QStringLiteral("bg.jpg"), true);
    // Requested at the same size and ratio that CreateBackgroundBrush paints at below.
    skin.PrepareBackground(background, window.size(), window.devicePixelRatioF());
    m_authorName
        = settings.GetString(QStringLiteral("Author"), QStringLiteral("Name"), QStringLiteral("unknown author"), true);
    m_authorUrl = settings.GetString(QStringLiteral("Author"), QStringLiteral("URL"), QStringLiteral("..."), true);

    for (const ButtonPlace& place : kButtonPlaces)
        skin.ApplyButtonSkin(*(m_controls.*place.button), QString::fromLatin1(place.section), place.x, place.y,
            place.width, place.height, place.alternate);
    m_controls.sources->SetHideText(false);

    m_controls.spectrum.LoadSkin(settings, QStringLiteral("Spectrum"), 147, 213, 132, 54);
    m_controls.list.LoadSkin(settings, QStringLiteral("List"), kDefaultListRect);
    m_controls.volume.LoadSkin(settings, skin.Images(), QStringLiteral("Volume"), 281, 234, 107, 33);
    m_controls.filter.LoadSkin(settings, QStringLiteral("Filter"), 255, 10, 126, 21);
    skin.PlaceControl(&m_controls.bufferIndicator, QStringLiteral("BufferIndicator"), 86, 229, 48, 11);
    skin.ApplyLabelSkin(m_controls.songTitle, QStringLiteral("SongTitle"), 0, 0, 0, 0);
    skin.ApplyLabelSkin(m_controls.status, QStringLiteral("Status"), 11, 210, 126, 13);
    skin.ApplyLabelSkin(m_controls.foundNumber, QStringLiteral("FoundNumber"), 11, 15, 197, 13);
    skin.ApplyLabelSkin(m_controls.rotatedInfo, QStringLiteral("RotatedInfo"), 11, 192, 368, 13);
    skin.ApplyLabelSkin(m_controls.bufferInfo, QStringLiteral("BufferInfo"), 11, 228, 71, 13);

    // Painted after the controls are dressed; it may set the list's colour from the picture, which
    // the second list load then overrides where the skin names one.
    CreateBackgroundBrush(skin, background);
    // The list's own keys win over the colour taken from the background.
    m_controls.list.LoadSkin(settings, QStringLiteral("List"), kDefaultListRect);
    // The list keeps the same picture the other controls copied, taken once its colours are final.
    m_controls.list.CaptureBackground(m_background);
    // Runs last because it reads the list's final background and row colours.
    ApplyLayoutPalette();

    // Lets the owner update what depends on the new skin before the window is shown again.
    m_dressed();

    if (wasShown)
        CWindowFader::FadeIn(&window, fadeMs);
    else if (wasMinimized)
        window.showMinimized();
    // Redraw repaints only framed windows; update schedules a paint in every case.
    skin.Redraw(&window);
    window.update();
}

// The fill is the window's Button colour, so an image that cannot be read leaves a plain panel and
// an invalid list colour; only a valid sampled colour replaces the list's.
void CSkinLayout::CreateBackgroundBrush(CSkin& skin, const QString& imageName)
{
    const QWidget& window = m_controls.window;
    const SkinBackground background = skin.PaintBackground(
        imageName, window.size(), window.devicePixelRatioF(), window.palette().color(QPalette::Button));
    if (background.listColor.isValid())
        m_controls.list.SetBkColor(background.listColor);
    m_background = background.picture;

    // Each image button in the table, each label, the spectrum, the volume and the filter get the
    // same picture, so a button added to the table gets it without a change here.
    for (const ButtonPlace& place : kButtonPlaces)
        (m_controls.*place.button)->CopyParentBackground(m_background);
    for (CHyperStatic* label : { &m_controls.songTitle, &m_controls.status, &m_controls.foundNumber,
             &m_controls.rotatedInfo, &m_controls.bufferInfo })
        label->CopyParentBackground(m_background);
    m_controls.spectrum.CopyParentBackground(m_background);
    m_controls.volume.CopyParentBackground(m_background);
    m_controls.filter.CopyParentBackground(m_background);
}

void CSkinLayout::ApplyLayoutPalette()
{
    // The buffer bar, the header of the list and the drop-downs follow the skin's list colours.
    QWidget& window = m_controls.window;
    CStationsListCtrl& list = m_controls.list;
    const CStationsListDelegate& rows = list.Delegate();
    const QColor base = list.BkColor();
    // Dark means lightness under 0.5: a base of rgb(40,40,40) has lightness about 0.16, so Window
    // becomes 15% lighter; a light base is darkened instead, so panels stand slightly apart from
    // the list either way.
    const bool dark = base.lightnessF() < 0.5;
    QPalette colors = window.palette();
    QColor highlight = rows.HighlightColor();
    // The palette's highlight is always fully opaque, whatever alpha the row delegate's colour
    // has.
    highlight.setAlpha(255);
    colors.setColor(QPalette::Window, dark ? base.lighter(115) : base.darker(105));
    colors.setColor(QPalette::Base, base);
    colors.setColor(QPalette::AlternateBase, dark ? base.lighter(110) : base.darker(103));
    colors.setColor(QPalette::Button, dark ? base.lighter(125) : base.darker(108));
    colors.setColor(QPalette::Text, rows.TextColor());
    colors.setColor(QPalette::WindowText, rows.TextColor());
    colors.setColor(QPalette::ButtonText, rows.TextColor());
    colors.setColor(QPalette::Highlight, highlight);
    colors.setColor(QPalette::HighlightedText, rows.HighlightTextColor());
    colors.setColor(QPalette::Light, dark ? base.lighter(160) : QColor(Qt::white));
    colors.setColor(QPalette::Dark, dark ? base.darker(150) : base.darker(140));
    colors.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    colors.setColor(QPalette::ToolTipBase, base);
    colors.setColor(QPalette::ToolTipText, rows.TextColor());
    window.setPalette(colors);

    // Slim scroll bars and a flat header in the list's colours, in place of the style's grey ones.
    QColor handle = rows.TextColor();
    handle.setAlpha(70);
    QColor handleHot = rows.TextColor();
    handleHot.setAlpha(130);
    QColor line = rows.TextColor();
    line.setAlpha(40);
    QColor caption = rows.TextColor();
    caption.setAlpha(170);
    auto rgba = [](const QColor& color) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    const QString bars = QStringLiteral("QScrollBar { background: transparent; margin: 2px; }"
                                        "QScrollBar:vertical { width: 10px; } QScrollBar:horizontal { height: 10px; }"
                                        "QScrollBar::handle { background: %1; border-radius: 3px; margin: 0 1px; }"
                                        "QScrollBar::handle:vertical { min-height: 24px; } "
                                        "QScrollBar::handle:horizontal { min-width: 24px; margin: 1px 0; }"
                                        "QScrollBar::handle:hover { background: %2; }"
                                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                             .arg(rgba(handle), rgba(handleHot));
    list.verticalScrollBar()->setStyleSheet(bars);
    list.horizontalScrollBar()->setStyleSheet(bars);
    // Where both bars show, the corner between them is the list's own colour, not the style's framed
    // panel (a dark square on a dark list).
    QWidget* corner = list.cornerWidget();
    // Created on the first call and parented to the list, which owns it; later calls only recolour
    // it.
    if (!corner) {
        corner = new QWidget(&list);
        corner->setAutoFillBackground(true);
        list.setCornerWidget(corner);
    }
    QPalette cornerColors = corner->palette();
    cornerColors.setColor(QPalette::Window, base);
    corner->setPalette(cornerColors);
    list.horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView { background: %1; border: none; }"
                       "QHeaderView::section { background: %1; color: %2; border: none; border-bottom: 1px solid %3;"
                       " padding: 1px 6px; }")
            .arg(rgba(base), rgba(caption), rgba(line)));
}
