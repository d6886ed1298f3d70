/*
 * Checks how image lists are ordered, from the sort keys up to whole lists and folder listings.
 * The key tests compare two keys directly, while the list tests build an ImageList, sort it in
 * place with a mode string and read back labels, paths or file names. The name, numeric and folder
 * tests use made-up paths, but the date and size modes and the folder listing read the disk, so
 * those tests first create their files in a TempDir. The label test ties the mode strings to the
 * menu texts.
 */
#include "core/input/image_list_sort.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads the list back through image_label, so the name tests compare what the user is shown and
// not the paths.
std::vector<std::string> labels(const ImageList& images) {
    std::vector<std::string> out;
    for (const auto& i : images) out.push_back(image_label(i));
    return out;
}

// The order argument is the list size before the append, so entries start as 0, 1, 2 and a test
// can tell whether a sort renumbered them.
ImageList named(const std::vector<std::string>& names) {
    ImageList list;
    for (const auto& n : names) list.emplace_back("/p/" + n, n, static_cast<int>(list.size()));
    return list;
}

// The table covers case folding, leading zeros, digits of other scripts and digit runs too long
// for a 64-bit integer, which must still compare by value.
TEST(SortKeys, NaturalKeyComparesNumbersAsNumbersInAnyScript) {
    const struct {
        std::string a, b;
        int expected;  // -1: a first, 0: equal, 1: b first
    } cases[] = {
        {"img2", "img10", -1},
        {"Img1", "img2", -1},
        {"a01", "a1", 0},
        {"ABC", "abc", 0},
        {"1a", "a", -1},                    // a number before text at the same place
        {"ab", "ab c", -1},                 // a prefix first
        {"x۱۲", "x9", 1},                   // Persian digits count as digits: 12 > 9
        {"x٣", "x۲", 1},                    // Arabic-Indic 3 after Persian 2
        {"n99999999999999999999999", "n100000000000000000000000", -1},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        const auto ka = natural_sort_key(c.a), kb = natural_sort_key(c.b);
        // A three-way result built from operator< alone: 0 means neither key is less. That is how
        // "a01" and "a1" come out equal although their texts differ.
        const int got = ka < kb ? -1 : (kb < ka ? 1 : 0);
        EXPECT_EQ(got, c.expected) << c.a << " vs " << c.b;
    }
    // Empty text gives a key with no parts, and since a prefix sorts first, it comes before any
    // other name.
    EXPECT_TRUE(natural_sort_key("").empty());
    // The text run "ab" and the number run "12" make one part each.
    EXPECT_EQ(natural_sort_key("ab12").size(), 2u);
}

TEST(SortKeys, PersianKeyFollowsTheAlphabetThenLatinThenEverythingElse) {
    // Converting to a u32string counts code points, not UTF-8 bytes. A letter added to or removed
    // from the alphabet must be matched here.
    EXPECT_EQ(std::u32string(FA_ALPHABET).size(), 71u);
    const struct {
        std::string a, b;
        int expected;
    } cases[] = {
        {"آ", "ب", -1},
        {"ب", "پ", -1},
        {"ک", "a", -1},
        {"z", "0", 1},        // digits are numbers, ahead of every letter
        {"abc", "ab c", -1},  // a space sorts after every letter
        {"ی", "ي", -1},       // Arabic yeh is outside the alphabet
        {"ک", "ك", -1},       // so is Arabic kaf
        {"ی۲", "ی10", -1},    // digits still compare as numbers
        {"ئ", "ء", -1},
    };
    for (const auto& c : cases) {
        const auto ka = persian_sort_key(c.a), kb = persian_sort_key(c.b);
        // Same three-way test as for the natural key, using nothing but operator<.
        const int got = ka < kb ? -1 : (kb < ka ? 1 : 0);
        EXPECT_EQ(got, c.expected) << c.a << " vs " << c.b;
    }
}

