/*
 * Checks both directions of the project payload: build_payload turns the configuration, images and
 * settings into a JSON value, and read_opened_project turns such a value back into objects. The
 * first test fixes the layout that is written. The fixture tests build a payload, edit it by hand
 * to mimic embedded copies or moved files, and read it against a work folder holding some of those
 * copies. What is on disk therefore decides which path wins and whether an image keeps its
 * temporary mark.
 */
#include "core/project/project_payload.h"

#include <gtest/gtest.h>

#include "core/catalog/catalog_category_index.h"
#include "core/project/project_format.h"
#include "support/test_support.h"

namespace mirvalto::project {
namespace {

namespace fs = std::filesystem;

// Returns the keys in iteration order, so comparing the result with a vector catches a moved key
// as well as a missing or extra one.
std::vector<std::string> keys_of(const Value& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.items()) out.push_back(k);
    return out;
}

TEST(ProjectPayload, KeysInTheirStoredOrderAndLinkTypes) {
    test::TempDir dir;
    test::write_file(dir / "a.jpg", "12345");
    // One image for each outcome: a file that exists, a file that is gone, a structural page
    // without a file, and a PDF page.
    ImageList images = {ImageModel((dir / "a.jpg").string()), ImageModel((dir / "gone.jpg").string()),
                        make_padding_image(2), ImageModel((dir / "page.png").string())};
    images[3].meta()["temp_file"] = true;
    images[3].meta()["original_pdf"] = "/x/cat.pdf";
    images[3].meta()["page_number"] = 4;
    ProjectSettings s;
    s.image_list_config = Value::object();  // empty: stored as null
    const Value p = build_payload(CatalogConfig{}, images, s, 2, "2024-05-06T07:08:09");

    EXPECT_EQ(keys_of(p), (std::vector<std::string>{"format", "format_version", "app_version", "saved_at",
                                                     "stage_index", "catalog_config", "images", "settings",
                                                     "assets"}));
    EXPECT_EQ(p["app_version"], "5.6.20");
    EXPECT_EQ(keys_of(p["settings"]),
              (std::vector<std::string>{"bulk_mode", "bulk_folder", "sort_mode", "mapping_source",
                                        "multi_product_mode", "excel_sheet", "excel_file_column",
                                        "excel_source_path", "image_list_config", "image_list_font_path",
                                        "category_index_state", "category_toc_text"}));
    EXPECT_TRUE(p["settings"]["image_list_config"].is_null());
    EXPECT_EQ(keys_of(p["assets"]), (std::vector<std::string>{"excel", "logo", "font", "media_cache"}));
    EXPECT_EQ(keys_of(p["images"][0]),
              (std::vector<std::string>{"index", "path", "display_name", "order", "metadata", "media"}));
    EXPECT_EQ(keys_of(p["images"][0]["media"]),
              (std::vector<std::string>{"link_type", "absolute_path", "cache_relpath", "fingerprint",
                                        "original_pdf", "page_number"}));

    const Value& a = p["images"][0]["media"];
    EXPECT_EQ(a["link_type"], "file");
    // The size is the byte count of the "12345" written above.
    EXPECT_EQ(a["fingerprint"]["size"], 5);
    // This checks the JSON type, not the amount: a modification time on a whole second must still
    // be stored as a float.
    EXPECT_TRUE(a["fingerprint"]["mtime"].is_number_float());
    EXPECT_TRUE(p["images"][1]["media"]["fingerprint"].is_null());  // the file is gone
    EXPECT_EQ(p["images"][2]["media"]["link_type"], "structural");
    EXPECT_TRUE(p["images"][2]["media"]["absolute_path"].is_null());
    EXPECT_EQ(p["images"][3]["media"]["link_type"], "pdf_page");
    EXPECT_EQ(p["images"][3]["media"]["original_pdf"], "/x/cat.pdf");
    EXPECT_EQ(p["images"][3]["media"]["page_number"], 4);
}

// Here work plays the folder a package was unpacked into and pages the folder of PDF renders made
// in this run. The member dir has to stay declared first, since the initialisers of the other two
// use it.
class OpenedPayload : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path work = dir / "open/proj_new";
    fs::path pages = dir / "mirvalto_pdf_x";
    ReadOptions options;

    // The file blank.png is never created; the tests compare its path only. The logo folder exists
    // but stays empty, so a logo copy named by a payload is not found there.
    void SetUp() override {
        fs::create_directories(work / "assets/logo");
        fs::create_directories(pages);
        options.pdf_page_folder = pages;
        options.blank_placeholder = (dir / "blank.png").string();
    }
    fs::path file(const fs::path& p, const std::string& bytes = "x") {
        fs::create_directories(p.parent_path());
        test::write_file(p, bytes);
        return p;
    }
};

