#include "desktop/support_redaction.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/utf8.hpp"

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
        // Not paths: no closing slash, other top folders, ~, or the path not at the start.
        {"/home /usr/lib ~/x file=/tmp/x \"/home/ana\" (/home/ana) [/tmp/x]",
         "/home /usr/lib ~/x file=/tmp/x \"/home/ana\" (/home/ana) [/tmp/x]"},
        {"C: 1:/x ab:/ c:", "C: 1:/x ab:/ c:"},
        // White space of every kind, leading and trailing, collapses to one space.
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