// The "name" and "name_fa" rows with the same two names show where the modes part: a space sorts
// before letters in one and after them in the other. An unknown mode must leave the list as it
// was.
TEST(SortImageModels, NameModesOnATableOfNames) {
    const struct {
        std::string mode;
        std::vector<std::string> in, out;
    } cases[] = {
        {"name", {"img10", "img2", "Img1"}, {"Img1", "img2", "img10"}},
        {"name_fa", {"ب", "آ", "a", "ک"}, {"آ", "ب", "ک", "a"}},
        {"name", {"abc", "ab c"}, {"ab c", "abc"}},
        {"name_fa", {"ab c", "abc"}, {"abc", "ab c"}},
        {"name", {"b", "a01", "a1"}, {"a01", "a1", "b"}},  // equal keys keep their order
        {"name", {"b", "a1", "a01"}, {"a1", "a01", "b"}},
        {"no_such_mode", {"b", "a"}, {"b", "a"}},
    };
    for (const auto& c : cases) {
        ImageList list = named(c.in);
        sort_image_models(list, c.mode);
        EXPECT_EQ(labels(list), c.out) << c.mode;
        // After a sort, order must match the position. In the first row "Img1" starts with order 2
        // and must end with 0, so moving entries without renumbering them fails here.
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].order, static_cast<int>(i));
    }
}

TEST(SortImageModels, EmptyDisplayNameFallsBackToTheFileName) {
    ImageList list;
    // A display name that is set but empty, as opposed to std::nullopt. It must count as no name,
    // so this entry sorts as b2.jpg and not ahead of everything as empty text.
    list.emplace_back("/p/b2.jpg", std::string(), 0);
    list.emplace_back("/p/b10.jpg", std::string("a"), 1);
    list.emplace_back("/p/b1.jpg", std::string(), 2);
    sort_image_models(list, "name");
    EXPECT_EQ(list[0].path, "/p/b10.jpg");  // shown as "a"
    EXPECT_EQ(list[1].path, "/p/b1.jpg");
    EXPECT_EQ(list[2].path, "/p/b2.jpg");
}

TEST(SortImageModels, NumericUsesTheFileStemAndFolderGroupsByFolder) {
    ImageList list;
    list.emplace_back("/x/item10.jpg", std::string("aaa"), 0);  // renamed: numeric ignores it
    list.emplace_back("/x/item9.jpg", std::string("zzz"), 1);
    // By file stem 9 comes before 10, although the shown names "zzz" and "aaa" would give the
    // opposite order.
    sort_image_models(list, "numeric");
    EXPECT_EQ(list[0].path, "/x/item9.jpg");
    // The same list sorted by shown name turns round again, which proves that the two modes read
    // different fields.
    sort_image_models(list, "name");
    EXPECT_EQ(list[0].path, "/x/item10.jpg");

    ImageList folders;
    for (const char* p : {"/d/shop10/b.jpg", "/d/shop2/z.jpg", "/d/shop10/a.jpg", "/d/shop2/a10.jpg", "/d/shop2/a9.jpg"})
        folders.emplace_back(p, std::nullopt, static_cast<int>(folders.size()));
    // Folders compare naturally, so shop2 precedes shop10, and the files inside a folder do too,
    // so a9 precedes a10. A plain text comparison would get both wrong.
    sort_image_models(folders, "folder");
    std::vector<std::string> paths;
    for (const auto& f : folders) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/d/shop2/a9.jpg", "/d/shop2/a10.jpg", "/d/shop2/z.jpg",
                                               "/d/shop10/a.jpg", "/d/shop10/b.jpg"}));
}

