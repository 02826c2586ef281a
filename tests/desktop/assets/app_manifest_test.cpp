/*
 * Checks the web assets and manifest values built into the program against the files in the source
 * tree. dist_files reads every file under dist, keyed by request path, and manifest parses the app
 * manifest. sha256_source_expression builds the quoted hash form that the script hash is compared
 * with. The tests cover the asset table and its brotli decoding, MIME types, exact-key lookup and
 * failure on a damaged stream. They also cover the tray and window icons, the window and update
 * settings, and the version the built binary prints.
 */
#include "desktop/assets/app_manifest.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using kestrom::desktop::EmbeddedAsset;
using kestrom::testing::read_file;

namespace {

// Root of the source tree; every expected file is read relative to it.
const fs::path SOURCE_DIR{KESTROM_SOURCE_DIR};

// Every file of dist/ by its request path ("/index.html", "/assets/...").
std::map<std::string, std::string> dist_files() {
    std::map<std::string, std::string> files;
    const fs::path dist = SOURCE_DIR / "dist";
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) {
            // generic_string gives forward slashes, so the keys have the same form as the embedded
            // table's request paths.
            files["/" + fs::relative(entry.path(), dist).generic_string()] =
                read_file(entry.path());
        }
    }
    return files;
}

nlohmann::json manifest() {
    return nlohmann::json::parse(read_file(SOURCE_DIR / "app" / "manifest.json"));
}

// Returns the digest as 'sha256-<base64>' with the single quotes included. 32 digest bytes give 44
// base64 characters, so the result is 2 + 7 + 44 = 53 characters, the length the script hash test
// expects.
std::string sha256_source_expression(const std::string& data) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), data.size());
    guint8 digest[32];
    gsize length = sizeof digest;
    // length goes in as the buffer size and comes back as the number of bytes written, which is 32
    // for SHA-256.
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string expression = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return expression;
}

}  // namespace

TEST(AppAssets, TableHoldsExactlyTheThreeDistFilesAndEachDecodesToItsBytes) {
    const auto files = dist_files();
    // Each side must hold exactly three entries, and every embedded key must be found among the
    // files, so the two sets are equal.
    ASSERT_EQ(files.size(), 3u);
    const auto assets = kestrom::desktop::embedded_assets();
    ASSERT_EQ(assets.size(), 3u);
    for (const EmbeddedAsset& asset : assets) {
        SCOPED_TRACE(std::string(asset.key));
        const auto file = files.find(std::string(asset.key));
        ASSERT_NE(file, files.end());
        // Each compressed stream must be strictly smaller than the file it decodes to, and its
        // declared decoded size must equal the file's size.
        EXPECT_LT(asset.brotli_size, asset.decoded_size);
        EXPECT_EQ(asset.decoded_size, file->second.size());
        const auto decoded = kestrom::desktop::decode_asset(asset);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, file->second);
    }
}

