/*
 * Exercises the image grid's rules without a window: cell positions, drag and drop, renaming,
 * rotation, deletion, sorting and preview sizes. Most tests build a small ImageList, call one
 * function that changes it in place, then check both the return value and the list. The order
 * field has to match the index after a move or a deletion, and several tests check it. The
 * deletion tests work on real files in a temporary folder, because they must show which files
 * disappear from disk and which stay.
 */
#include "core/input/image_grid.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/input/pdf_processor.h"
#include "input_fixtures.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds one entry per character, with that character as its display name, so shown() can give the
// whole order back as a short string like "BCDAE".
ImageList letters(const std::string& s) {
    ImageList list;
    for (char c : s) list.emplace_back(std::string("/p/") + c + ".jpg", std::string(1, c), static_cast<int>(list.size()));
    return list;
}

std::string shown(const ImageList& list) {
    std::string s;
    for (const auto& i : list) s += i.display_name;
    return s;
}

TEST(ImageGrid, PositionsFourToARow) {
    const struct {
        std::size_t index;
        GridPosition pos;
    } cases[] = {{0, {0, 0}}, {3, {0, 3}}, {4, {1, 0}}, {8, {2, 0}}, {11, {2, 3}}};
    // The two functions must be inverses: index 11 is row 2, column 3, and 2 * 4 + 3 gives 11
    // again.
    for (const auto& c : cases) {
        EXPECT_EQ(grid_position(c.index), c.pos) << c.index;
        EXPECT_EQ(index_from_grid(c.pos.row, c.pos.col), c.index);
    }
    // A partly filled row counts as a row, so 9 entries need 3 rows while 8 fill exactly 2.
    EXPECT_EQ(grid_row_count(9), 3u);
    EXPECT_EQ(grid_row_count(8), 2u);
    EXPECT_EQ(grid_row_count(0), 0u);
    EXPECT_EQ(thumbnail_decode_size(false), 256);
    EXPECT_EQ(thumbnail_decode_size(true), 170);
}

TEST(ImageGrid, ADroppedEntryLandsJustBeforeTheEntryItWasDroppedOn) {
    const struct {
        std::size_t source;
        std::optional<std::size_t> target;
        const char* after;
        std::optional<std::size_t> landed;
    } cases[] = {
        {1, 2, "ABCDE", 1},  // on the next entry: nothing changes
        {3, 0, "DABCE", 0},
        {0, 4, "BCDAE", 3},  // never the last place
        {4, 1, "AEBCD", 1},
        {2, 2, "ABCDE", std::nullopt},  // on itself
        {2, std::nullopt, "ABCDE", std::nullopt},
        {2, 5, "ABCDE", std::nullopt},
    };
    // The target index refers to the list before the move. Dragging A (0) onto E (4) first takes A
    // out, which shifts E to 3, so A lands at 3 and the list reads BCDAE. Refused moves return
    // nullopt and leave the list as it was; the order check runs for them as well.
    for (const auto& c : cases) {
        ImageList list = letters("ABCDE");
        const auto landed = move_image(list, c.source, c.target);
        EXPECT_EQ(shown(list), c.after) << c.source;
        EXPECT_EQ(landed, c.landed) << c.source;
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].order, static_cast<int>(i));
    }
}

TEST(ImageGrid, DropTargetIsTheCellUnderThePointerOrTheNearOne) {
    // Four cells of 100 x 100 in a row, 20 px apart.
    std::vector<CellGeometry> cells;
    // The centres lie at x = 50, 170, 290 and 410, all at y = 50; the distances in the table below
    // are measured to them.
    for (std::size_t i = 0; i < 4; ++i) cells.push_back({i, QRectF(i * 120.0, 0, 100, 100)});
    const struct {
        QPointF p;
        std::optional<std::size_t> target;
    } cases[] = {
        {{250, 50}, 2},            // inside
        {{340, 100}, 2},           // on the corner: edges count
        {{110, 50}, 0},            // in the gap, as near to 0 as to 1: the first wins
        {{170, 150}, 1},           // below the row, near cell 1
        {{50, 300}, std::nullopt},  // 250 px from the nearest centre
        {{-200, 50}, std::nullopt},  // exactly 250 from cell 0
    };
    // A point in no cell goes to the nearest centre, if that is close enough. (110, 50) is 60 px
    // from the centres of cells 0 and 1, and the lower index wins; (170, 150) is 100 px from cell
    // 1. At exactly 250 px there is no target, so the limit itself is excluded.
    for (const auto& c : cases) EXPECT_EQ(find_drop_target(c.p, cells), c.target) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(find_drop_target({10, 10}, {}), std::nullopt);
}

