#include "records/autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/utf8.hpp"
#include "fs/atomic_file.hpp"
#include "process/program_path.hpp"
#include "records/paths.hpp"

namespace kestrom {

std::string autostart_exec_value(const std::string& program) {
    // First the quoting of the Exec key: inside double quotes, '"', '`', '$' and '\' take a
    // backslash, and '%' (a field code) is doubled.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" --minimized";
    // GLib finds no program whose path holds a '%' (it looks for the doubled form), so such a
    // path is handed to env, which desktops find on the search path.
    if (program.find('%') != std::string::npos) quoted = "env " + quoted;
    // Then the escapes of every string value, which readers undo first: so a literal backslash
    // of the command line is written as two.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string autostart_entry_text(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrom\n"
           "Exec=" +
           autostart_exec_value(lossy_utf8(program)) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path() {
    std::string config = xdg_config_dir();
    if (config.empty()) return {};
    if (config.back() != '/') config += '/';
    return config + "autostart/kestrom.desktop";
}

bool autostart_enabled() {
    std::string path = autostart_entry_path();
    if (path.empty()) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, std::string> set_autostart(bool enable) {
    std::string path = autostart_entry_path();
    if (path.empty()) return std::unexpected(std::string("No config directory"));

    if (!enable) {
        ::unlink(path.c_str());
        return {};
    }

    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

    const std::expected<std::string, std::string>& executable = running_program_path();
    if (!executable) return std::unexpected(executable.error());
    return write_file_atomic(path, autostart_entry_text(*executable));
}

}  // namespace kestrom
