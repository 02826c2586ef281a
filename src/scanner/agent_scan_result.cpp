/*
 * Gives agent scanners their empty starting result and the per-app folder lists, each joined from
 * the caller's base folders without touching the disk.
 */
#include "scanner/agent_scan_result.hpp"

namespace kestrom {

AgentScanResult new_agent_scan_result() {
    return AgentScanResult{};
}

AgentRoots build_agent_roots(const std::filesystem::path& home, const std::filesystem::path& config,
                             const std::filesystem::path& data,
                             const std::filesystem::path& cache) {
    const auto homeConfig = home / ".config";
    AgentRoots roots;
    // Each app gets the CONFIG location first, then ~/.config; when CONFIG is ~/.config, the same
    // path appears twice.
    roots.claudeDesktopDirs = {config / "Claude", homeConfig / "Claude"};
    roots.claudeDesktopLogDirs = {data / "Claude" / "logs"};
    roots.antigravityAppDirs = {config / "Antigravity", homeConfig / "Antigravity"};
    roots.cursorAppDirs = {config / "Cursor", homeConfig / "Cursor"};
    roots.cursorAgentStoreDirs = {data / "Cursor" / "AgentStores" / "cursor_agent_stores",
                                  cache / "Cursor" / "AgentStores"};
    // ChatGPT is the only app looked for under all three of CONFIG, DATA and CACHE.
    roots.chatGptAppDirs = {config / "ChatGPT", data / "ChatGPT", cache / "ChatGPT"};
    roots.hermesHomeDirs = {data / "hermes", cache / "hermes"};
    return roots;
}

}  // namespace kestrom
