#include "desktop/net/support_redaction.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace kestrom::desktop {
namespace {

TEST(RedactPaths, ReplacesWordsThatStartLikePathsAndJoinsWithSingleSpaces) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"scan_join_error: failed to read /home/ana/app/main.rs: denied",
         "scan_join_error: failed to read [path] denied"},
        {"C:\\Users\\ana c:/data \\\\server\\share /HOME/ana /Tmp/x /var/",
         "[path] [path] [path] [path] [path] [path]"},
        {"/users/a /srv/b /volumes/c /VOLUMES/", "[path] [path] [path] [path]"},
        {"C: ab:/ c: / // ~/x a/b and/or 1/2", "C: ab:/ c: / // ~/x a/b and/or 1/2"},
        // White space of every kind        // White space of every kind, leading and trailing,
        // collapses to one space.
        {"\t a\nb\r\n\xC2\xA0"
         "c\xE3\x80\x80"
         "d\xE2\x80\xA8"
         "e \xC2\x85 ",
         "a b c d e"},
        // A zero-width space and the information separators are not white space.
        {"a\xE2\x80\x8B"
         "b c\x1C"
         "d\x1F",
         "a\xE2\x80\x8B"
         "b c\x1C"
         "d\x1F"},
        {" \t\n\xE3\x80\x80 ", ""},
        {"", ""},
        // Letters keep their case outside path words.
        {"Erro AO ler /tmp/é", "Erro AO ler [path]"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_paths(c.in), c.out) << c.in;
}

// Every word that holds an absolute path is redacted, whatever its top folder and whatever
// quotes, brackets or "name=" surround it; only the system's own folders stay readable.
TEST(RedactPaths, WrappedPathsAndEveryTopFolderAreRedactedButSystemFolders) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"failed to open [/home/ana/client]: denied", "failed to open [path] denied"},
        {"cannot remove '/home/ana/x': Permission denied",
         "cannot remove [path] Permission denied"},
        {"\"/home/ana\" (/home/ana) [/tmp/x] {/srv/x} </srv/y> `/var/z`",
         "[path] [path] [path] [path] [path] [path]"},
        {"/root/.ssh/id_rsa /mnt/backup/ana /media/ana/USB /run/user/1000/x /opt/client /home",
         "[path] [path] [path] [path] [path] [path]"},
        {"file=/tmp/x --dir=/mnt/x PATH=/usr/bin:/home/ana/bin 1:/x",
         "[path] [path] [path] [path]"},
        {"https://github.com/ana/client.git ('C:\\Users\\ana') \"\\\\server\\share\"",
         "[path] [path] [path]"},
        // Under a system folder, also wrapped; a step up out of it is not under it.
        {"/usr/lib/x '/etc/passwd' (/proc/self/fd/3) /dev/null /sys /lib64/ld.so /bin/sh "
         "/sbin/init /lib/x",
         "/usr/lib/x '/etc/passwd' (/proc/self/fd/3) /dev/null /sys /lib64/ld.so /bin/sh "
         "/sbin/init /lib/x"},
        {"/usr/../home/ana /usrx/a /USR/lib /usr/bin:/home/ana", "[path] [path] [path] [path]"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_paths(c.in), c.out) << c.in;
}

TEST(RedactPaths, CutsToFourHundredScalarValuesWithoutSplittingUtf8) {
    std::string words;
    while (words.size() < 500) words += "abcd ";
    words.resize(500);
    EXPECT_EQ(redact_paths(words), words.substr(0, 400));

    std::string two_byte;
    for (int i = 0; i < 300; ++i) two_byte += "\xC3\xA9";  // é
    const std::string ascii(200, 'x');
    const std::string cut = redact_paths(two_byte + ascii);
    EXPECT_EQ(cut, two_byte + std::string(100, 'x'));
    EXPECT_TRUE(is_valid_utf8(cut));

    // The cut falls inside a four-byte character's run: whole characters only.
    std::string emoji;
    for (int i = 0; i < 401; ++i) emoji += "\xF0\x9F\x98\x80";
    const std::string emoji_cut = redact_paths(emoji);
    EXPECT_EQ(emoji_cut.size(), 400u * 4);
    EXPECT_TRUE(is_valid_utf8(emoji_cut));
}

TEST(RedactPaths, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(redact_paths("bad\xFF byte"), "bad\xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace kestrom::desktop