TEST_F(OpenedPayload, AssetsComeFromTheirCopiesElseTheirSavedPaths) {
    Value p = build_payload(CatalogConfig{}, {}, ProjectSettings{}, 0);
    // The payload was built without files, so the asset entries are written by hand. Copies are
    // then created for the font and the workbook but not for the logo, which gives one test both
    // the copy and the fallback.
    p["assets"]["logo"] = Value{{"relpath", "assets/logo/logo.png"}, {"original_path", "/old/logo.png"}};
    p["assets"]["font"] = Value{{"relpath", "assets/font/F.ttf"}, {"original_path", "/old/F.ttf"}};
    p["assets"]["excel"] = Value{{"relpath", "assets/excel/source.xlsx"}, {"original_path", "/old/b.xlsx"},
                                 {"sheet", "S2"}, {"file_column", "code"}};
    // The three font paths differ on purpose: F.ttf, list.ttf and field.ttf let the assertions
    // tell which source won.
    p["settings"]["excel_source_path"] = "/old/b.xlsx";
    p["settings"]["image_list_font_path"] = "/old/list.ttf";
    p["catalog_config"]["font_path"] = "/old/field.ttf";
    file(work / "assets/font/F.ttf");
    file(work / "assets/excel/source.xlsx");

    OpenedProject o = read_opened_project(p, work, {}, options);
    // The logo's copy is missing: its saved path is kept as it stands.
    EXPECT_EQ(o.catalog_config.logo_path, "/old/logo.png");
    // One font serves the field text and the image-list pages.
    EXPECT_EQ(o.catalog_config.font_path, (work / "assets/font/F.ttf").string());
    EXPECT_EQ(o.image_list_font_path, o.catalog_config.font_path);
    EXPECT_EQ(o.helper.excel_path, (work / "assets/excel/source.xlsx").string());
    EXPECT_EQ(o.helper.excel_sheet, "S2");
    EXPECT_EQ(o.helper.excel_file_column, "code");
    // Neither this nor the sort mode was set above, so these are the values that default settings
    // come back with.
    EXPECT_EQ(o.helper.mapping_source, "file");
    EXPECT_EQ(o.helper.sort_mode, "folder");

    // Without copies, the image-list font wins for both.
    p["assets"]["font"] = nullptr;
    // Without a font asset, two saved paths compete. The image-list font list.ttf replaces
    // field.ttf for the field text as well.
    o = read_opened_project(p, work, {}, options);
    EXPECT_EQ(o.catalog_config.font_path, "/old/list.ttf");
    EXPECT_EQ(o.image_list_font_path, "/old/list.ttf");

    // A copy's path that climbs out is refused.
    p["assets"]["logo"]["relpath"] = "../proj_other/logo.png";
    // Unlike a missing copy, a climbing path does not fall back to original_path, although one is
    // still present here: the whole read fails.
    EXPECT_THROW(read_opened_project(p, work, {}, options), ProjectFileError);
}

TEST_F(OpenedPayload, ImagesAreRebuiltAndTempFileMarksTrustedOnlyInOurFolders) {
    const fs::path user_photo = file(dir / "Pictures/holiday.png", "mine");
    const fs::path our_page = file(pages / "k/cat_Page_0001.png");
    const fs::path copy = file(work / "assets/media_cache/pdf_page_0002.png");
    const fs::path chosen = file(dir / "Moved/p.png");
    // Every entry made here carries the same marks, so whether temp_file survives depends on where
    // the file lies and not on the metadata.
    auto page_entry = [](const std::string& path, int index) {
        ImageModel img(path);
        img.meta()["is_pdf_page"] = true;
        img.meta()["temp_file"] = true;
        return serialize_image(img, index);
    };
    // The category name is changed after the separator is made, and the display name is changed in
    // the payload below. That lets the checks tell saved values from ones generated again on
    // reading.
    ImageModel separator = make_separator_image("کیف", 1, 4);
    separator.meta()["note"] = "kept";
    separator.meta()["category_start_name"] = "کفش";
    Value p = build_payload(CatalogConfig{}, {}, ProjectSettings{}, 0);
    p["images"] = Value::array({
        page_entry(user_photo.string(), 0),              // a package pointing at a user's file
        page_entry(our_page.string(), 1),                // our own render of this run
        page_entry((dir / "gone/p.png").string(), 2),    // gone: its embedded copy serves
        page_entry((dir / "gone/q.png").string(), 3),    // relinked by the user
        serialize_image(separator, 4),
        serialize_image(make_padding_image(5), 5),
    });
    // The path saved for entry 2 does not exist, so this copy in the work folder is what the image
    // can be opened from.
    p["images"][2]["media"]["cache_relpath"] = "assets/media_cache/pdf_page_0002.png";
    p["images"][4]["display_name"] = "جداکننده: کفش";

    // The map goes from image index to the file the user chose: entry 3 is relinked to
    // Moved/p.png.
    const OpenedProject o = read_opened_project(p, work, {{3, chosen.string()}}, options);
    ASSERT_EQ(o.images.size(), 6u);
    auto has_temp = [](const ImageModel& m) { return m.meta().contains("temp_file"); };
    // The photo exists and stays in use, but it lies outside both the render folder and the work
    // folder. It loses the mark that would allow its deletion, while is_pdf_page is kept.
    EXPECT_FALSE(has_temp(o.images[0]));
    EXPECT_TRUE(o.images[0].meta()["is_pdf_page"].get<bool>());
    EXPECT_TRUE(has_temp(o.images[1]));
    EXPECT_EQ(o.images[2].path, copy.string());
    // The path now points into the work folder, so the mark that came with the entry may stay.
    EXPECT_TRUE(has_temp(o.images[2]));
    EXPECT_EQ(o.images[3].path, chosen.string());
    // The chosen file lies in neither folder, so it is treated as the user's own and the mark is
    // dropped.
    EXPECT_FALSE(has_temp(o.images[3]));

    const ImageModel& sep = o.images[4];
    EXPECT_TRUE(is_blank_separator(sep));
    // A separator has no picture of its own, so it shows the placeholder supplied through the
    // options.
    EXPECT_EQ(sep.path, *options.blank_placeholder);
    EXPECT_EQ(sep.meta()["category_start_name"], "کفش");
    EXPECT_EQ(sep.meta()["category_index"], 1);
    EXPECT_EQ(sep.meta()["note"], "kept");
    EXPECT_EQ(sep.order, 4);
    EXPECT_EQ(sep.display_name, "جداکننده: کفش");
    EXPECT_TRUE(is_page_padding(o.images[5]));
    EXPECT_EQ(o.images[5].order, 5);
}

}  // namespace
}  // namespace mirvalto::project
