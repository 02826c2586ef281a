/*
 * Thin POSIX wrappers for listing folders, testing existence and file type with links followed,
 * and reading whole files. Failures come back as nullopt or false. It also holds UTF-8-aware
 * white-space trimming, the computation of file age in hours, and ASCII case-insensitive
 * comparison. The trimming functions decode each sequence with decode_at, so bytes that are not
 * well-formed UTF-8 are never taken for spaces.
 */
#include "scanner/scan_fs.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/utf8.hpp"

namespace kestrom {
namespace {

// ASCII tab through carriage return, space, next line, no-break space, and the Unicode space, line
// and paragraph separators.
bool is_unicode_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes the well-formed scalar value at s[i]; length 0 when the bytes there are not one.
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
    len = 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t need = 0;
    uint32_t cp = 0;
    if (b0 < 0x80) {
        len = 1;
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is rejected, because byte i+need must exist.
    if (i + need >= s.size()) return 0;
    for (size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80 decodes
    // to 0, which is below 0x800, so it is rejected.
    const uint32_t mins[] = {0, 0x80, 0x800, 0x10000};
    if (cp < mins[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    len = need + 1;
    return cp;
}

}  // namespace

std::optional<std::vector<std::string>> list_dir_names(const std::filesystem::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        // Names stay as raw bytes in the order readdir returns them.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

bool stat_exists(const std::filesystem::path& path) {
    // stat follows links, so a dangling link counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_dir_followed(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file_followed(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Only regular files are read; a folder, a device or a dangling link gives nothing.
    if (!is_file_followed(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

double age_hours(int64_t now, uint64_t mtime) {
    // Times past the range of i64 cannot come from a real file; treat them as "now".
    const int64_t m = mtime > static_cast<uint64_t>(INT64_MAX) ? now : static_cast<int64_t>(mtime);
    // A modification time later than now gives 0 hours; now 7200 with mtime 0 gives 2.0.
    const int64_t diff = now > m ? now - m : 0;
    return static_cast<double>(diff) / 3600.0;
}

std::string_view trim_space_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = 0;
        const uint32_t cp = decode_at(s, i, len);
        // Also stops at a malformed byte, which is never counted as a space.
        if (len == 0 || !is_unicode_space(cp)) break;
        i += len;
    }
    return s.substr(i);
}

std::string_view trim_space_end(std::string_view s) {
    // Walk forward so that multi-byte sequences are decoded from their start.
    size_t end = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t len = 0;
        const uint32_t cp = decode_at(s, i, len);
        // A malformed byte counts as content, so "a \xFF " trims to "a \xFF".
        if (len == 0) {
            ++i;
            end = i;
            continue;
        }
        i += len;
        if (!is_unicode_space(cp)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim_space(std::string_view s) {
    return trim_space_end(trim_space_start(s));
}

// Only A–Z fold; every other byte, including multi-byte UTF-8, must match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace kestrom