// Every key's extension must be one of the three mapped ones. The page must name each non-HTML key
// inside double quotes, as its references to them would. Exactly one script and one stylesheet are
// expected.
TEST(AppAssets, MimeTypeFollowsTheExtensionAndThePageNamesBothOtherKeys) {
    const std::map<std::string, std::string> by_extension{
        {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"}};
    const EmbeddedAsset* page = kestrom::desktop::find_asset("/index.html");
    ASSERT_NE(page, nullptr);
    const std::string html = kestrom::desktop::decode_asset(*page).value();
    int scripts = 0, styles = 0;
    for (const EmbeddedAsset& asset : kestrom::desktop::embedded_assets()) {
        const std::string key(asset.key);
        const std::string extension = fs::path(key).extension().string();
        ASSERT_TRUE(by_extension.contains(extension)) << key;
        EXPECT_EQ(asset.mime, by_extension.at(extension)) << key;
        scripts += extension == ".js";
        styles += extension == ".css";
        if (extension != ".html") {
            EXPECT_NE(html.find("\"" + key + "\""), std::string::npos) << key;
        }
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(styles, 1);
}

TEST(AppAssets, FindAssetMatchesWholeKeysOnly) {
    EXPECT_NE(kestrom::desktop::find_asset("/index.html"), nullptr);
    // Lookup is exact and case-sensitive. Keys without the leading slash, a truncated extension,
    // uppercase, a trailing space, the empty key and the bare root all find nothing.
    for (const char* key : {"index.html", "/index.htm", "/INDEX.HTML", "/index.html ", "", "/"}) {
        EXPECT_EQ(kestrom::desktop::find_asset(key), nullptr) << key;
    }
}

TEST(AppAssets, CorruptStreamFailsToDecode) {
    const EmbeddedAsset* page = kestrom::desktop::find_asset("/index.html");
    ASSERT_NE(page, nullptr);
    std::vector<unsigned char> broken(page->brotli, page->brotli + page->brotli_size);
    // Halving the stream cuts it partway through, so decoding must fail rather than return part of
    // the page.
    broken.resize(broken.size() / 2);
    const EmbeddedAsset truncated{page->key, page->mime, broken.data(), broken.size(),
                                  page->decoded_size};
    EXPECT_FALSE(kestrom::desktop::decode_asset(truncated).has_value());
    // An intact stream with a declared size one byte short must also fail, so decode_asset
    // compares its output length against decoded_size.
    const EmbeddedAsset wrong_size{page->key, page->mime, page->brotli, page->brotli_size,
                                   page->decoded_size - 1};
    EXPECT_FALSE(kestrom::desktop::decode_asset(wrong_size).has_value());
}

TEST(AppAssets, ScriptHashIsTheSha256OfTheDecodedScript) {
    const std::string hash(kestrom::desktop::script_hash());
    EXPECT_EQ(hash.size(), 53u);
    for (const EmbeddedAsset& asset : kestrom::desktop::embedded_assets()) {
        // Only .js keys are compared, and the MIME test above allows exactly one of them.
        if (asset.key.ends_with(".js")) {
            EXPECT_EQ(hash,
                      sha256_source_expression(kestrom::desktop::decode_asset(asset).value()));
        }
    }
}

TEST(AppAssets, TrayPngDecodesToTheWindowIconPixels) {
    const auto png = kestrom::desktop::tray_icon_png();
    const auto rgba = kestrom::desktop::window_icon_rgba();
    // 4096 bytes is 32 by 32 pixels at four bytes each.
    ASSERT_EQ(rgba.size(), 4096u);
    EXPECT_EQ(std::string(png.begin(), png.end()), read_file(SOURCE_DIR / "app/icons/32x32.png"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng's simplified API reads the header first. The format is then set to RGBA before
    // PNG_IMAGE_SIZE sizes the output buffer for finish_read.
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.height, 32u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(pixels, std::vector<unsigned char>(rgba.begin(), rgba.end()));

    // The corners are transparent, the middle of the square is not.
    EXPECT_EQ(rgba[3], 0);
    // Byte 3 is the alpha of the top-left pixel. (16 * 32 + 16) * 4 + 3 = 2115 is the alpha of the
    // pixel at row 16, column 16.
    EXPECT_EQ(rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// The program's values are checked against the manifest file and against fixed expected values.
// The window's page must be an embedded asset once a leading slash is added.
TEST(AppAssets, ManifestValuesReachTheProgram) {
    const nlohmann::json m = manifest();
    EXPECT_EQ(kestrom::desktop::app_name(), "Kestrom");
    EXPECT_EQ(kestrom::desktop::app_version(), m.at("version").get<std::string>());
    EXPECT_EQ(kestrom::desktop::app_version(), "0.2.8");
    EXPECT_EQ(kestrom::desktop::app_identifier(), "com.tolvask.kestrom");

    const auto& window = kestrom::desktop::main_window_config();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Kestrom");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.width, 1060);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.min_width, 820);
    EXPECT_EQ(window.min_height, 560);
    EXPECT_TRUE(window.center);
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.visible);
    EXPECT_NE(kestrom::desktop::find_asset("/" + std::string(window.page)), nullptr);

    const std::string endpoint(kestrom::desktop::update_endpoint());
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/latest/latest.json")) << endpoint;
    // The endpoint may not contain a '{' anywhere.
    EXPECT_EQ(endpoint.find('{'), std::string::npos);

    // The public key is a base64-encoded minisign public-key file: a comment line and a key.
    const std::string pubkey(kestrom::desktop::update_pubkey());
    // The key is 152 base64 characters. Its decoded text must begin with the comment line and
    // contain a later line starting with RW.
    EXPECT_EQ(pubkey.size(), 152u);
    gsize length = 0;
    guchar* decoded = g_base64_decode(pubkey.c_str(), &length);
    const std::string key_file(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    EXPECT_TRUE(key_file.starts_with("untrusted comment: minisign public key")) << key_file;
    EXPECT_NE(key_file.find("\nRW"), std::string::npos);
}

TEST(AppAssets, VersionPrintedByTheProgramComesFromTheManifest) {
    const std::string out_file = testing::TempDir() + "kestrom_version.txt";
    // The binary path is quoted so a path with spaces still works in the shell command; the -V
    // output goes to a file in the test temp directory.
    const std::string command = std::string("\"") + KESTROM_BINARY + "\" -V > \"" + out_file + "\"";
    // std::system returns 0 only when the shell ran and the command exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string printed = read_file(out_file);
    EXPECT_NE(printed.find(manifest().at("version").get<std::string>()), std::string::npos)
        << printed;
}
