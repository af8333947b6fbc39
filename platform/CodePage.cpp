#include "platform/CodePage.h"

#include <glib.h>
#include <iconv.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/Mutex.h"

namespace platform {
namespace {

// Converters opened once and lent to one thread at a time: opening one
// costs more than converting a header with it. The pool lives as long as the
// process and never closes what it keeps: a converter closed while the
// process ends (as a thread's or the program's objects are destroyed) would
// call into an iconv library that may already be unloaded, and the system
// takes everything back at exit anyway. A pair iconv does not know is
// remembered as such. Charset names come from mail, so the pool keeps a
// bounded number of entries; past that a converter is closed on return.
class ConverterPool {
  public:
    static ConverterPool& Shared() {
        static ConverterPool* const pool = new ConverterPool;
        return *pool;
    }

    // An open converter, or null when iconv knows no such conversion.
    iconv_t Take(std::string_view to, std::string_view from) {
        {
            MutexLock lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (it->to != to || it->from != from) continue;
                if (it->cd == nullptr) return nullptr;
                iconv_t cd = it->cd;
                kept_.erase(it);
                return cd;
            }
        }
        iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
        MutexLock lock(mutex_);
        if (kept_.size() < kMostKept)
            kept_.push_back({std::string(to), std::string(from), nullptr});
        return nullptr;
    }

    void Give(std::string_view to, std::string_view from, iconv_t cd) {
        if (cd == nullptr) return;
        {
            MutexLock lock(mutex_);
            if (kept_.size() < kMostKept) {
                kept_.push_back({std::string(to), std::string(from), cd});
                return;
            }
        }
        iconv_close(cd);
    }

  private:
    struct Kept {
        std::string to;
        std::string from;
        iconv_t cd;  // null: iconv knows no such conversion
    };
    static constexpr std::size_t kMostKept = 32;
    Mutex mutex_;
    std::vector<Kept> kept_ GUARDED_BY(mutex_);
};

// A converter from `from` to `to` lent by the pool for one conversion.
class Converter {
  public:
    Converter(const char* to, const char* from)
        : to_(to), from_(from), cd_(ConverterPool::Shared().Take(to, from)) {}
    ~Converter() { ConverterPool::Shared().Give(to_, from_, cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() const { return cd_; }

  private:
    const char* to_;
    const char* from_;
    iconv_t cd_;
};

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
    const Converter cd(to, from);
    if (cd.get() == nullptr) return std::string(text);
    Convert(cd.get(), text, out, inputIsUtf8);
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
    const Converter cd("CP932", charset);
    if (cd.get() == nullptr) return false;
    std::string_view name(charset);
    bool utf8 = name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
    Convert(cd.get(), text, out, utf8);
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
