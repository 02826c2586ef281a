// Started by the autostart tests from a copy in a test folder. It takes its own path at
// start-up as the desktop program does, is then replaced on disk the way an update or a package
// upgrade replaces a running program (a new file renamed over its name), and only then writes
// the autostart entry and prints the integration info's program path.
#include <cstdio>
#include <filesystem>

#include "process/program_path.hpp"
#include "records/autostart.hpp"
#include "records/desktop_answers.hpp"

int main() {
    const auto& program = kestrom::running_program_path();
    if (!program) return 2;
    const std::string replacement = *program + ".new";
    std::error_code error;
    std::filesystem::copy_file(*program, replacement, error);
    if (error || std::rename(replacement.c_str(), program->c_str()) != 0) return 3;

    if (auto saved = kestrom::set_autostart(true); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 4;
    }
    std::printf("%s\n", kestrom::build_integration_info().exePath.c_str());
    return 0;
}
