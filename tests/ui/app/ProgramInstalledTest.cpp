// The installed program as the desktop sees it: its media controls name its menu entry, and the entry,
// icons, AppStream data and manual page lie where the desktop looks for them. It runs from a copy that
// `cmake --install` lays out below a folder of the test's own or, when KAVRILUNE_INSTALLED_PREFIX names
// one, from the program installed there (scripts/check-package: the Debian package, in /usr).

#include "tests/ui/support/ProgramOnBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDirIterator>
#include <QImageReader>

#include <csignal>

using namespace testing_support;

namespace
{

using ui_testing::ProgramOnBusTest;

// The value of a key of the desktop entry's main group.
QString EntryValue(const QString& entry, const QString& key)
{
    for (const QString& line : entry.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1).trimmed();
    return QString();
}

// How far apart two pictures of the same size are: the mean difference of their channels, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    const QImage p = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage q = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 sum = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const QRgb u = p.pixel(x, y);
            const QRgb v = q.pixel(x, y);
            sum += std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) + std::abs(qBlue(u) - qBlue(v))
                + std::abs(qAlpha(u) - qAlpha(v));
        }
    return double(sum) / (4.0 * p.width() * p.height());
}

// The files the process has mapped from below /usr (its libraries and plug-ins).
QStringList LoadedFiles(qint64 pid)
{
    QStringList files;
    for (const QByteArray& line : ReadBytes(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const qsizetype path = line.indexOf(" /usr/");
        if (path >= 0 && !files.contains(QString::fromUtf8(line.mid(path + 1))))
            files << QString::fromUtf8(line.mid(path + 1));
    }
    return files;
}

class ProgramInstalledTest : public ProgramOnBusTest
{
protected:
    // Where the program is installed: the prefix given, else /usr below a folder of this test's own,
    // installed there now.
    QString InstalledPrefix()
    {
        const QString given = qEnvironmentVariable("KAVRILUNE_INSTALLED_PREFIX");
        if (!given.isEmpty())
            return given;
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DESTDIR", home.path() + "/root");
        install.setProcessEnvironment(environment);
        install.start("cmake", { "--install", BinaryDir(), "--prefix", "/usr" });
        EXPECT_TRUE(install.waitForFinished(120000));
        EXPECT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
        return home.path() + "/root/usr";
    }

    // The properties of the media player's own interface, once the program offers it on the bus.
    QVariantMap MediaPlayerProperties()
    {
        QDBusConnection client = QDBusConnection::connectToBus(bus->Address(), "installed-program-client");
        QVariantMap properties;
        PumpUntil(
            [&] {
                QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.Kavrilune",
                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "GetAll");
                call << QStringLiteral("org.mpris.MediaPlayer2");
                const QDBusReply<QVariantMap> reply = client.call(call, QDBus::Block, 2000);
                properties = reply.isValid() ? reply.value() : QVariantMap();
                return !properties.isEmpty();
            },
            20000);
        QDBusConnection::disconnectFromBus("installed-program-client");
        return properties;
    }
};

TEST_F(ProgramInstalledTest, TheMediaControlsNameTheInstalledMenuEntryAndTheProgramRecordsThroughTheSystemsEncoder)
{
    const QString prefix = InstalledPrefix();
    ASSERT_TRUE(QFileInfo(prefix + "/bin/kavrilune").isExecutable()) << prefix.toStdString();
    StartStationAndBus();
    IcecastSourceOptions ogg;
    ogg.format = IcecastFormat::OggVorbis;
    ASSERT_TRUE(station->StartSource("/ogg", ogg));

    // An Ogg station is recorded encoded to MP3, by the encoder library the system holds.
    const QString recordings = home.path() + "/recordings";
    ASSERT_TRUE(skin_test::WriteSkinFile(home.path() + "/data/Kavrilune/Kavrilune.xml",
        "<General><Check_updates>0</Check_updates></General><Recordings><Folder>" + recordings
            + "</Folder></Recordings>"));
    program.setProcessEnvironment(busEnvironment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(prefix + "/bin/kavrilune", { "/record", "/source=" + station->Url("/ogg"), "/station=Installed FM" });
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(WaitForTitle("Installed FM", 20000));
    const auto recorded = [&] {
        for (QDirIterator it(recordings, { "*.mp3" }, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            if (QFileInfo(it.next()).size() > 0)
                return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(recorded, 20000)) << "nothing was recorded";

    const QVariantMap properties = MediaPlayerProperties();
    const QString name = properties.value("DesktopEntry").toString();
    ASSERT_FALSE(name.isEmpty()) << "no DesktopEntry among " << properties.keys().join(u' ').toStdString();
    const QStringList loaded = LoadedFiles(program.processId());
    if (const QString list = qEnvironmentVariable("KAVRILUNE_LOADED_FILES"); !list.isEmpty()) {
        ASSERT_TRUE(WriteBytes(list, loaded.join(u'\n').toUtf8() + '\n'));
    }
    EXPECT_TRUE(loaded.filter("/libmp3lame.so").size() == 1) << loaded.join(u'\n').toStdString();
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(WaitForEnd(program, 10000));
    EXPECT_EQ(program.exitCode(), 0);

    // The entry of that name starts the program under the name the media controls show, with an icon
    // drawn at any size as the bitmaps are drawn.
    const QString entry = QString::fromUtf8(ReadBytes(prefix + "/share/applications/" + name + ".desktop"));
    ASSERT_FALSE(entry.isEmpty()) << "no menu entry " << name.toStdString();
    EXPECT_EQ(EntryValue(entry, "Name"), properties.value("Identity").toString());
    EXPECT_EQ(EntryValue(entry, "Exec").section(u' ', 0, 0), "kavrilune");
    const QString icons = prefix + "/share/icons/hicolor/";
    QImageReader scalable(icons + "scalable/apps/" + EntryValue(entry, "Icon") + ".svg");
    scalable.setScaledSize(QSize(48, 48));
    const QImage drawn = scalable.read();
    EXPECT_LT(MeanDifference(drawn, QImage(icons + "48x48/apps/" + EntryValue(entry, "Icon") + ".png")), 3.0)
        << scalable.errorString().toStdString();

    // Software centres find the program's data by the same name, and its manual page is installed.
    const QString metainfo = QString::fromUtf8(ReadBytes(prefix + "/share/metainfo/" + name + ".metainfo.xml"));
    EXPECT_TRUE(metainfo.contains("<id>" + name + "</id>")) << metainfo.toStdString();
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + name + ".desktop</launchable>"));
    EXPECT_TRUE(QFileInfo(prefix + "/share/man/man1/kavrilune.1.gz").size() > 0);
}

} // namespace
