// Draws the program's images from their SVG sources: every PNG output of a manifest is rendered at 1x
// ("Name.png") and 2x ("Name@2x.png"); an SVG output is its layers joined into one SVG document.
//
// Manifest lines (blank lines and lines starting with '#' are skipped):
//   set <name> <value>        the value of {{name}} in the SVG layers that follow
//   folder <path>             later outputs go to this folder below the output root
//   <file.png|file.svg> <w> <h> <layer>...
// A layer is "<file.svg>[?name=value&...][@x,y,w,h]": the SVG (relative to the manifest) with its own
// token values, drawn into the given rectangle of the output (the whole output without one). Layers
// are drawn in order, each over the ones before. A token without a value fails the run.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

namespace
{

struct Layer {
    QString file;
    QMap<QString, QString> tokens;
    QRectF rect; // null for the whole output
};

[[noreturn]] void Fail(const QString& text)
{
    std::fprintf(stderr, "artgen: %s\n", qPrintable(text));
    std::exit(1);
}

Layer ParseLayer(const QString& text, const QString& where)
{
    Layer layer;
    QString rest = text;
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        const QStringList numbers = rest.mid(at + 1).split(u',');
        if (numbers.size() != 4)
            Fail(where + QStringLiteral(": a layer rectangle needs x,y,w,h: ") + text);
        double values[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            values[i] = numbers[i].toDouble(&ok);
            if (!ok)
                Fail(where + QStringLiteral(": not a number in ") + text);
        }
        layer.rect = QRectF(values[0], values[1], values[2], values[3]);
        rest = rest.left(at);
    }
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0) {
        for (const QString& pair : rest.mid(query + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            if (equals <= 0)
                Fail(where + QStringLiteral(": a token needs name=value: ") + pair);
            layer.tokens.insert(pair.left(equals), pair.mid(equals + 1));
        }
        rest = rest.left(query);
    }
    layer.file = rest;
    return layer;
}

QByteArray Substitute(
    const QString& svg, const Layer& layer, const QMap<QString, QString>& globals, const QString& where)
{
    static const QRegularExpression token(QStringLiteral("\\{\\{([A-Za-z0-9_]+)\\}\\}"));
    QString result;
    qsizetype last = 0;
    auto match = token.globalMatch(svg);
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        const QString name = m.captured(1);
        QString value;
        if (layer.tokens.contains(name))
            value = layer.tokens.value(name);
        else if (globals.contains(name))
            value = globals.value(name);
        else
            Fail(where + QStringLiteral(": no value for {{%1}} in %2").arg(name, layer.file));
        result += svg.mid(last, m.capturedStart() - last) + value;
        last = m.capturedEnd();
    }
    result += svg.mid(last);
    return result.toUtf8();
}

// The layer's SVG with its tokens filled in.
QByteArray LayerSvg(
    const Layer& layer, const QDir& sources, const QMap<QString, QString>& globals, const QString& where)
{
    QFile file(sources.filePath(layer.file));
    if (!file.open(QIODevice::ReadOnly))
        Fail(where + QStringLiteral(": cannot read ") + file.fileName());
    return Substitute(QString::fromUtf8(file.readAll()), layer, globals, where);
}

QRectF LayerRect(const Layer& layer, const QSize& size)
{
    return layer.rect.isNull() ? QRectF(QPointF(0, 0), QSizeF(size)) : layer.rect;
}

void Render(const QString& output, const QSize& size, const QList<Layer>& layers, const QDir& sources,
    const QMap<QString, QString>& globals, const QString& where)
{
    for (int scale = 1; scale <= 2; ++scale) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        for (const Layer& layer : layers) {
            QSvgRenderer renderer(LayerSvg(layer, sources, globals, where));
            if (!renderer.isValid())
                Fail(where + QStringLiteral(": not a valid SVG: ") + layer.file);
            renderer.render(&painter, LayerRect(layer, size));
        }
        painter.end();
        QString path = output;
        if (scale == 2)
            path.insert(path.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QDir().mkpath(QFileInfo(path).path());
        if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
            Fail(QStringLiteral("cannot write ") + path);
    }
}

