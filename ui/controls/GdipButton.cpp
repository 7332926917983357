/*
 * Draws a skinned button from cached pictures: each state's image is asked of the skin or read
 * from a path, decoded once at the button's device size, and painted over a copy of the background
 * into a pixmap kept until the background, scale or size changes. ApplySkin asks for the normal
 * images at once; the other states' file names wait in m_laterNames until the first paint queues
 * RequestLaterStates, or until one of those states is about to be shown. The hover flag picks the
 * shown picture and decides when the tool tip appears.
 */
#include "ui/controls/GdipButton.h"

#include "core/XMLSettings.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/SkinValues.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace
{

// Captions are taken up to this many characters.
constexpr int kMaxCaption = 63;

} // namespace

// Example: a 100-character text is cut to its first 63, and those are shortened in the middle only
// if still wider than width.
QString ButtonCaption(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.elidedText(text.left(kMaxCaption), Qt::ElideMiddle, width);
}

CGdipButton::CGdipButton(QWidget* parent)
    : QAbstractButton(parent)
    , CSkinnedControl(this)
{
    // Every paint covers the whole rectangle with a background copy, so Qt need not clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGdipButton::ApplySkin(CXMLSettings& skin, const std::shared_ptr<CSkinImages>& images, const QString& section,
    int x, int y, int width, int height, bool hasAlternate)
{
    PlaceFromSkin(skin, section, x, y, width, height);
    raise();
    m_textColor = ColorFromBgr(skin.GetColor(section, QStringLiteral("TextColor"), 0x00FFFFFF));
    ApplyVisibleKey(skin, section);
    // A skinned button starts without its caption; SetHideText(false) shows it.
    m_hideText = true;

    const QSize device = DeviceSize();
    const qreal scale = PaintScale();
    auto take = [&](Picture picture, const char* key, const char* suffix) {
        const QString name = skin.GetString(section, QString::fromLatin1(key), section + QLatin1String(suffix), true);
        m_paths[picture] = SkinFilePath(images->Folder(), name);
        if (picture == Normal || picture == AltNormal)
            m_sources[picture] = images->Request(name, device, scale);
        else
            m_laterNames[picture] = name;
    };
    // Everything from the previous skin goes first, so states this skin lacks (the alternates when
    // hasAlternate is false) keep no old image.
    for (int i = 0; i < PictureCount; ++i) {
        m_paths[i].clear();
        m_sources[i] = CSkinPicture();
        m_laterNames[i].clear();
        m_decoded[i] = QImage();
        m_decodedDone[i] = false;
    }
    m_laterImages = images;
    m_laterScheduled = false;
    take(Normal, "Image\\Normal", ".png");
    take(Hot, "Image\\Hot", "-hot.png");
    take(Pressed, "Image\\Pressed", "-pressed.png");
    if (hasAlternate) {
        take(AltNormal, "AltImage\\Normal", "-2.png");
        take(AltHot, "AltImage\\Hot", "-2-hot.png");
        take(AltPressed, "AltImage\\Pressed", "-2-pressed.png");
    }
    // The built pictures still hold the old skin; the next paint rebuilds the shown one.
    DiscardPictures();
    update();
}

void CGdipButton::SetAlternate(bool alternate)
{
    m_alternate = alternate;
    update();
}

bool CGdipButton::SetHideText(bool hide)
{
    m_hideText = hide;
    update();
    return true;
}

void CGdipButton::SetImage(Picture picture, const QString& path)
{
    m_paths[picture] = path;
    // A path set here replaces any skin image for the state: with no requested source, DecodeState
    // reads the file itself.
    m_sources[picture] = CSkinPicture();
    m_laterNames[picture].clear();
    m_decoded[picture] = QImage();
    m_decodedDone[picture] = false;
    m_pictures[picture] = QPixmap();
    update();
}

bool CGdipButton::SetImageNormal(const QString& path)
{
    SetImage(Normal, path);
    return true;
}

bool CGdipButton::SetImageHot(const QString& path)
{
    SetImage(Hot, path);
    return true;
}

bool CGdipButton::SetImagePressed(const QString& path)
{
    SetImage(Pressed, path);
    return true;
}

void CGdipButton::SetTooltipText(const QString& text, bool activate)
{
    if (text.isEmpty())
        return;
    m_tooltip = text;
    m_tooltipActive = activate;
}

