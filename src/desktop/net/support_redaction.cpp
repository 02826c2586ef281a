#include "desktop/net/support_redaction.hpp"

#include <array>

#include "base/utf8.hpp"

namespace kestrom::desktop {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A byte that can be part of a file name as error texts write them. Any other byte (a quote, a
// bracket, "=", ":", ",") ends a path, and a "/" right after it begins one.
bool is_name_byte(char c) {
    static constexpr std::string_view NAME_PUNCTUATION = "._-~+@%$#/\\";
    return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80 ||
           NAME_PUNCTUATION.find(c) != std::string_view::npos;
}

// The system's own folders: paths under them name no user file and stay readable.
constexpr std::array<std::string_view, 9> KEPT_FOLDERS = {
    "/usr", "/lib", "/lib64", "/bin", "/sbin", "/etc", "/proc", "/sys", "/dev"};

bool has_parent_step(std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool is_kept_system_path(std::string_view path) {
    if (has_parent_step(path)) return false;  // "/usr/../home/x" is not under /usr
    for (std::string_view folder : KEPT_FOLDERS) {
        if (path.starts_with(folder) &&
            (path.size() == folder.size() || path[folder.size()] == '/'))
            return true;
    }
    return false;
}

// Whether the word holds an absolute path outside the system folders: a "/" at its start or
// after a byte that cannot be part of a name ("[/home/x]", "'/tmp/x'", "file=/srv/x"), followed
// by at least one name byte other than "/".
bool holds_absolute_path(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '/' || (i > 0 && is_name_byte(word[i - 1]))) continue;
        std::size_t end = i;
        while (end < word.size() && is_name_byte(word[end])) ++end;
        std::string_view path = word.substr(i, end - i);
        if (path.find_first_not_of('/') == std::string_view::npos) continue;  // "/" alone
        if (!is_kept_system_path(path)) return true;
    }
    return false;
}

// A Windows drive (C:\ or c:/) or a network share (\\), after any opening quotes or brackets.
bool starts_like_windows_path(std::string_view word) {
    std::size_t first = word.find_first_not_of("'\"`([{<");
    if (first == std::string_view::npos) return false;
    word.remove_prefix(first);
    if (word.size() >= 3 && is_ascii_letter(word[0]) && word[1] == ':' &&
        (word[2] == '\\' || word[2] == '/'))
        return true;
    return word.size() >= 2 && word[0] == '\\' && word[1] == '\\';
}

}  // namespace

std::string redact_paths(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    std::string joined;
    for (std::string_view word : split_white_space(valid)) {
        if (!joined.empty()) joined += ' ';
        if (starts_like_windows_path(word) || holds_absolute_path(word))
            joined += "[path]";
        else
            joined += word;
    }
    return truncate_scalars(joined, REDACTED_TEXT_MAX_SCALARS);
}

}  // namespace kestrom::desktop