TEST(ImageGrid, ADragStartsBeyondFivePixels) {
    // The axes are judged separately: 5 px on both is about 7.07 px along the diagonal, yet it is
    // still no drag. 6 px on one axis is enough, in either direction.
    EXPECT_FALSE(drag_started({100, 100}, {105, 95}));
    EXPECT_TRUE(drag_started({100, 100}, {106, 100}));
    EXPECT_TRUE(drag_started({100, 100}, {100, 94}));
}

TEST(ImageGrid, RenameOffersTheNameWithoutItsExtensionAndStoresItTrimmed) {
    const struct {
        std::string path, display, offered;
    } offers[] = {
        {"/p/IMG_0042.jpg", "IMG_0042.jpg", "IMG_0042"},
        {"/p/x.jpg", "archive.tar.gz", "archive.tar"},
        {"/p/x.jpg", ".hidden", ".hidden"},
        {"/p/x.jpg", "Spring - صفحه 7", "Spring - صفحه 7"},
        {"/p/photo.final.png", "", "photo.final"},
    };
    for (const auto& o : offers) {
        // Just the last extension is cut, so archive.tar.gz offers archive.tar, and a leading dot
        // does not count as the start of one. With an empty display name the offer comes from the
        // path.
        ImageModel m(o.path, o.display);
        EXPECT_EQ(rename_initial_text(m), o.offered) << o.display;
    }
    ImageModel m("/p/IMG_0042.jpg");
    // nullopt means the rename succeeded; a refused one returns the message to show.
    EXPECT_EQ(rename_image(m, "  1204-RED-XL \t"), std::nullopt);
    EXPECT_EQ(m.display_name, "1204-RED-XL");
    // A name of blanks is empty once trimmed, so it is refused and the earlier name must survive.
    EXPECT_EQ(rename_image(m, "   "), std::string(grid_text::EMPTY_NAME));
    EXPECT_EQ(m.display_name, "1204-RED-XL");
}

TEST(ImageGrid, RotationTurnsAQuarterClockwiseAndWrapsToZero) {
    ImageModel m("/p/a.jpg");
    EXPECT_EQ(rotation_of(m), 0);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        rotate_image(m);
        // The angle is stored as a string, and get<std::string>() would throw if it were a number.
        seen.push_back(m.meta()["rotation"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"90", "180", "270", "0"}));

    const struct {
        Value stored;
        std::string next;
    } cases[] = {{270, "0"}, {"-90", "0"}, {" 180 ", "270"}, {90.0, "180"}};
    // Stored angles may be integers, floats or padded strings, but the result is a plain string.
    // 270 + 90 = 360 wraps to "0", and -90 + 90 gives "0" too.
    for (const auto& c : cases) {
        ImageModel r("/p/r.jpg");
        r.meta()["rotation"] = c.stored;
        rotate_image(r);
        EXPECT_EQ(r.meta()["rotation"], c.next) << c.stored.dump();
    }
    ImageModel bad("/p/b.jpg");
    bad.meta()["rotation"] = "sideways";
    // An unreadable angle makes the rotation throw before anything is written, so the old value is
    // still there. rotation_or_zero reads the same entry as 0 instead of throwing.
    EXPECT_THROW(rotate_image(bad), std::invalid_argument);
    EXPECT_EQ(bad.meta()["rotation"], "sideways");
    EXPECT_EQ(rotation_or_zero(bad), 0);
}

