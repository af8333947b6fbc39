#include "platform/CodePage.h"

#include <glib.h>
#include <iconv.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

struct IconvCloser {
    void operator()(void* cd) const {
        if (cd != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd));
    }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenConverter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return IconvHandle(nullptr);
    return IconvHandle(cd);
}

// The converter from `from` to `to`, opened once per thread and kept:
// opening one costs more than converting a header with it. Null when iconv
// knows no such conversion (that is remembered too). Charset names come from
// mail, so only a bounded number is kept.
iconv_t KeptConverter(const char* to, const char* from) {
    struct Kept {
        std::string to;
        std::string from;
        IconvHandle cd;
    };
    thread_local std::vector<Kept> kept;
    for (const Kept& k : kept)
        if (k.to == to && k.from == from) return static_cast<iconv_t>(k.cd.get());
    constexpr std::size_t kMostKept = 32;
    if (kept.size() >= kMostKept) kept.clear();
    kept.push_back({to, from, OpenConverter(to, from)});
    return static_cast<iconv_t>(kept.back().cd.get());
}

// Converts with iconv, turning each input byte that cannot be converted or
// is malformed into "?". For UTF-8 input a whole character is skipped so
// that one unmappable character gives one "?", not one per byte.
void Convert(iconv_t cd, std::string_view in, std::string& out, bool inputIsUtf8) {
    out.clear();
    // A kept converter starts from its initial shift state every time.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(in.size() + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (true) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, srcLeft > 0 ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) {
            if (srcLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: skip the offending character, write "?".
        size_t skip = 1;
        if (inputIsUtf8 && srcLeft > 0) {
            unsigned char lead = static_cast<unsigned char>(*src);
            if (lead >= 0xF0)
                skip = 4;
            else if (lead >= 0xE0)
                skip = 3;
            else if (lead >= 0xC0)
                skip = 2;
            if (skip > srcLeft) skip = srcLeft;
            for (size_t i = 1; i < skip; ++i) {
                if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) {
                    skip = i;
                    break;
                }
            }
        }
        out.push_back('?');
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (srcLeft == 0) break;
    }
}

// The whole text converted; the text as it is when there is no converter.
std::string ConvertAll(const char* to, const char* from, std::string_view text, bool inputIsUtf8) {
    std::string out;
    iconv_t cd = KeptConverter(to, from);
    if (cd == nullptr) return std::string(text);
    Convert(cd, text, out, inputIsUtf8);
    return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    return ConvertAll("CP932", "UTF-8", utf8, true);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    return ConvertAll("UTF-8", "CP932", cp932, false);
}

bool CharsetToCp932(std::string_view text, const char* charset, std::string& out) {
    out.clear();
    iconv_t cd = KeptConverter("CP932", charset);
    if (cd == nullptr) return false;
    std::string_view name(charset);
    bool utf8 = name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
    Convert(cd, text, out, utf8);
    return true;
}

std::string Cp932(std::string_view utf8Literal) {
    return Utf8ToCp932(utf8Literal);
}

QString ToQString(std::string_view cp932) {
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

std::string FromQString(const QString& text) {
    return Utf8ToCp932(text.toStdString());
}

QString PathToQString(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathToText(std::string_view path) {
    return FromQString(PathToQString(path));
}

std::string PathFromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool IsValidUtf8(std::string_view text) {
    // Text may hold NUL, which is valid UTF-8 but ends what g_utf8_validate
    // reads: the runs between NUL bytes are checked.
    while (true) {
        const std::size_t nul = text.find('\0');
        const std::string_view run = text.substr(0, nul);
        if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) return false;
        if (nul == std::string_view::npos) return true;
        text.remove_prefix(nul + 1);
    }
}

const char* RawTextCharset(std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return "US-ASCII";
    return IsValidUtf8(bytes) ? "UTF-8" : "CP932";
}

QString RawTextToQString(std::string_view bytes) {
    if (std::string_view(RawTextCharset(bytes)) == "UTF-8")
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return ToQString(bytes);
}

}  // namespace platform
