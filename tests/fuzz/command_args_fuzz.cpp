// Feeds a command name and an argument text to the desktop command argument reader, and reads
// every key the dispatcher reads with every typed reader. Whatever the page sends, the reader
// must not crash, and each failure must be the shell's rejection text naming the key and the
// command.
//
// Input layout: the bytes before the first line feed are the command name, the rest is the
// argument text. An input that starts with a NUL byte (and has no line feed) stands for a call
// that used a raw bytes payload.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/command_args.hpp"

namespace {

using kestrom::desktop::CommandArgs;

// The keys the command bodies read, and one that no command reads.
constexpr std::string_view KEYS[] = {"path",  "itemIds", "mode", "settings",           "kind",
                                     "email", "message", "url",  "includeDiagnostics", "",
                                     "\xff",  "unknown"};

// Written to stdout: the fuzz script closes the targets' stderr (libFuzzer keeps its own).
[[noreturn]] void fail(const char* rule, const std::string& text) {
    std::printf("command argument reader breaks a rule: %s\ntext: %s\n", rule, text.c_str());
    std::fflush(stdout);
    std::abort();
}

template <class T>
void check(const std::expected<T, std::string>& read, std::string_view key,
           const std::string& command) {
    if (read) return;
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
    if (!read.error().starts_with(prefix)) fail("a failure is the shell's rejection", read.error());
    if (read.error().size() == prefix.size()) fail("a rejection names its cause", read.error());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings reader's defaults look at the home folder; give it an empty one.
    static char folder[] = "/tmp/kestrom-command-args-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] { ::rmdir(folder); });
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    std::string command;
    std::optional<std::string> args;
    if (line_end == std::string_view::npos) {
        if (!input.empty() && input.front() == '\0') {
            command = std::string(input.substr(1));
        } else {
            args = std::string(input);
        }
    } else {
        command = std::string(input.substr(0, line_end));
        args = std::string(input.substr(line_end + 1));
    }

    const CommandArgs reader(command, args);
    for (std::string_view key : KEYS) {
        check(reader.text(key), key, command);
        check(reader.optional_text(key), key, command);
        check(reader.text_list(key), key, command);
        check(reader.boolean(key), key, command);
        check(reader.delete_mode(key), key, command);
        check(reader.settings(key), key, command);
    }
    return 0;
}
