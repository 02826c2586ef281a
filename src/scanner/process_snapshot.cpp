#include "scanner/process_snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/utf8.hpp"

namespace kestrom {

namespace {

bool contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

// The whole content of a small file; empty when it cannot be read.
std::string read_small_file(const std::string& path) {
    std::string content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

// A process-table entry name is a pid when it is all digits and fits 32 bits.
bool parse_pid(const char* name, uint32_t& pid) {
    const char* end = name + std::strlen(name);
    if (name == end) return false;
    auto [ptr, ec] = std::from_chars(name, end, pid);
    return ec == std::errc() && ptr == end;
}

// The parent id in a /proc/<pid>/stat text ("pid (comm) state ppid ..."); 0 when unreadable.
// The name may hold blanks and parentheses, so the fields are counted after its last ")".
uint32_t parent_pid(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    size_t at = stat.find_first_not_of(' ', close + 1);    // state
    if (at != std::string::npos) at = stat.find(' ', at);  // its end
    if (at != std::string::npos) at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return 0;
    uint32_t ppid = 0;
    std::from_chars(stat.data() + at, stat.data() + stat.size(), ppid);
    return ppid;
}

}  // namespace

bool process_running(const ProcessSnapshot& snapshot, AppId app) {
    switch (app) {
        case AppId::claude:
            return snapshot.claudeRunning;
        case AppId::cursor:
            return snapshot.cursorRunning;
        case AppId::antigravity:
            return snapshot.antigravityRunning;
        case AppId::codex_chat_gpt:
            return snapshot.codexRunning;
        case AppId::hermes:
            return snapshot.hermesRunning;
        default:
            return false;
    }
}

void add_process(ProcessSnapshot& snapshot, uint32_t pid, std::string_view name,
                 const std::vector<std::string>& args) {
    snapshot.pids.insert(pid);
    const std::string lower_name = utf8_lower(lossy_utf8(name));
    std::string command;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) command += ' ';
        command += utf8_lower(lossy_utf8(args[i]));
    }
    if (contains(lower_name, "claude") || contains(command, "claude"))
        snapshot.claudeRunning = true;
    if (contains(lower_name, "cursor")) snapshot.cursorRunning = true;
    if (contains(lower_name, "antigravity") || contains(command, "antigravity"))
        snapshot.antigravityRunning = true;
    if (contains(lower_name, "codex") || contains(lower_name, "chatgpt") ||
        contains(command, "openai.codex"))
        snapshot.codexRunning = true;
    if (contains(lower_name, "hermes") || contains(command, "hermes"))
        snapshot.hermesRunning = true;
}

ProcessSnapshot capture_processes() {
    return capture_processes_from("/proc", static_cast<uint32_t>(::getpid()));
}

ProcessSnapshot capture_processes_from(const std::string& proc_root, uint32_t self_pid) {
    ProcessSnapshot snapshot;
    DIR* table = ::opendir(proc_root.c_str());
    if (table == nullptr) return snapshot;
    // The scanner's own arguments may name agent folders ("--item-ids cache::~/.claude/..."),
    // and so do those of a child it has started but that has not yet run its program.
    const std::string own_cmdline =
        self_pid == 0 ? std::string()
                      : read_small_file(proc_root + "/" + std::to_string(self_pid) + "/cmdline");
    std::vector<std::string> args;
    while (struct dirent* entry = ::readdir(table)) {
        uint32_t pid = 0;
        if (!parse_pid(entry->d_name, pid)) continue;
        const std::string dir = proc_root + "/" + entry->d_name;

        std::string name = read_small_file(dir + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();

        // The arguments are NUL-terminated; a kernel thread shows none.
        args.clear();
        const std::string cmdline = read_small_file(dir + "/cmdline");
        if (pid == self_pid || (!own_cmdline.empty() && cmdline == own_cmdline &&
                                parent_pid(read_small_file(dir + "/stat")) == self_pid)) {
            snapshot.pids.insert(pid);
            continue;
        }
        size_t at = 0;
        while (at < cmdline.size()) {
            size_t end = cmdline.find('\0', at);
            if (end == std::string::npos) end = cmdline.size();
            args.emplace_back(cmdline, at, end - at);
            at = end + 1;
        }
        add_process(snapshot, pid, name, args);
    }
    ::closedir(table);
    return snapshot;
}

}  // namespace kestrom
