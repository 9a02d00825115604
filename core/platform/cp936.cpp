#include "platform/cp936.h"

#include <iconv.h>

#include <cerrno>

namespace kxr {
namespace {

// Converts with iconv, replacing each byte that cannot be converted by `replacement`.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof(buf);
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
            out.append(replacement);
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view cp936) {
    return Convert("UTF-8", "CP936", cp936, "\xEF\xBF\xBD");
}

std::string Utf8ToCp936(std::string_view utf8) {
    return Convert("CP936", "UTF-8", utf8, "?");
}

}  // namespace kxr
