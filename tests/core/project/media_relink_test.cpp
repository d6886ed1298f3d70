/*
 * Checks how offline media records are joined to files again after their folder has moved. The
 * user picks one file or a folder; the relinker indexes that place by lower-cased file name and
 * links the other missing records it finds there. Links add up in one MediaRelinker, so the steps
 * of the first test depend on their order.
 */
#include "core/project/media_relink.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mirvalto::project {
namespace {

namespace fs = std::filesystem;

// With no name given, the display name is the last part of the expected path; a record without a
// path must bring its own.
MediaLinkStatus missing(int index, const std::string& expected, const std::string& name = "") {
    MediaLinkStatus s;
    s.index = index;
    s.expected_path = expected;
    s.display_name = name.empty() ? fs::path(expected).filename().string() : name;
    s.offline = true;
    return s;
}

TEST(MediaRelink, OneFileLinksTheOthersByNameOneLevelDown) {
    test::TempDir dir;
    const fs::path now = dir / "Moved";
    for (const char* f : {"a.jpg", "B.JPG", "sub/c.jpg", "sub/deeper/d.jpg", "other/A.jpg"}) {
        fs::create_directories((now / f).parent_path());
        test::write_file(now / f, f);
    }
    MediaRelinker r({missing(0, "/old/photos/a.jpg"), missing(1, "/old/photos/b.jpg"),
                     missing(2, "/old/photos/c.jpg"), missing(3, "/old/photos/d.jpg"),
                     missing(4, "/elsewhere/b.jpg"), missing(5, "", "c.jpg")});
    // Before the first link this is the folder of a saved path, whether or not it still exists.
    EXPECT_EQ(r.last_locate_dir(), fs::path("/old/photos"));
    EXPECT_EQ(r.status_text(), "0 از 6 وصل شد — 6 هنوز گمشده");

    // Record 0 is the user's own choice and is not counted; the four automatic links are records
    // 1, 2, 4 and 5.
    EXPECT_EQ(r.link_file(0, now / "a.jpg"), 4);
    const auto& o = r.overrides();
    EXPECT_EQ(o.at(0), (now / "a.jpg").string());
    EXPECT_FALSE(r.automatic(0));
    EXPECT_EQ(o.at(1), (now / "B.JPG").string());  // any letter case
    EXPECT_EQ(o.at(4), (now / "B.JPG").string());  // same name, other saved folder
    EXPECT_EQ(o.at(2), (now / "sub/c.jpg").string());
    EXPECT_EQ(o.at(5), (now / "sub/c.jpg").string());  // matched by its display name
    EXPECT_TRUE(r.automatic(5));
    EXPECT_FALSE(o.count(3));  // two levels down is not searched
    EXPECT_EQ(r.last_locate_dir(), now);
    EXPECT_EQ(r.status_text(4), "5 از 6 وصل شد — 1 هنوز گمشده (4 مورد خودکار)");
    EXPECT_EQ(r.status_colour(), "");

    // A folder holding none of the names links nothing and changes no count.
    fs::create_directories(dir / "Empty");
    EXPECT_EQ(r.link_folder(dir / "Empty"), 0);
    EXPECT_EQ(r.overrides().size(), 5u);

    EXPECT_EQ(r.link_folder(now / "sub/deeper"), 1);
    EXPECT_EQ(r.status_text(1), "6 از 6 وصل شد — همه پیدا شدند (1 مورد خودکار)");
    EXPECT_EQ(r.status_colour(), RELINK_LINKED_COLOUR);
}

TEST(MediaRelink, IndexKeepsTheFirstFileOfANameAndStartFolders) {
    test::TempDir dir;
    test::write_file(dir / "x.png", "top");
    fs::create_directories(dir / "a");
    test::write_file(dir / "a/X.PNG", "below");
    // Both files share the key x.png, and the one in the top folder must win over the one below
    // it.
    const auto index = scan_folder_index(dir.path());
    ASSERT_EQ(index.count("x.png"), 1u);
    EXPECT_EQ(index.at("x.png"), dir / "x.png");
    EXPECT_TRUE(scan_folder_index(dir / "none").empty());
    EXPECT_EQ(relink_name_key("ÄBC.JPG"), "äbc.jpg");

    MediaRelinker r({missing(7, (dir / "a/y.png").string()), missing(8, "/gone/z.png")});
    EXPECT_EQ(r.start_dir_for(7), dir / "a");
    EXPECT_EQ(r.start_dir_for(8), dir / "a");  // its own folder is gone: the first record's folder
    MediaRelinker none({missing(1, "", "n.png")});
    // The only record has an empty path, so there is no folder to suggest.
    EXPECT_FALSE(none.last_locate_dir());
    EXPECT_FALSE(none.start_dir_for(1));
}

}  // namespace
}  // namespace mirvalto::project
