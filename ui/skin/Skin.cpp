/*
 * Opens one skin folder and applies its settings file to the window and its controls. SetSkinPath
 * must run first: it resolves the folder inside the program's skins folder, picks the settings
 * file and points the image cache at that folder. ApplyWindowFrame then sizes, places and shapes
 * the window, and the Apply and Place methods hand the same settings and images to each control.
 * PrepareBackground and PaintBackground request the background at one device size, and
 * PaintBackground also samples the list colour from it. RoundedWindowRegion builds the mask of a
 * frameless window.
 */
#include "ui/skin/Skin.h"

#include "core/ErrorLog.h"
#include "ui/controls/GdipButton.h"
#include "ui/controls/HyperStatic.h"
#include "ui/skin/ListColor.h"
#include "ui/skin/SkinValues.h"
#include "ui/skin/WindowPlacement.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace
{

const QString kWindow = QStringLiteral("Window");
// Upper bound of the Rounded key, applied both where it is read and again in RoundedWindowRegion.
constexpr int kMaxRounded = 512;

bool IsReadableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

QSize BackgroundClientSize(const QSize& clientSize)
{
    return clientSize.expandedTo(QSize(1, 1));
}

// At least 1×1 so the pixmap is never null, rounded up to whole device pixels: 390×312 at scale
// 1.5 gives 585×468.
QSize BackgroundDeviceSize(const QSize& clientSize, qreal scale)
{
    const QSize client = BackgroundClientSize(clientSize);
    return QSize(int(std::ceil(client.width() * scale)), int(std::ceil(client.height() * scale)));
}

} // namespace

// Rejects names with separators or "..", then requires the canonical folder to sit directly in the
// canonical skins folder, so a link pointing elsewhere is refused too; base "/app/" and name
// "Dark" give "/app/skins/Dark.kvn/", and an empty result means no usable skin.
QString SkinFolderPath(const QString& baseFolder, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral("..")))
        return QString();
    const QString skins = baseFolder + QStringLiteral("skins");
    const QString folder = skins + u'/' + name + QStringLiteral(".kvn");
    const QFileInfo info(folder);
    const QString real = info.canonicalFilePath();
    const QString realSkins = QFileInfo(skins).canonicalFilePath();
    if (!info.isDir() || real.isEmpty() || realSkins.isEmpty() || QFileInfo(real).absolutePath() != realSkins)
        return QString();
    return folder + u'/';
}

CSkin::CSkin()
    : m_settings(QString())
    , m_images(std::make_shared<CSkinImages>(QString()))
{
}

CSkin::~CSkin()
{
    // An installed copy's skins stay as they were installed, whoever runs it.
    if (IsInstalledCopy())
        m_settings.DiscardChanges();
}

bool CSkin::SetSkinPath(const QString& baseFolder, const QString& skinName, bool& expanded)
{
    m_skinFolder = SkinFolderPath(baseFolder, skinName);
    // The images follow the folder even when it is empty, so nothing of the previous skin is
    // drawn.
    m_images->Reset(m_skinFolder);
    if (m_skinFolder.isEmpty()) {
        // Nothing is opened, and so nothing written, outside the skins folder.
        m_settingsPath.clear();
        m_settings.SetFileName(QString());
        return false;
    }
    // skin2.kvn holds the expanded layout; a skin without a readable one falls back to skin.kvn
    // and tells the caller by clearing expanded.
    if (expanded) {
        m_settingsPath = m_skinFolder + QStringLiteral("skin2.kvn");
        if (!IsReadableFile(m_settingsPath)) {
            expanded = false;
            m_settingsPath = m_skinFolder + QStringLiteral("skin.kvn");
        }
    } else {
        m_settingsPath = m_skinFolder + QStringLiteral("skin.kvn");
    }
    m_settings.SetFileName(m_settingsPath);
    // A folder without a readable settings file also fails, which makes ApplySkin fall back to the
    // default skin.
    return IsReadableFile(m_settingsPath);
}

int CSkin::ApplyWindowFrame(QWidget* window, const QPoint& position)
{
    // Frame defaults to 1 (framed), the client to 390×312 and at least 1×1, and Rounded is clamped
    // to 0..512; all are read even with a null window, which only skips the rest.
    m_frame = m_settings.GetInt(kWindow, QStringLiteral("Frame"), 1, true);
    QSize client = ReadSkinRect(m_settings, kWindow, 0, 0, 390, 312).size().expandedTo(QSize(1, 1));
    const int rounded = std::clamp(m_settings.GetInt(kWindow, QStringLiteral("Rounded"), 16, true), 0, kMaxRounded);
    if (!window)
        return 1;

    // No window is larger than the screen shows; its images are bounded by what it shows.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // A client taller or wider than the screen's available area is cut to it: 390×312 on an area
    // 300 pixels high becomes 390×300.
    if (screen)
        client = client.boundedTo(screen->availableGeometry().size().expandedTo(QSize(1, 1)));
    const qreal scale = window->devicePixelRatioF();
    m_images->SetShownSize(QSize(int(std::ceil(client.width() * scale)), int(std::ceil(client.height() * scale))));

    // Changing the flags hides the window; it is hidden for its placement anyway.
    Qt::WindowFlags flags = window->windowFlags() | Qt::Window;
    flags.setFlag(Qt::FramelessWindowHint, m_frame == 0);
    // The flags are set only when they differ, since each call hides the window.
    if (flags != window->windowFlags())
        window->setWindowFlags(flags);
    window->setFixedSize(client);

    const RECT rect { position.x(), position.y(), position.x() + client.width(), position.y() + client.height() };
    PlaceWindowRect(window, rect);

    // A framed window drops any earlier mask; a frameless one gets the rounded region at the final
    // client size.
    if (m_frame != 0)
        window->clearMask();
    else
        window->setMask(RoundedWindowRegion(client, rounded));
    return 1;
}

