/*
 * Checks how fonts are found on disk: the bundled Vazir pair, the program's own resource files,
 * and the general font list built by FontManager. Most tests lay out small folder trees of dummy
 * files in temporary directories and compare the paths or names found with a table or list. Order
 * matters throughout, since a name found in an earlier folder hides the same name in a later one.
 * The resource test needs the real font files to be in place.
 */
#include <gtest/gtest.h>

#include "core/fonts/font_utils.h"
#include "core/platform/app_paths.h"
#include "support/test_support.h"

using namespace mirvalto;
namespace fs = std::filesystem;

// Each case lists files to create and the path expected for each weight. The fonts folder goes
// before the root, and for bold that holds across extensions: fonts/Vazir-Bold.woff beats
// Vazir-Bold.ttf at the root. The fallback runs one way only, so a lone bold file leaves the
// regular one empty.
TEST(VazirFonts, LookupOrderAndBoldFallback) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::optional<std::string> regular, bold;
    };
    const std::vector<Case> cases = {
        {"both in fonts", {"fonts/Vazir.ttf", "fonts/Vazir-Bold.ttf", "Vazir.ttf"}, "fonts/Vazir.ttf",
         "fonts/Vazir-Bold.ttf"},
        {"bold as woff", {"fonts/Vazir.ttf", "fonts/Vazir-Bold.woff", "Vazir-Bold.ttf"}, "fonts/Vazir.ttf",
         "fonts/Vazir-Bold.woff"},
        {"regular only: bold falls back", {"fonts/Vazir.ttf"}, "fonts/Vazir.ttf", "fonts/Vazir.ttf"},
        {"at the root", {"Vazir.ttf", "Vazir-Bold.woff"}, "Vazir.ttf", "Vazir-Bold.woff"},
        {"bold only", {"fonts/Vazir-Bold.ttf"}, std::nullopt, "fonts/Vazir-Bold.ttf"},
        {"none", {"fonts/Other.ttf"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        for (const auto& f : c.files) test::write_file(root / f, "font");
        const auto found = font_utils_detail::find_vazir_files(root.path());
        // Paths are made relative to the temporary root and written with forward slashes, so they
        // can be compared with the table. An empty result stays empty instead of turning into some
        // path.
        auto rel = [&](const std::optional<fs::path>& p) -> std::optional<std::string> {
            if (!p) return std::nullopt;
            return fs::relative(*p, root.path()).generic_string();
        };
        EXPECT_EQ(rel(found.regular), c.regular) << c.what;
        EXPECT_EQ(rel(found.bold), c.bold) << c.what;
    }
    // A folder named like the font is no font file.
    test::TempDir odd;
    fs::create_directories(odd / "fonts" / "Vazir.ttf");
    EXPECT_FALSE(font_utils_detail::find_vazir_files(odd.path()).regular);
}

TEST(VazirFonts, TheProgramsOwnResources) {
    const auto regular = get_vazir_font_path();
    // Stops the test here when nothing was found, because the next line dereferences the optional.
    ASSERT_TRUE(regular);
    EXPECT_EQ(*regular, get_resource_root() / "fonts" / "Vazir.ttf");
    EXPECT_EQ(get_vazir_font_path(true), get_resource_root() / "fonts" / "Vazir-Bold.ttf");
    EXPECT_EQ(get_ui_font_family(), "Vazir");
    const auto fallback = get_default_font_path();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->filename(), "DejaVuSans.ttf");
}

