/*
 * Recognises station playlists and turns them into lists of entries. Detect looks at the leading
 * body text first and at the content type and address only after that. Parse converts the body to
 * UTF-8 text and hands it to the reader for its kind. Resolve makes each entry absolute against
 * the list's own address. The readers split text with Lines and trim each line, so CR, LF and CRLF
 * endings all work and blank lines are passed over.
 */
#include "audio/library/PlaylistParser.h"

#include "core/AsciiText.h"

#include <QStringDecoder>

#include <cstdlib>
#include <map>

namespace
{

using ascii::IsSpace;
using ascii::StartsWithNoCase;
using ascii::Trim;

constexpr size_t kNotFound = std::string_view::npos;

// The text of a list in UTF-8: one saved as UTF-16 with its byte-order mark (as Windows Notepad saves
// "Unicode") is converted; any other is taken as it stands.
std::string TextOf(std::string_view bytes)
{
    QStringConverter::Encoding encoding;
    if (bytes.starts_with("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (bytes.starts_with("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    else
        return std::string(bytes);
    bytes.remove_prefix(2);
    // Dropping an odd last byte keeps the decoder from seeing half a code unit: 4097 bytes after
    // the mark become 4096, which is 2048 UTF-16 units.
    bytes.remove_suffix(bytes.size() % 2); // the first bytes of a download may end inside a character
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.toStdString();
}

std::string_view SkipBomAndSpace(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// Splits at every CR and at every LF, so "a\r\nb" gives "a", "" and "b". A text that ends in a
// break, or an empty text, gives a final empty line, and callers skip empty lines. The loop runs
// while start <= size so that a last line with no break is still kept.
std::vector<std::string_view> Lines(std::string_view body)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == kNotFound)
            end = body.size();
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether the first entry of a list without its "#EXTM3U" line is text: an address or a path, absolute
// or relative, rather than sound or markup.
bool LooksLikeTextList(std::string_view head)
{
    for (std::string_view line : Lines(SkipBomAndSpace(head))) {
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Any control byte other than tab, or DEL, marks binary data, and a first entry that
        // begins with '<' is markup. When no entry line is found at all, the answer is no.
        for (unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return false;
        return line.front() != '<';
    }
    return false;
}

// Names are matched without regard to case, so "&AMP;" also gives '&'. An ampersand that starts no
// known name, as in "&nbsp;", is copied unchanged. There is only one pass, so "&amp;lt;" becomes
// "&lt;", not '<'.
std::string DecodeXmlEntities(std::string_view text)
{
    static const std::pair<std::string_view, char> entities[]
        = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
    std::string result;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [name, c] : entities) {
                if (StartsWithNoCase(text.substr(i), name)) {
                    result += c;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            result += text[i++];
    }
    return result;
}

// A value written in quotes stands without them.
std::string_view Unquoted(std::string_view value)
{
    // Only a matching quote at both ends counts: "\" a \"" gives "a", while "\"a'" stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return Trim(value.substr(1, value.size() - 2));
    return value;
}

// The values of the numbered keys of a list ("File1=" of PLS, "Ref1=" of a reference list), by number.
std::vector<std::string> ParseNumbered(std::string_view body, std::string_view key)
{
    // The multimap sorts by number and keeps repeated numbers in the order they were met, so
    // File2=b followed by File1=a still gives a, b.
    std::multimap<long, std::string> entries;
    for (std::string_view line : Lines(body)) {
        line = Trim(line);
        if (!StartsWithNoCase(line, key))
            continue;
        const size_t equals = line.find('=');
        if (equals == kNotFound)
            continue;
        const std::string number(Trim(line.substr(key.size(), equals - key.size())));
        char* end = nullptr;
        // After trimming, the whole text must be a number: "File=" and "FileX=" are passed over,
        // while "File 3 =" gives 3. strtol also accepts a sign, so a negative number sorts first.
        const long index = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0')
            continue;
        const std::string_view value = Unquoted(Trim(line.substr(equals + 1)));
        if (!value.empty())
            entries.emplace(index, std::string(value));
    }
    std::vector<std::string> result;
    for (auto& [index, value] : entries)
        result.push_back(value);
    return result;
}

std::vector<std::string> ParseM3u(std::string_view body)
{
    std::vector<std::string> result;
    for (std::string_view line : Lines(SkipBomAndSpace(body))) {
        line = Trim(line);
        if (!line.empty() && line.front() != '#')
            result.emplace_back(line);
    }
    return result;
}

// Where the value of the attribute name lies in a tag (both lower case): [start, end). False when the
// tag has no such attribute or it has no value.
bool FindAttribute(std::string_view tag, std::string_view name, size_t& start, size_t& end)
{
    // A match must follow whitespace, which rules out the element name at position 0 and names
    // such as "xhref". Spaces may surround the '='. An empty value at the end of the tag returns
    // false at once. An unquoted value ends at whitespace, and an unclosed quote runs to the end
    // of the tag.
    for (size_t at = tag.find(name); at != kNotFound; at = tag.find(name, at + 1)) {
        if (at == 0 || !IsSpace(tag[at - 1]))
            continue;
        size_t i = at + name.size();
        while (i < tag.size() && IsSpace(tag[i]))
            ++i;
        if (i == tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && IsSpace(tag[i]))
            ++i;
        if (i == tag.size())
            return false;
        const char quote = tag[i];
        if (quote == '"' || quote == '\'') {
            start = i + 1;
            end = tag.find(quote, start);
        } else {
            start = i;
            end = tag.find_first_of(" \t\r\n", start);
        }
        if (end == kNotFound)
            end = tag.size();
        return true;
    }
    return false;
}

// Values of the href attributes of <ref>, <entryref> and <entry> elements, in document order.
std::vector<std::string> ParseAsx(std::string_view body)
{
    std::vector<std::string> result;
    const std::string lower = ascii::Lower(body); // the same length: positions hold in both
    size_t pos = 0;
    // A tag runs from '<' to the next '>', and a '<' with no closing '>' ends the scan. The
    // element name stops at '/' or whitespace, so closing tags and comments give names outside the
    // three accepted ones and are skipped.
    while ((pos = lower.find('<', pos)) != std::string::npos) {
        const size_t close = lower.find('>', pos);
        if (close == std::string::npos)
            break;
        const std::string_view tag = std::string_view(lower).substr(pos + 1, close - pos - 1);
        const std::string_view element = tag.substr(0, tag.find_first_of(" \t\r\n/"));
        size_t start = 0;
        size_t end = 0;
        if ((element == "ref" || element == "entryref" || element == "entry")
            && FindAttribute(tag, "href", start, end)) {
            // The value comes from the original text, not the lower-cased copy.
            const std::string value = DecodeXmlEntities(Trim(body.substr(pos + 1 + start, end - start)));
            if (!value.empty())
                result.push_back(value);
        }
        pos = close + 1;
    }
    return result;
}

} // namespace

CPlaylistParser::Kind CPlaylistParser::Detect(std::string_view contentType, std::string_view url, std::string_view head)
{
    // Parameters after ';' are dropped and case is folded, so "Audio/X-MpegURL; charset=utf-8"
    // becomes "audio/x-mpegurl".
    const std::string type = ascii::Lower(Trim(contentType.substr(0, contentType.find(';'))));
    const std::string decoded = TextOf(head);
    const std::string_view text = SkipBomAndSpace(decoded);

    // The body is tested before the content type, so a list sent under a wrong type is still
    // recognised. This live-streaming test must come before the plain "#extm3u" test, or that test
    // would claim the segment list.
    if (StartsWithNoCase(text, "#extm3u") && ascii::Lower(text).find("#ext-x-") != std::string::npos)
        return Kind::None; // segment list of live streaming
    if (StartsWithNoCase(text, "[playlist]"))
        return Kind::Pls;
    if (StartsWithNoCase(text, "[reference]"))
        return Kind::Reference;
    if (StartsWithNoCase(text, "#extm3u"))
        return Kind::M3u;
    const bool xml = text.starts_with('<');
    const std::string markup = xml ? ascii::Lower(text.substr(0, 4096)) : std::string();
    if (markup.find("<asx") != std::string::npos)
        return Kind::Asx; // also after an XML declaration or a comment

    if (type == "audio/x-scpls" || type == "audio/scpls" || type == "application/pls+xml")
        return Kind::Pls;
    const bool asxType = type == "video/x-ms-asf" || type == "audio/x-ms-asf" || type == "video/x-ms-asx"
        || type == "audio/x-ms-asx" || type == "video/x-ms-wax" || type == "audio/x-ms-wax" || type == "video/x-ms-wvx";
    if (asxType && xml && (markup.find("<ref") != std::string::npos || markup.find("<entry") != std::string::npos))
        return Kind::Asx;
    const bool m3uType = type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl"
        || type == "application/mpegurl" || type == "application/vnd.apple.mpegurl";

    const std::string path = ascii::Lower(url.substr(0, url.find_first_of("?#")));
    const bool m3uName = path.ends_with(".m3u") || path.ends_with(".m3u8");
    const bool textType = type.empty() || type.starts_with("text/") || type == "application/octet-stream";
    if ((m3uType || (m3uName && textType)) && LooksLikeTextList(text))
        return Kind::M3u;
    return Kind::None;
}

std::vector<std::string> CPlaylistParser::Parse(Kind kind, std::string_view body)
{
    const std::string text = TextOf(body);
    switch (kind) {
    case Kind::Pls:
        return ParseNumbered(text, "file");
    case Kind::Reference:
        return ParseNumbered(text, "ref");
    case Kind::M3u:
        return ParseM3u(text);
    case Kind::Asx:
        return ParseAsx(text);
    case Kind::None:
        break;
    }
    return {};
}

std::string CPlaylistParser::Resolve(const std::string& base, const std::string& entry)
{
    if (entry.find("://") != std::string::npos)
        return entry;
    const size_t schemeEnd = base.find("://");
    // With no scheme the base is a file path: "/music/list.m3u" and "a.mp3" give "/music/a.mp3",
    // and a base with no '/' leaves the entry unchanged.
    if (schemeEnd == std::string::npos) {
        // A local playlist: relative entries lie beside it.
        if (!entry.empty() && entry.front() == '/')
            return entry;
        const size_t slash = base.rfind('/');
        return slash == std::string::npos ? entry : base.substr(0, slash + 1) + entry;
    }
    if (entry.starts_with("//"))
        return base.substr(0, schemeEnd + 1) + entry;
    const size_t pathStart = base.find('/', schemeEnd + 3);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (!entry.empty() && entry.front() == '/')
        return origin + entry;
    std::string directory = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    directory = directory.substr(0, directory.find_first_of("?#"));
    directory = directory.substr(0, directory.rfind('/') + 1);
    return origin + directory + entry;
}