void CSkin::ApplyButtonSkin(
    CGdipButton& button, const QString& section, int x, int y, int width, int height, bool hasAlternate)
{
    button.ApplySkin(m_settings, m_images, section, x, y, width, height, hasAlternate);
}

void CSkin::ApplyLabelSkin(CHyperStatic& label, const QString& section, int x, int y, int width, int height)
{
    label.ApplySkin(m_settings, section, x, y, width, height);
}

void CSkin::PlaceControl(QWidget* control, const QString& section, int x, int y, int width, int height)
{
    if (!control)
        return;
    // The skin's rectangle passes through SkinRectWithin first; the control is then lowered
    // beneath its siblings, and a visible key of 0 hides it (default 1).
    control->setGeometry(SkinRectWithin(ReadSkinRect(m_settings, section, x, y, width, height), control));
    control->lower();
    control->setVisible(m_settings.GetInt(section, QStringLiteral("visible"), 1, true) != 0);
}

void CSkin::Redraw(QWidget* window) const
{
    if (window && m_frame != 0)
        window->repaint();
}

void CSkin::PrepareBackground(const QString& fileName, const QSize& clientSize, qreal scale)
{
    // The same file and device size that PaintBackground asks for later.
    m_images->Request(fileName, BackgroundDeviceSize(clientSize, scale), scale);
}

SkinBackground CSkin::PaintBackground(const QString& fileName, const QSize& clientSize, qreal scale, const QColor& fill)
{
    const QSize client = BackgroundClientSize(clientSize);
    const QSize device = BackgroundDeviceSize(clientSize, scale);
    SkinBackground result;
    result.picture = QPixmap(device);
    result.picture.setDevicePixelRatio(scale);
    // Filled first, so a missing or unreadable image leaves a plain picture and a default, invalid
    // listColor.
    result.picture.fill(fill);

    const CSkinPicture source = m_images->Request(fileName, device, scale);
    const QImage image = source.Image();
    if (image.isNull())
        return result;
    {
        QPainter painter(&result.picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn in logical coordinates over the whole client; the picture's pixel ratio maps that
        // to its device pixels.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(client)), image, QRectF(image.rect()));
    }
    // The list colour is sampled in the pixels of the plain file, whatever density the picture was
    // decoded at: the one decoded image stands for it, so nothing is decoded twice.
    QSize own = source.FileSize();
    if (image.devicePixelRatio() > 1.0) {
        const QString plain = SkinFilePath(m_skinFolder, fileName);
        // Only the plain file's size is taken; when it cannot be read, the size from the decoded
        // picture stays.
        const QSize plainSize = plain.isEmpty() ? QSize() : QImageReader(plain).size();
        if (plainSize.isValid())
            own = plainSize;
    }
    result.listColor = ListColorFromImage(image, client, own);
    return result;
}

QRegion RoundedWindowRegion(const QSize& size, int rounded)
{
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0)
        return QRegion();
    // The radius is half of Rounded, but at most half of either side: Rounded 16 on a 390×312
    // window gives 8.
    const double radius = std::min({ std::clamp(rounded, 0, kMaxRounded) / 2.0, width / 2.0, height / 2.0 });
    // Gives how many pixels are cut from each side of a row; with radius 8, row 0 has dy 7.5 and
    // sqrt(64 − 56.25) ≈ 2.78, so 8 − 2.78 + 0.5 floors to 5, while rows clear of the corners give
    // 0.
    auto inset = [&](int row) {
        double dy = 0.0;
        if (row < radius)
            dy = radius - (row + 0.5);
        else if (row >= height - radius)
            dy = (row + 0.5) - (height - radius);
        else
            return 0;
        return int(std::floor(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)) + 0.5));
    };
    QRegion region;
    int start = 0;
    int current = inset(0);
    // Each run of rows with one inset becomes one rectangle; the -1 at row == height differs from
    // every inset and flushes the last run, and a row cut to no width is left out.
    for (int row = 1; row <= height; ++row) {
        const int next = row < height ? inset(row) : -1;
        if (next == current)
            continue;
        if (width - 2 * current > 0)
            region += QRect(current, start, width - 2 * current, row - start);
        start = row;
        current = next;
    }
    return region;
}