// One layer's drawing as a group of the joined document: the inside of its root element, its ids
// prefixed so that they cannot meet another layer's, its view box mapped onto its rectangle as the
// bitmaps map it (stretched, not kept in proportion).
QString LayerGroup(const QString& svg, const QString& prefix, const QRectF& to, const QString& where)
{
    static const QRegularExpression root(QStringLiteral("<svg\\b[^>]*>"));
    static const QRegularExpression viewBox(QStringLiteral("viewBox=\"([^\"]*)\""));
    static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    const QRegularExpressionMatch open = root.match(svg);
    const qsizetype close = svg.lastIndexOf(QStringLiteral("</svg>"));
    const QStringList box = viewBox.match(open.captured())
                                .captured(1)
                                .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (!open.hasMatch() || close < open.capturedEnd() || box.size() != 4)
        Fail(where + QStringLiteral(": an SVG layer needs a root element with a view box"));
    const QRectF from(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
    if (from.isEmpty())
        Fail(where + QStringLiteral(": an empty view box"));

    QString inside = svg.mid(open.capturedEnd(), close - open.capturedEnd());
    QStringList ids;
    for (auto it = id.globalMatch(inside); it.hasNext();)
        ids << it.next().captured(1);
    for (const QString& name : ids) {
        const QRegularExpression reference(
            QStringLiteral("(id=\"|#)%1(?=[\")])").arg(QRegularExpression::escape(name)));
        inside.replace(reference, QStringLiteral("\\1") + prefix + name);
    }
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QStringLiteral("<g transform=\"matrix(%1 0 0 %2 %3 %4)\">%5</g>\n")
        .arg(sx)
        .arg(sy)
        .arg(to.x() - from.x() * sx)
        .arg(to.y() - from.y() * sy)
        .arg(inside);
}

// The layers joined into one SVG document of the output's size, for a desktop that draws the icon at
// any size itself.
void Compose(const QString& output, const QSize& size, const QList<Layer>& layers, const QDir& sources,
    const QMap<QString, QString>& globals, const QString& where)
{
    QString document = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                      "viewBox=\"0 0 %1 %2\">\n")
                           .arg(size.width())
                           .arg(size.height());
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const QString svg = QString::fromUtf8(LayerSvg(layers[i], sources, globals, where));
        document += LayerGroup(svg, QStringLiteral("layer%1-").arg(i + 1), LayerRect(layers[i], size), where);
    }
    document += QStringLiteral("</svg>\n");
    if (!QSvgRenderer(document.toUtf8()).isValid())
        Fail(where + QStringLiteral(": the joined SVG is not valid"));
    QDir().mkpath(QFileInfo(output).path());
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document.toUtf8()) < 0)
        Fail(QStringLiteral("cannot write ") + output);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: artgen <manifest> <output folder>\n");
        return 2;
    }
    QFile manifest(arguments[1]);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        Fail(QStringLiteral("cannot read ") + arguments[1]);
    const QDir sources = QFileInfo(arguments[1]).dir();
    const QDir root(arguments[2]);
    QDir folder = root;
    QMap<QString, QString> globals;
    QTextStream in(&manifest);
    int lineNumber = 0;
    int outputs = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("%1:%2").arg(arguments[1]).arg(lineNumber);
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (words[0] == u"set" && words.size() == 3) {
            globals.insert(words[1], words[2]);
        } else if (words[0] == u"folder" && words.size() == 2) {
            folder = QDir(root.filePath(words[1]));
        } else if (words.size() >= 4) {
            bool okWidth = false;
            bool okHeight = false;
            const QSize size(words[1].toInt(&okWidth), words[2].toInt(&okHeight));
            if (!okWidth || !okHeight || size.isEmpty())
                Fail(where + QStringLiteral(": bad size"));
            QList<Layer> layers;
            for (int i = 3; i < words.size(); ++i)
                layers << ParseLayer(words[i], where);
            if (words[0].endsWith(QStringLiteral(".svg")))
                Compose(folder.filePath(words[0]), size, layers, sources, globals, where);
            else
                Render(folder.filePath(words[0]), size, layers, sources, globals, where);
            ++outputs;
        } else {
            Fail(where + QStringLiteral(": cannot read this line"));
        }
    }
    std::printf("artgen: %d images\n", outputs);
    return 0;
}
