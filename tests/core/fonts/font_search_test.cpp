#include <gtest/gtest.h>

#include <filesystem>

#include "core/fonts/font_search.h"
#include "core/templates/field_text_renderer.h"

using namespace mirvalto;

TEST(FontSearch, EditDistance) {
    struct Case {
        const char* a;
        const char* b;
        int distance;
    };
    const Case cases[] = {
        {"", "", 0},          {"abc", "", 3},        {"", "ab", 2},          {"kitten", "sitting", 3},
        {"sitting", "kitten", 3}, {"flaw", "lawn", 2}, {"same", "same", 0},    {"وزیر", "وزير", 1},  // one code point, two bytes
    };
    for (const auto& c : cases) EXPECT_EQ(simple_edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(FontSearch, EachRuleScores) {
    struct Case {
        const char* query;
        const char* name;
        double score;
        const char* rule;
    };
    const Case cases[] = {
        {"", "arial", 0, "empty query"},
        {"arial", "", 0, "empty name"},
        {"arial", "arial", 100, "equal"},
        {"arial", "arialbd", 90, "begins with"},
        {"arial", "xarial", 75, "found near the front (1 < 0.3 x 6)"},
        {"arial", "abcdarial", 65, "found further back (4 >= 0.3 x 9)"},
        {"noto sans", "dejavu sans mono", 30, "one of two words inside a word of the name"},
        {"sans noto", "notosans", 60, "both words inside the one word"},
        {"dvs", "dejavusans", 50, "the walk finds every character in order"},
        {"dsx", "dejavusans", 50.0 * 2 / 3, "the walk stops at the first character not found"},
        {"zyx", "xyz", 50.0 / 3, "the walk scores whenever the first character occurs anywhere"},
        {"zyx", "yxa", 2.0 / 3 * 40, "first character missing: two distinct shared of three"},
        {"zaab", "abq", 0, "two shared of four is too few, and the texts are far apart"},
        {"zaaaa", "baaaa", 0.8 * 30, "one shared (repeats count in the query only), one edit of five"},
        {"zq", "ab", 0, "nothing in common"},
    };
    for (const auto& c : cases) EXPECT_NEAR(font_similarity(c.query, c.name), c.score, 1e-9) << c.rule;
}

TEST(FontSearch, RankingKeepsListOrderForTies) {
    const std::vector<std::string> names = {DEFAULT_FONT_LABEL, "abcdarial", "Arial", "arialbd", "ArialNarrow",
                                            "Courier", "xarial"};
    EXPECT_EQ(filter_font_names(names, "  ARIAL "),
              (std::vector<std::string>{"Arial", "arialbd", "ArialNarrow", "xarial", "abcdarial"}));
    // Nothing answers: an empty list (the panel then says no font was found).
    EXPECT_TRUE(filter_font_names(names, "qqq").empty());
}

TEST(FontSearch, AtMostTwentyNames) {
    std::vector<std::string> names = {DEFAULT_FONT_LABEL};
    for (int i = 0; i < 30; ++i) names.push_back("Font" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    const auto all = filter_font_names(names, "");
    ASSERT_EQ(all.size(), FONT_LIST_LIMIT);
    EXPECT_EQ(all.front(), DEFAULT_FONT_LABEL);
    EXPECT_EQ(all.back(), "Font18");  // the default and the first 19 fonts
    const auto found = filter_font_names(names, "font");
    ASSERT_EQ(found.size(), FONT_LIST_LIMIT);
    EXPECT_EQ(found.front(), "Font00");  // every one begins with the query: list order
    EXPECT_EQ(found.back(), "Font19");
    // Font20 ... Font29 begin with the query; the others score by the walk.
    const auto second = filter_font_names(names, "font2");
    ASSERT_EQ(second.size(), FONT_LIST_LIMIT);
    EXPECT_EQ(second[0], "Font20");
    EXPECT_EQ(second[9], "Font29");
    EXPECT_EQ(second[10], "Font02");  // has a 2 after "font": 50, before Font10 (40)
}

TEST(FieldFontChoices, AFontFromElsewhereKeepsItsFile) {
    FieldFontChoices choices({{"Arial", "/usr/share/fonts/Arial.ttf"}, {"Vazir", "/usr/share/fonts/Vazir.ttf"}});
    EXPECT_EQ(choices.names(), (std::vector<std::string>{DEFAULT_FONT_LABEL, "Arial", "Vazir"}));
    EXPECT_EQ(choices.path_of(DEFAULT_FONT_LABEL), std::nullopt);
    EXPECT_EQ(choices.path_of("Arial"), "/usr/share/fonts/Arial.ttf");
    EXPECT_EQ(choices.path_of("arial"), std::nullopt) << "names compare exactly";

    EXPECT_EQ(choices.name_for_path(std::nullopt), DEFAULT_FONT_LABEL);
    EXPECT_EQ(choices.name_for_path(std::string()), DEFAULT_FONT_LABEL);
    // A project's font that lies outside the scanned folders: listed at the end
    // by its stem, and choosing it again gives its own file, not the default.
    EXPECT_EQ(choices.name_for_path("/home/ana/project/Lalezar-Regular.otf"), "Lalezar-Regular");
    EXPECT_EQ(choices.names().back(), "Lalezar-Regular");
    EXPECT_EQ(choices.path_of("Lalezar-Regular"), "/home/ana/project/Lalezar-Regular.otf");
    EXPECT_EQ(choices.path_of("Arial"), "/usr/share/fonts/Arial.ttf");  // after choosing another
    EXPECT_EQ(choices.path_of("Lalezar-Regular"), "/home/ana/project/Lalezar-Regular.otf");
    // Noting it again adds nothing; an installed font is not added twice.
    choices.name_for_path("/home/ana/project/Lalezar-Regular.otf");
    EXPECT_EQ(choices.name_for_path("/usr/share/fonts/Arial.ttf"), "Arial");
    EXPECT_EQ(choices.names().size(), 4u);
}

// The list now offers OpenType (CFF) and collection files: the field-text
// renderer must take them as they are, not fall back to the default font.
TEST(FieldFontFiles, OpenTypeAndCollectionFilesAreUsedForFieldText) {
    std::vector<std::string> files;
    for (const auto& f : FontManager().list_fonts()) {
        const std::string ext = std::filesystem::path(f.path).extension().string();
        if ((ext == ".otf" && files.empty()) || ext == ".ttc") files.push_back(f.path);
        if (files.size() == 2) break;
    }
    if (files.empty()) GTEST_SKIP() << "no .otf or .ttc font installed";
    for (const auto& path : files) {
        const FieldFont font = get_field_font(24, false, path);
        EXPECT_TRUE(font.valid()) << path;
        EXPECT_EQ(font.file(), path);
        EXPECT_GT(measure_text("Catalog 12", font).width, 24.0) << path;
    }
}
