/*
 * Builds zip archives for tests through minizip and adds things that minizip does not write on its
 * own. These are extended timestamp extra blocks, traditional zip encryption done here over raw
 * entries, large all-zero entries streamed in chunks, and entries whose central sizes and checksum
 * are set by the caller. A TestZipWriter holds one open archive; every Add call appends an entry,
 * and Close, also run by the destructor, finishes the archive. WriteOneItemZip and MakeZip wrap
 * this for the common one-shot cases, and MakeZip returns the archive bytes.
 */
#include "tests/support/TestZipWriter.h"

#include <QFile>
#include <minizip/zip.h>
#include <vector>
#include <zlib.h>

namespace testing_support
{

namespace
{

zip_fileinfo FileInfoOf(const QDateTime& modified, uint32_t externalAttributes)
{
    zip_fileinfo info {};
    const QDate date = modified.date();
    const QTime time = modified.time();
    // DOS date and time packing, with years counted from 1980 and seconds stored in halves. For
    // 13:45:31 the time is (13<<11)|(45<<5)|15 = 28079, so odd seconds round down.
    const uLong dosDate = uLong(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    const uLong dosTime = uLong((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    info.dosDate = (dosDate << 16) | dosTime;
    info.external_fa = externalAttributes;
    return info;
}

void AppendLe16(QByteArray& out, unsigned value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void AppendLe32(QByteArray& out, int32_t value)
{
    const auto bits = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((bits >> shift) & 0xFF));
}

// Returns an empty array when none of the three times is set. The flag byte keeps a bit for each
// time that is set even in the central copy, which stores only the modification time.
QByteArray TimestampBlock(const TestZipItem& item, bool centralCopy)
{
    const std::optional<int32_t> times[] = { item.extendedModified, item.extendedAccessed, item.extendedCreated };
    unsigned flags = 0;
    QByteArray data;
    for (unsigned bit = 0; bit < 3; ++bit) {
        if (!times[bit])
            continue;
        flags |= 1u << bit;
        if (!centralCopy || bit == 0) // the central copy holds the modification time only
            AppendLe32(data, *times[bit]);
    }
    if (flags == 0)
        return {};
    QByteArray block;
    AppendLe16(block, 0x5455);
    // The length covers the flag byte plus the 4-byte times: three times give 13, a central copy
    // gives 5.
    AppendLe16(block, unsigned(data.size() + 1));
    block.append(char(flags));
    return block + data;
}

// Raw deflate of the whole buffer.
QByteArray Deflate(const QByteArray& data)
{
    z_stream stream {};
    // A negative window size gives raw deflate without a zlib header, as zip entries hold it.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    // The output is sized by deflateBound, so a single Z_FINISH call can emit the whole stream
    // before it is trimmed to total_out.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Traditional zip encryption: a 12-byte header ending in the checksum's high byte, then the data.
QByteArray Encrypt(const char* password, const QByteArray& data, uint32_t crc)
{
    const z_crc_t* table = get_crc_table();
    auto crcByte
        = [table](uint32_t value, uint8_t byte) { return uint32_t(table[(value ^ byte) & 0xFF]) ^ (value >> 8); };
    // The three keys start from fixed constants and are advanced by each password byte, then by
    // each plain byte.
    uint32_t keys[3] = { 305419896u, 591751049u, 878082192u };
    auto update = [&](uint8_t plain) {
        keys[0] = crcByte(keys[0], plain);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
        keys[2] = crcByte(keys[2], uint8_t(keys[1] >> 24));
    };
    for (const char* p = password; *p; ++p)
        update(uint8_t(*p));
    // 10 fixed bytes plus the checksum's bytes 2 and 3 make the 12-byte header, and the last byte
    // is the one a reader checks against.
    QByteArray plain = QByteArray("0123456789") + char(crc >> 16) + char(crc >> 24) + data;
    for (char& c : plain) {
        // Each byte is XORed with a keystream byte taken from keys[2], and the keys are then
        // advanced with the plain byte.
        const uint32_t temp = (keys[2] & 0xFFFF) | 2;
        const auto in = uint8_t(c);
        c = char(in ^ uint8_t((temp * (temp ^ 1)) >> 8));
        update(in);
    }
    return plain;
}

} // namespace

TestZipWriter::TestZipWriter(const QString& path)
{
    // m_zip stays null when the archive cannot be created, and every method then returns false.
    m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
}

TestZipWriter::~TestZipWriter()
{
    // Close is a no-op on a second call, so an explicit Close before destruction is fine.
    Close();
}

bool TestZipWriter::Add(const TestZipItem& item)
{
    if (!m_zip)
        return false;
    const zip_fileinfo info = FileInfoOf(item.modified, item.externalAttributes);
    // Caller-supplied extraLocal goes first in the local extra field, then the timestamp block.
    const QByteArray local = item.extraLocal + TimestampBlock(item, false);
    const QByteArray central = TimestampBlock(item, true);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.constData()), uInt(item.data.size()));
    if (item.password) {
        // The system's minizip writes no encryption, so the item is compressed and encrypted here.
        const QByteArray stored = Encrypt(item.password, item.compress ? Deflate(item.data) : item.data, uint32_t(crc));
        // Raw mode, the 1 after the compression level, makes minizip store the bytes as given.
        // Flag base 1 marks the entry as encrypted. The made-by field has the host system in the
        // upper byte and 20 in the lower.
        if (zipOpenNewFileInZip4_64(m_zip, item.name.constData(), &info, local.isEmpty() ? nullptr : local.constData(),
                uInt(local.size()), central.isEmpty() ? nullptr : central.constData(), uInt(central.size()), nullptr,
                item.compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                nullptr, 0, uLong((item.hostSystem << 8) | 20), 1, 0)
                != ZIP_OK
            || zipWriteInFileInZip(m_zip, stored.constData(), unsigned(stored.size())) != ZIP_OK)
            return false;
        // In raw mode minizip computes neither size nor checksum, so the plain data's size and CRC
        // are given here.
        return zipCloseFileInZipRaw64(m_zip, uint64_t(item.data.size()), crc) == ZIP_OK;
    }
    if (zipOpenNewFileInZip4_64(m_zip, item.name.constData(), &info, local.isEmpty() ? nullptr : local.constData(),
            uInt(local.size()), central.isEmpty() ? nullptr : central.constData(), uInt(central.size()), nullptr,
            item.compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
            nullptr, 0, uLong((item.hostSystem << 8) | 20), 0, 0)
        != ZIP_OK)
        return false;
    // An empty entry is opened and closed without any write call.
    if (!item.data.isEmpty() && zipWriteInFileInZip(m_zip, item.data.constData(), unsigned(item.data.size())) != ZIP_OK)
        return false;
    return zipCloseFileInZip(m_zip) == ZIP_OK;
}

bool TestZipWriter::AddZeros(const QByteArray& name, uint64_t size)
{
    if (!m_zip)
        return false;
    const zip_fileinfo info = FileInfoOf(QDateTime::currentDateTime(), 0);
    // The zip64 flag is set once the size reaches 0xFFFFFFFF, where the 32-bit size fields run
    // out.
    if (zipOpenNewFileInZip64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED,
            size >= 0xFFFFFFFFu)
        != ZIP_OK)
        return false;
    const std::vector<char> zeros(1 << 20, 0);
    // Writes in 1 MiB chunks, so 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    for (uint64_t left = size; left > 0;) {
        const unsigned chunk = unsigned(std::min<uint64_t>(left, zeros.size()));
        if (zipWriteInFileInZip(m_zip, zeros.data(), chunk) != ZIP_OK)
            return false;
        left -= chunk;
    }
    return zipCloseFileInZip(m_zip) == ZIP_OK;
}

bool TestZipWriter::AddLyingZeros(const QByteArray& name, uint64_t realSize, uint64_t declaredSize, uint32_t crc)
{
    if (!m_zip)
        return false;
    const zip_fileinfo info = FileInfoOf(QDateTime::currentDateTime(), 0);
    // Opened raw, so the deflate output below is stored unchanged and the closing sizes and
    // checksum come from the caller.
    if (zipOpenNewFileInZip2_64(
            m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 1, 0)
        != ZIP_OK)
        return false;
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::vector<Bytef> zeros(1 << 20, 0), out(1 << 16);
    bool ok = true;
    uint64_t left = realSize;
    int flush = Z_NO_FLUSH;
    do {
        // New input is fed only when the last chunk has been consumed. Handing over the final
        // chunk switches to Z_FINISH, so a realSize of 0 finishes on the first pass.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const auto chunk = uInt(std::min<uint64_t>(left, zeros.size()));
            stream.next_in = zeros.data();
            stream.avail_in = chunk;
            left -= chunk;
            if (left == 0)
                flush = Z_FINISH;
        }
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        const int result = deflate(&stream, flush);
        const auto produced = unsigned(out.size() - stream.avail_out);
        if (produced > 0 && zipWriteInFileInZip(m_zip, out.data(), produced) != ZIP_OK)
            ok = false;
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means no progress was possible in this pass and is not treated as a
        // failure.
        if (result != Z_OK && result != Z_BUF_ERROR)
            ok = false;
    } while (ok);
    deflateEnd(&stream);
    // The central directory gets declaredSize and crc, whatever the stored data really inflates
    // to.
    return zipCloseFileInZipRaw64(m_zip, declaredSize, crc) == ZIP_OK && ok;
}

bool TestZipWriter::Close()
{
    if (!m_zip)
        return false;
    const bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
    // m_zip is cleared even when zipClose fails, so a later Close returns false instead of closing
    // twice.
    m_zip = nullptr;
    return ok;
}

bool WriteOneItemZip(const QString& path, const QByteArray& name, const QByteArray& data)
{
    TestZipWriter zip(path);
    // Every field other than name and data keeps its TestZipItem default.
    TestZipItem item;
    item.name = name;
    item.data = data;
    return zip.Add(item) && zip.Close();
}

QByteArray MakeZip(const QString& scratchFolder, const std::vector<std::pair<QByteArray, QByteArray>>& items)
{
    // The archive is built at a fixed name in scratchFolder, then read back and deleted. The bytes
    // are empty when the file cannot be read.
    const QString path = scratchFolder + QStringLiteral("/made.zip");
    {
        TestZipWriter writer(path);
        for (const auto& [name, data] : items) {
            TestZipItem item;
            item.name = name;
            item.data = data;
            writer.Add(item);
        }
        writer.Close();
    }
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(path);
    return bytes;
}

} // namespace testing_support
