/*
 * Checks the tray's byte formatting and tray texts. A fixed table of sizes must format identically
 * in the C locale and under a locale that prints a comma decimal mark. The tooltip and status
 * entry must match each language's text exactly. The status entry must be skipped when its lock
 * holds no id or has failed. The tray tests drive update_tray against a FakeShell and compare its
 * recorded calls in order.
 */
#include "desktop/app/tray_texts.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>

#include "desktop/desktop_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Under AddressSanitizer these pause and resume leak detection around the locale load; in other
// builds they expand to nothing, so the test body compiles unchanged.
#define KESTROM_LSAN_DISABLE() __lsan_disable()
#define KESTROM_LSAN_ENABLE() __lsan_enable()
#else
#define KESTROM_LSAN_DISABLE()
#define KESTROM_LSAN_ENABLE()
#endif

namespace kestrom::desktop {
namespace {

using testing::FakeShell;
using Calls = std::vector<std::string>;

// Both format tests share this table, so the locale test checks exactly the same rows. Below 1024
// the value is plain bytes, KB has no decimals, MB has one and GB has two. 1048575 bytes is
// 1023.999 KB, which rounds to 1024 KB instead of moving up to MB. The largest uint64 is just
// under 17179869184 GB and rounds up to it.
void expect_format_table() {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},  // 2.5 KB: ties go to the even digit
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1310720, "1.2 MB"},  // 1.25 MB
        {1073741824, "1.00 GB"},
        {1207959552, "1.12 GB"},  // 1.125 GB
        {3221225472, "3.00 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "17179869184.00 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

TEST(TrayTexts, FormatBytesUnitsDecimalsAndTiesToEven) {
    expect_format_table();
}

TEST(TrayTexts, FormatBytesIgnoresACommaDecimalLocale) {
    // The window system sets the user's locale for the whole process; the texts must not follow.
    testing::TempHome home;
    // glibc keeps a small allocation for a locale loaded through LOCPATH; it is not ours.
    KESTROM_LSAN_DISABLE();
    // The destructor re-enables leak detection on every way out of the test, including the early
    // return made by GTEST_SKIP below.
    struct Enable {
        ~Enable() { KESTROM_LSAN_ENABLE(); }
    } enable_on_exit;
    const char* name = "pt_BR.UTF-8";
    // setlocale returns null when the locale cannot be loaded, and that sends the test down the
    // path that builds it.
    if (!std::setlocale(LC_ALL, name)) {
        // Not installed: compile it into the temporary folder when the definitions are there.
        std::string target = (home.root() / "locales" / name).string();
        std::filesystem::create_directories(home.root() / "locales");
        auto built =
            kestrom::testing::run_program({"localedef", "-i", "pt_BR", "-f", "UTF-8", target});
        ::setenv("LOCPATH", (home.root() / "locales").c_str(), 1);
        // The retried setlocale runs after LOCPATH points at the temporary folder, so glibc looks
        // there. On failure LOCPATH is cleared again before skipping.
        if (built.status != 0 || !std::setlocale(LC_ALL, name)) {
            ::unsetenv("LOCPATH");
            GTEST_SKIP() << "no pt_BR locale and localedef could not build one";
        }
    }
    // Proves the C library now prints a comma, so a pass below means format_bytes really ignores
    // the process locale.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is really in force
    // The C++ global locale is switched as well, so streams built without an explicit locale would
    // also use commas. The previous global locale is restored after the table.
    std::locale previous = std::locale::global(std::locale(name));
    expect_format_table();
    std::locale::global(previous);
    // Puts the process back in the C locale so later tests start from the default.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

// Only the exact tags en and es pick their own texts. pt-BR, auto, an uppercase EN and an empty
// tag all give the Portuguese texts, so the match is case-sensitive.
TEST(TrayTexts, TooltipAndStatusFollowTheLanguageExactly) {
    ScanReport report;
    report.totalReclaimableBytes = 3221225472;
    report.safeReclaimableBytes = 1048576;
    report.dietReclaimableBytes = 0;
    const std::string portuguese_tip =
        "Kestrom — 3.00 GB recuperáveis (1.0 MB seguros · 0 B em dieta)";
    const std::string portuguese_status = "Seguros: 1.0 MB · Dieta: 0 B";
    struct Case {
        std::string language, tooltip, status;
    };
    const Case cases[] = {
        {"en", "Kestrom — 3.00 GB reclaimable (1.0 MB safe · 0 B diet)",
         "Safe: 1.0 MB · Diet: 0 B"},
        {"es", "Kestrom — 3.00 GB recuperables (1.0 MB seguros · 0 B dieta)",
         "Seguros: 1.0 MB · Dieta: 0 B"},
        {"pt-BR", portuguese_tip, portuguese_status},
        {"auto", portuguese_tip, portuguese_status},
        {"EN", portuguese_tip, portuguese_status},
        {"", portuguese_tip, portuguese_status},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        // The lock holds the status entry's id, so update_tray rewrites that entry after setting
        // the tooltip.
        PoisonableLock<std::optional<std::string>> status(std::string("status"));
        update_tray(shell, status, report, c.language);
        EXPECT_EQ(shell.calls(), Calls({"tooltip:" + c.tooltip, "entry:status=" + c.status}))
            << c.language;
    }
}

TEST(TrayTexts, StatusEntryIsLeftAloneWithoutAnIdOrWithAFailedLock) {
    ScanReport zero;
    const Calls tooltip_only = {"tooltip:Kestrom — 0 B reclaimable (0 B safe · 0 B diet)"};

    FakeShell no_entry;
    // A default-constructed lock holds no id, so only the tooltip call is expected.
    PoisonableLock<std::optional<std::string>> empty;
    update_tray(no_entry, empty, zero, "en");
    EXPECT_EQ(no_entry.calls(), tooltip_only);

    FakeShell failed_entry;
    PoisonableLock<std::optional<std::string>> failed(std::string("status"));
    // A failed lock is treated like a missing id: no entry call is made and no error reaches the
    // caller.
    failed.mark_failed();
    update_tray(failed_entry, failed, zero, "en");
    EXPECT_EQ(failed_entry.calls(), tooltip_only);
}

}  // namespace
}  // namespace kestrom::desktop
