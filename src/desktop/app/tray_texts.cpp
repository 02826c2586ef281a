/*
 * Turns a scan report into tray texts. format_bytes renders each byte total in binary units
 * through locale-free std::to_chars, tray_texts picks the wording by language, and update_tray
 * pushes the tooltip and the status entry text to the shell.
 */
#include "desktop/app/tray_texts.hpp"

#include <charconv>
#include <system_error>

namespace kestrom::desktop {

namespace {

std::string fixed(double value, int decimals) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return "?";  // cannot happen for the values of format_bytes
    return std::string(buffer, end);
}

}  // namespace

std::string format_bytes(std::uint64_t bytes) {
    constexpr std::uint64_t KIB = 1024;
    constexpr std::uint64_t MIB = KIB * 1024;
    constexpr std::uint64_t GIB = MIB * 1024;
    // Below 1 KiB the count is printed as a plain integer, with no scaling or rounding.
    if (bytes < KIB) {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, bytes);
        (void)error;
        return std::string(buffer, end) + " B";
    }
    // Multiplying by a power of two is exact, so the rounding sees the true quotient.
    const double value = static_cast<double>(bytes);
    // Rounding happens after the unit is chosen, so 1048575 bytes gives 1023.999… and prints "1024
    // KB", and 2560 bytes gives 2.5, which rounds to even as "2 KB".
    if (bytes < MIB) return fixed(value * 0x1p-10, 0) + " KB";
    if (bytes < GIB) return fixed(value * 0x1p-20, 1) + " MB";
    return fixed(value * 0x1p-30, 2) + " GB";
}

TrayTexts tray_texts(const ScanReport& report, std::string_view language) {
    // The three totals are formatted once and shared by both texts in every language.
    const std::string total = format_bytes(report.totalReclaimableBytes);
    const std::string safe = format_bytes(report.safeReclaimableBytes);
    const std::string diet = format_bytes(report.dietReclaimableBytes);
    if (language == "en")
        return {"Kestrom — " + total + " reclaimable (" + safe + " safe · " + diet + " diet)",
                "Safe: " + safe + " · Diet: " + diet};
    if (language == "es")
        return {"Kestrom — " + total + " recuperables (" + safe + " seguros · " + diet + " dieta)",
                "Seguros: " + safe + " · Dieta: " + diet};
    return {"Kestrom — " + total + " recuperáveis (" + safe + " seguros · " + diet + " em dieta)",
            "Seguros: " + safe + " · Dieta: " + diet};
}

void update_tray(Shell& shell, PoisonableLock<std::optional<std::string>>& status_item,
                 const ScanReport& report, std::string_view language) {
    TrayTexts texts = tray_texts(report, language);
    // The tooltip is set even when no status entry id is stored.
    shell.set_tray_tooltip(texts.tooltip);
    std::optional<std::string> entry;
    {
        auto guard = status_item.lock();
        // A failed lock leaves entry empty, so only the tooltip is updated.
        if (!guard.failed()) entry = *guard;
    }
    if (entry) shell.set_menu_entry_text(*entry, texts.status);
}

}  // namespace kestrom::desktop