TEST(ImageGrid, DeletingRemovesOurPageImageButNeverAUsersFile) {
    TempDir dir;
    PDFProcessor pdf(dir.path());
    const auto pages = pdf.extract_pages(test::make_pdf_pages(dir / "src" / "Cat.pdf", 1));
    ASSERT_EQ(pages.size(), 1u);
    const auto user_photo = test::save_image(dir / "user" / "photo.jpg", 10, 10, Qt::red, "jpg");
    const auto claimed = test::save_image(dir / "user" / "claimed.png", 10, 10);

    ImageList list;
    list.emplace_back(pages[0].path, std::nullopt, 0, std::make_shared<Value>(pages[0].metadata));
    list.emplace_back(user_photo, std::nullopt, 1);
    // An entry that says its file is a page image, though it is the user's.
    list.emplace_back(claimed, std::nullopt, 2, std::make_shared<Value>(Value{{"temp_file", true}, {"is_pdf_page", true}}));
    list.emplace_back("/p/last.jpg", std::nullopt, 3);

    // An index past the end returns nullopt and removes nothing, so the three deletions below
    // start from the full list.
    EXPECT_EQ(delete_image(list, 9, pdf), std::nullopt);
    // Every deletion shifts the rest down, so index 0 names the page image, then the user's photo,
    // then the claimed file.
    ASSERT_TRUE(delete_image(list, 0, pdf));
    EXPECT_FALSE(fs::exists(pages[0].path));
    ASSERT_TRUE(delete_image(list, 0, pdf));
    EXPECT_TRUE(fs::exists(user_photo));
    ASSERT_TRUE(delete_image(list, 0, pdf));
    EXPECT_TRUE(fs::exists(claimed));
    ASSERT_EQ(list.size(), 1u);
    // This entry was created with order 3; as the sole one left it must have been renumbered to 0.
    EXPECT_EQ(list[0].order, 0);
}

TEST(ImageGrid, ClearingDeletesOnlyOurPageImagesAndEmptiesTheSameList) {
    TempDir dir;
    PDFProcessor pdf(dir.path());
    const auto pages = pdf.extract_pages(test::make_pdf_pages(dir / "src" / "Two.pdf", 2));
    ASSERT_EQ(pages.size(), 2u);
    const auto claimed = test::save_image(dir / "user" / "claimed.png", 10, 10);
    ImageList list;
    for (const auto& p : pages) list.emplace_back(p.path, std::nullopt, 0, std::make_shared<Value>(p.metadata));
    list.emplace_back(claimed, std::nullopt, 2, std::make_shared<Value>(Value{{"temp_file", true}}));
    const ImageList* same = &list;

    // The count is of entries removed, not files deleted: the claimed picture is included although
    // its file stays on disk.
    EXPECT_EQ(clear_images(list, pdf), 3u);
    EXPECT_TRUE(same->empty());
    EXPECT_FALSE(fs::exists(pages[0].path));
    EXPECT_FALSE(fs::exists(pages[1].path));
    EXPECT_TRUE(fs::exists(claimed));
}

TEST(ImageGrid, SortChoiceIsRefusedDuringAnImportAndIgnoredForAnEmptyList) {
    std::string mode = "folder";
    ImageList empty;
    EXPECT_EQ(choose_sort(empty, "نام فایل (A-Z)", false, mode), SortChoice::Ignored);
    EXPECT_EQ(mode, "folder");

    ImageList list = letters("CAB");
    EXPECT_EQ(choose_sort(list, "no such label", false, mode), SortChoice::Ignored);
    // A valid label during an import is refused as Busy; neither the list nor the stored mode may
    // change.
    EXPECT_EQ(choose_sort(list, "نام فایل (A-Z)", true, mode), SortChoice::Busy);
    EXPECT_EQ(shown(list), "CAB");
    EXPECT_EQ(mode, "folder");
    EXPECT_EQ(choose_sort(list, "نام فایل (A-Z)", false, mode), SortChoice::Sorted);
    EXPECT_EQ(shown(list), "ABC");
    EXPECT_EQ(mode, "name");
}

TEST(ImageGrid, PreviewIsNeverEnlargedAndFitsItsWindow) {
    // One scale serves both sides, set by the tighter limit: 1700 x 650 is halved by its width to
    // 850 x 325, and 900 x 1300 by its height to 450 x 650. A picture that already fits keeps its
    // size.
    EXPECT_EQ(preview_display_size({1700, 650}), QSize(850, 325));
    EXPECT_EQ(preview_display_size({900, 1300}), QSize(450, 650));
    EXPECT_EQ(preview_display_size({100, 80}), QSize(100, 80));
    // A rotation of 0 is left out of the line, while 90 is appended. Sizes are rounded to two
    // decimals, so 0.001 MB reads 0.00.
    EXPECT_EQ(preview_info_text(4000, 3000, "JPEG", 2.5, 0), "ابعاد: 4000 × 3000 | فرمت: JPEG | حجم: 2.50 MB");
    EXPECT_EQ(preview_info_text(10, 20, "PNG", 0.001, 90), "ابعاد: 10 × 20 | فرمت: PNG | حجم: 0.00 MB | چرخش: 90°");
}

}  // namespace
}  // namespace mirvalto