// The three folders give five, two and one new names: share's Foo is hidden by the earlier one,
// and Folder.ttf is a directory. That makes the eight names expected below, with subfolders
// searched too.
TEST(FontList, ScanRules) {
    test::TempDir windows, share, library;
    test::write_file(windows / "Foo.ttf", "w");
    test::write_file(windows / "deep" / "er" / "Zeta.ttf", "w");
    test::write_file(windows / "Shouty.TTF", "w");   // letter case of the extension does not matter
    test::write_file(windows / "Open.otf", "w");
    test::write_file(windows / "Pack.ttc", "w");
    test::write_file(windows / "Sheet.woff", "w");   // not a font the renderers read
    test::write_file(windows / "notes.txt", "w");
    test::write_file(share / "Foo.ttf", "s");       // the earlier folder wins
    test::write_file(share / "foo.ttf", "s");       // another name: letter case counts
    test::write_file(share / "alpha.ttf", "s");
    test::write_file(library / "Beta.ttf", "l");
    fs::create_directories(share / "Folder.ttf");   // not a file

    FontManager fm({windows.path(), windows / "missing", share.path(), library.path()});
    const auto fonts = fm.list_fonts();
    std::vector<std::string> names;
    for (const auto& f : fonts) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Foo", "foo", "Open", "Pack", "Shouty", "Zeta"}))
        << "equal names when lower-cased keep their scan order";
    EXPECT_EQ(fm.get_path("Open"), (windows / "Open.otf").string());
    EXPECT_EQ(fm.get_path("Pack"), (windows / "Pack.ttc").string());
    EXPECT_EQ(fm.get_path("Foo"), (windows / "Foo.ttf").string());
    EXPECT_EQ(fm.get_path("foo"), (share / "foo.ttf").string());
    EXPECT_EQ(fm.get_path("ZETA"), std::nullopt);
    EXPECT_EQ(fm.get_path("Zeta"), (windows / "deep" / "er" / "Zeta.ttf").string());

    // Zero and negative limits both mean the whole list; a positive limit takes that many entries
    // from the front of the sorted order.
    EXPECT_EQ(fm.list_fonts(0), fonts);
    EXPECT_EQ(fm.list_fonts(-1), fonts);
    const auto three = fm.list_fonts(3);
    EXPECT_EQ(three, std::vector<FontEntry>(fonts.begin(), fonts.begin() + 3));

    // The list is scanned once per instance.
    test::write_file(library / "Late.ttf", "l");
    // Late.ttf now exists, yet this manager still answers with its eight names. A new manager on
    // the same folder sees Beta and Late.
    EXPECT_EQ(fm.list_fonts().size(), 8u);
    EXPECT_EQ(FontManager({library.path()}).list_fonts().size(), 2u);

    EXPECT_TRUE(FontManager({windows / "missing", share / "missing"}).list_fonts().empty());
}

TEST(FontList, SystemFolders) {
    {
        test::ScopedEnv home("HOME", "/home/ana");
        EXPECT_EQ(FontManager::system_font_folders(),
                  (std::vector<fs::path>{"/home/ana/.local/share/fonts", "/home/ana/.fonts", "/usr/share/fonts",
                                         "/usr/local/share/fonts"}));
    }
    // Without a home directory the two user folders must drop out, not become relative paths such
    // as .fonts. The cast is needed because a bare nullptr and a string literal give the loop's
    // list no common type.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        test::ScopedEnv home("HOME", unset);
        EXPECT_EQ(FontManager::system_font_folders(),
                  (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts"}));
    }
}

TEST(FontList, UserFontsWinOverSystemFontsOfTheSameName) {
    test::TempDir home;
    test::write_file(home / ".local" / "share" / "fonts" / "Mine.ttf", "u");
    test::write_file(home / ".fonts" / "Old.otf", "u");
    // HOME is set before the manager is made, so that its default folders include the two under
    // this temporary home. The system folders are scanned as well, so the test looks up two names
    // and does not compare the whole list.
    test::ScopedEnv env("HOME", home.path().string().c_str());
    FontManager fm;
    EXPECT_EQ(fm.get_path("Mine"), (home / ".local" / "share" / "fonts" / "Mine.ttf").string());
    EXPECT_EQ(fm.get_path("Old"), (home / ".fonts" / "Old.otf").string());
}