CGdipButton::Picture CGdipButton::CurrentPicture() const
{
    if (isDown())
        return m_alternate ? AltPressed : Pressed;
    if (m_hover)
        return m_alternate ? AltHot : Hot;
    return m_alternate ? AltNormal : Normal;
}

void CGdipButton::OnBackgroundChanged()
{
    DiscardPictures();
}

void CGdipButton::DiscardPictures()
{
    for (QPixmap& picture : m_pictures)
        picture = QPixmap();
}

void CGdipButton::RequestLaterStates()
{
    // Nothing to ask for: ApplySkin was never called, or the later states were already asked for.
    if (!m_laterImages)
        return;
    const QSize device = DeviceSize();
    const qreal scale = PaintScale();
    for (int i = 0; i < PictureCount; ++i) {
        if (!m_laterNames[i].isEmpty())
            m_sources[i] = m_laterImages->Request(m_laterNames[i], device, scale);
        m_laterNames[i].clear();
    }
    // Dropping the images marks the later states as asked for, so a queued call or a later paint
    // stops at the check above.
    m_laterImages.reset();
}

// Each image is decoded once, at the button's size: a skin's images by the skin, others here (the same
// file once for every state showing it).
void CGdipButton::DecodeState(Picture picture)
{
    if (m_decodedDone[picture])
        return;
    if (m_sources[picture].IsRequested()) {
        m_decoded[picture] = m_sources[picture].Image();
    } else {
        m_decoded[picture] = QImage();
        // A state already decoded from the same path lends its QImage instead of the file being
        // read again; e.g. a logo with one file for normal and hot is read once.
        for (int j = 0; j < PictureCount && m_decoded[picture].isNull(); ++j)
            if (m_decodedDone[j] && !m_sources[j].IsRequested() && m_paths[j] == m_paths[picture])
                m_decoded[picture] = m_decoded[j];
        const QSize device = DeviceSize();
        if (m_decoded[picture].isNull() && !m_paths[picture].isEmpty())
            m_decoded[picture] = ReadSkinImage(m_paths[picture], PaintScale(), device, SkinImagePixelLimit(device));
    }
    // Done even when nothing was decoded, so a missing file is not tried again until SetImage or
    // ApplySkin clears the flag.
    m_decodedDone[picture] = true;
}

// A picture is the background with the state's image scaled over the whole button; an image that is
// missing or cannot be read leaves the background alone. A picture is built when its state is first
// shown: most buttons never show most of their states.
void CGdipButton::BuildShownPicture()
{
    const qreal scale = PaintScale();
    const QSize device = DeviceSize();
    const Picture shown = CurrentPicture();
    // A later state shown before the queued request ran (a press right after the first paint) asks
    // for all later images now.
    if (!m_laterNames[shown].isEmpty())
        RequestLaterStates();
    DecodeState(shown);
    QPixmap& picture = m_pictures[shown];
    // A cached picture is kept only while its scale and device size still match the button.
    if (!picture.isNull() && picture.devicePixelRatio() == scale && picture.size() == device)
        return;
    // The background copy comes first; with no image the picture is that copy alone.
    picture = BackgroundPicture();
    const QImage& image = m_decoded[shown];
    if (image.isNull())
        return;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(rect()), image, QRectF(image.rect()));
}

bool CGdipButton::event(QEvent* event)
{
    const bool handled = QAbstractButton::event(event);
    KeepOpaque(event);
    return handled;
}

void CGdipButton::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    BuildShownPicture();
    // The other states' images are asked for once this drawing is on the screen.
    if (m_laterImages && !m_laterScheduled) {
        m_laterScheduled = true;
        QTimer::singleShot(0, this, [this] { RequestLaterStates(); });
    }
    QPainter painter(this);
    DrawDevicePicture(painter, m_pictures[CurrentPicture()]);
    if (m_hideText)
        return;
    painter.setPen(m_textColor);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, ButtonCaption(text(), fontMetrics(), width()));
}

// The tool tip pops up once per visit of the mouse: a window system may repeat the enter when other
// windows (the tool tip itself) come and go.
void CGdipButton::enterEvent(QEnterEvent* event)
{
    // Only the first enter of a visit shows the tip, because m_hover stays true until leaveEvent.
    const bool arriving = !m_hover;
    m_hover = true;
    update();
    if (arriving && m_tooltipActive && !m_tooltip.isEmpty())
        QToolTip::showText(event->globalPosition().toPoint(), m_tooltip, this, QRect(), kTooltipMs);
    QAbstractButton::enterEvent(event);
}

void CGdipButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