void set_mtime(const fs::path& p, time_t t) {
    struct utimbuf times {t, t};
    // Sets access and modification time alike, in seconds. A failed ASSERT here leaves this helper
    // but not the calling test, which would go on with the wrong times.
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST(SortImageModels, DateAndSizeModesWithTiesAndMissingFiles) {
    TempDir dir;
    // b10 and b2 share a time and a size; a is older and smaller; c is newer and larger.
    test::write_file(dir / "b10.jpg", "xxxx");
    test::write_file(dir / "b2.jpg", "yyyy");
    test::write_file(dir / "a.jpg", "z");
    test::write_file(dir / "c.jpg", "cccccccc");
    set_mtime(dir / "b10.jpg", 2000);
    set_mtime(dir / "b2.jpg", 2000);
    set_mtime(dir / "a.jpg", 1000);
    set_mtime(dir / "c.jpg", 3000);
    // Never created, so it has neither time nor size. The table expects it to rank below all real
    // files: first when ascending, last when descending.
    const std::string gone = (dir / "gone.jpg").string();

    // On a tie b2 stands before b10 in both directions: descending reverses the time or size but
    // not the name order that settles ties.
    const struct {
        std::string mode;
        std::vector<std::string> out;
    } cases[] = {
        {"date_asc", {"gone.jpg", "a.jpg", "b2.jpg", "b10.jpg", "c.jpg"}},
        {"date_desc", {"c.jpg", "b2.jpg", "b10.jpg", "a.jpg", "gone.jpg"}},
        {"size_asc", {"gone.jpg", "a.jpg", "b2.jpg", "b10.jpg", "c.jpg"}},
        {"size_desc", {"c.jpg", "b2.jpg", "b10.jpg", "a.jpg", "gone.jpg"}},
    };
    for (const auto& c : cases) {
        ImageList list;
        // b10 goes in ahead of b2, so a sort that merely kept the input order on ties would fail.
        for (const char* n : {"c.jpg", "b10.jpg", "gone.jpg", "b2.jpg", "a.jpg"})
            list.emplace_back((dir / n).string(), std::nullopt, static_cast<int>(list.size()));
        sort_image_models(list, c.mode);
        std::vector<std::string> names;
        for (const auto& i : list) names.push_back(i.filename());
        EXPECT_EQ(names, c.out) << c.mode;
    }
}

TEST(SortLabels, MenuOrderAndLookups) {
    std::vector<std::string> keys;
    for (const auto& s : SORT_LABELS) keys.push_back(s.key);
    // The sequence matters as well as the content: it is the menu order, and the first entry
    // doubles as the fallback label checked below.
    EXPECT_EQ(keys, (std::vector<std::string>{"folder", "name", "name_fa", "numeric", "date_asc", "date_desc",
                                              "size_asc", "size_desc"}));
    EXPECT_EQ(sort_mode_for_label("حروف الفبا فارسی"), "name_fa");
    // The two lookups treat unknown input differently: an unknown label gives no mode, while an
    // unknown mode gives the first label.
    EXPECT_EQ(sort_mode_for_label("nothing"), std::nullopt);
    EXPECT_EQ(sort_label_for_mode("unknown"), SORT_LABELS[0].label);
}

TEST(ListFolderMedia, DirectMediaFilesInNaturalOrderWithLinksResolved) {
    TempDir dir;
    const fs::path f = dir / "shop";
    test::write_file(f / "a.JPG", "x");
    test::write_file(f / "b.txt", "x");
    test::write_file(f / "c.webp", "x");
    test::write_file(f / "img10.png", "x");
    test::write_file(f / "img2.Tiff", "x");
    test::write_file(f / "doc.pdf", "x");
    test::write_file(f / ".jpg", "x");  // a hidden file has no extension
    test::write_file(f / "d" / "inner.jpg", "x");
    // A directory with an image extension, which must not be listed: the name alone does not make
    // it a file.
    fs::create_directories(f / "folder.jpg");
    test::write_file(dir / "elsewhere" / "real.gif", "x");
    fs::create_symlink(dir / "elsewhere" / "real.gif", f / "link.gif");
    // A link whose target does not exist has to be left out without an error.
    fs::create_symlink(dir / "elsewhere" / "missing.gif", f / "broken.gif");

    const auto listed = list_folder_media(f.string());
    // The temporary folder may itself be reached through a link, and the listing returns resolved
    // paths, so the expected strings are built from the canonical folder.
    const fs::path canon = fs::canonical(f);
    EXPECT_EQ(listed, (std::vector<std::string>{
                          (canon / "a.JPG").string(), (canon / "c.webp").string(), (canon / "doc.pdf").string(),
                          (canon / "img2.Tiff").string(), (canon / "img10.png").string(),
                          fs::canonical(dir / "elsewhere" / "real.gif").string()}));

    // A missing folder and a path that is a file both give an empty list, not an exception.
    EXPECT_TRUE(list_folder_media((dir / "nope").string()).empty());
    EXPECT_TRUE(list_folder_media((f / "a.JPG").string()).empty());
}

}  // namespace
}  // namespace mirvalto
