/*
 * Runs whole save and open cycles on real package files. A ProjectState is collected into a
 * snapshot, saved as a signed package, loaded into a work folder and staged as a new state, which
 * is then compared with the first. Further tests cover files that a package merely names, images
 * relinked by the user, a payload that cannot be applied, rebuilding image-list tables from a
 * workbook, and what counts as work worth saving. The fixture supplies matching save and load
 * options, so save and reopen can be used as a pair.
 */
#include "core/project/project_session.h"

#include <gtest/gtest.h>

#include "core/platform/zip_archive.h"
#include "core/project/project_paths.h"
#include "core/project/project_signature.h"
#include "core/records/image_model.h"
#include "core/catalog/catalog_category_index.h"
#include "support/crafted_zip.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

namespace mirvalto::project {
namespace {

namespace fs = std::filesystem;

// Saving, loading and the hand-made package below must share this key, because the signature is
// made with it.
const std::string kKey = "session-key";

class ProjectSession : public ::testing::Test {
protected:
    test::TempDir dir;

    fs::path file(const std::string& name, const std::string& bytes = "x") const {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        test::write_file(p, bytes);
        return p;
    }
    // The render folder has to match the "pdf_pages" directory in which sample_state puts its
    // page, since a temporary mark is kept by location.
    ReadOptions read_options() const {
        ReadOptions o;
        o.pdf_page_folder = dir / "pdf_pages";
        o.blank_placeholder = (dir / "blank.png").string();
        return o;
    }
    LoadOptions load_options() const {
        LoadOptions o;
        o.key = kKey;
        o.open_root = dir / "open";
        o.blank_placeholder = (dir / "blank.png").string();
        return o;
    }
    // Starts from the state being saved, so call it again after changing that state. No system
    // font folder is given, which keeps the result independent of the fonts installed where the
    // test runs.
    SaveOptions save_options(const ProjectState& state) const {
        SaveOptions o = save_options_for(state);
        o.key = kKey;
        o.system_fonts_dir = std::nullopt;
        return o;
    }
    // Takes a package through load and staging; chosen maps image indexes to relinked files. A
    // failed load is recorded and then thrown, because gtest's ASSERT macros cannot be used in a
    // function that returns a value, and going on would dereference an empty payload.
    StagedProject reopen(const fs::path& package, const std::map<int, std::string>& chosen = {}) {
        const ProjectLoadResult r = MirvaltoProject::load(package, load_options());
        EXPECT_TRUE(r.ok) << r.error;
        if (!r.ok) throw std::runtime_error(r.error);
        return stage_opened_project(*r.payload, *r.work_dir, chosen, read_options());
    }
    // Names are kept in archive order, so comparing two packages also compares the order of their
    // entries.
    std::vector<std::string> entry_names(const fs::path& package) const {
        std::vector<std::string> out;
        ZipArchive zip(package);
        for (const auto& e : zip.entries()) out.push_back(e.name);
        return out;
    }

    // The work of steps 1 to 3 and the preview's settings, every kind of
    // image and embedded file included.
    ProjectState sample_state() {
        ProjectState s;
        ImageModel photo(file("photos/shoe-red.jpg").string(), std::string("کفش"), 0);
        photo.meta()["نام"] = "کفش قرمز";
        photo.meta()["rotation"] = 90;
        // Whole and fractional numbers are mixed on purpose: 1.0 has to come back as a float and
        // not as the integer 1.
        photo.meta()["adjustments"] = Value{{"offset_x", 2.5}, {"offset_y", 0}, {"scale", 1.0}};
        ImageModel page(file("pdf_pages/cat_Page_0001.png").string(), std::string("صفحه ۱"), 1);
        page.meta()["is_pdf_page"] = true;
        page.meta()["temp_file"] = true;
        page.meta()["original_pdf"] = "/docs/cat.pdf";
        page.meta()["page_number"] = 1;
        ImageModel sep = make_separator_image("کفشها", 0, 2);
        s.images->assign({photo, page, sep});
        // This shares the pointer and does not copy the list; a reopened state is expected to have
        // the same link between step 1 and the project.
        s.image_selection.images = s.images;
        s.image_selection.sort_mode = "name_desc";
        s.catalog_config->catalog_name = "فروشگاه ۱";
        s.catalog_config->template_id = "rudod1";
        s.catalog_config->logo_path = file("brand/logo.png").string();
        s.catalog_config->font_path = file("fonts/Field.ttf").string();
        s.catalog_config->field_mappings = Value{{"name", {{"mode", "manual"}, {"default_value", "x"}}}};
        s.field_source.mapping_source = "excel";
        // The workbook holds the fixture's real bytes, while the pictures and fonts in this state
        // are one-byte files that serve only as something to find and copy.
        s.field_source.excel_path = file("data/products.xlsx", test::read_file(test::xlsx_fixture("products.xlsx"))).string();
        s.field_source.excel_sheet = "محصولات";
        s.field_source.excel_file_column = "فایل";
        s.field_source.multi_product_mode = "normal";
        s.preview.category_index_state = Value{{"starts", {"کفش"}}, {"preferred_field", nullptr}};
        s.preview.category_toc_text = "فهرست";
        return s;
    }
};

TEST_F(ProjectSession, TheWholeWorkComesBackAsANewState) {
    ProjectState before = sample_state();
    // The target is given without an extension and save returns the path it really wrote, so later
    // steps must use the returned path.
    const fs::path package = MirvaltoProject::save(dir / "out/shop", collect_snapshot(before, 3), save_options(before));
    EXPECT_EQ(package.filename(), "shop.mirvalto");
    // The page render is gone by the time the package is opened: its copy serves.
    fs::remove(before.images->at(1).path);

    StagedProject opened = reopen(package);
    const ProjectState& after = opened.state;
    ASSERT_EQ(after.images->size(), 3u);
    EXPECT_EQ(after.image_selection.images, after.images);  // step 1 works on the same list
    // A photo stays a link to its place on disk, unlike the PDF page, whose render is carried
    // inside the package.
    EXPECT_EQ(after.images->at(0).path, before.images->at(0).path);
    EXPECT_EQ(after.images->at(0).meta(), before.images->at(0).meta());
    // Checked apart from the comparison above, since treating 1 and 1.0 as equal could hide a
    // changed number type.
    EXPECT_TRUE(after.images->at(0).meta()["adjustments"]["scale"].is_number_float());
    EXPECT_EQ(after.images->at(0).display_name, "کفش");
    // The page lies at assets/media_cache/pdf_page_0001.png below the work folder, so three parent
    // steps lead from the file back to that folder.
    const fs::path work = fs::path(after.images->at(1).path).parent_path().parent_path().parent_path();
    EXPECT_TRUE(is_inside_folder(after.images->at(1).path, work));
    EXPECT_EQ(fs::path(after.images->at(1).path).filename(), "pdf_page_0001.png");
    EXPECT_TRUE(after.images->at(1).meta().contains("temp_file"));  // a file of the work folder
    EXPECT_TRUE(is_structural_image(after.images->at(2)));
    EXPECT_EQ(after.images->at(2).meta()["category_start_name"], "کفشها");

    EXPECT_EQ(after.catalog_config->catalog_name, "فروشگاه ۱");
    EXPECT_EQ(after.catalog_config->field_mappings, before.catalog_config->field_mappings);
    // The sample state sets the template in the catalog configuration alone; opening must also
    // fill in the choice shown by the template step.
    EXPECT_EQ(after.template_choice.selected_template_id, std::optional<std::string>("rudod1"));
    ASSERT_TRUE(after.catalog_config->logo_path);
    EXPECT_TRUE(is_inside_folder(*after.catalog_config->logo_path, work));
    // Only the field font was set before saving. Its single embedded copy now serves the
    // image-list pages too.
    EXPECT_EQ(after.catalog_config->font_path, after.preview.image_list_font_path);
    EXPECT_TRUE(is_inside_folder(*after.catalog_config->font_path, work));
    EXPECT_EQ(after.field_source.mapping_source, "excel");
    EXPECT_TRUE(is_inside_folder(*after.field_source.excel_path, work));
    EXPECT_EQ(after.field_source.excel_sheet, before.field_source.excel_sheet);
    EXPECT_EQ(after.field_source.excel_file_column, before.field_source.excel_file_column);
    EXPECT_EQ(after.field_source.multi_product_mode, before.field_source.multi_product_mode);
    EXPECT_EQ(after.image_selection.sort_mode, "name_desc");
    EXPECT_EQ(after.preview.category_index_state, before.preview.category_index_state);
    EXPECT_EQ(after.preview.category_toc_text, before.preview.category_toc_text);
    EXPECT_TRUE(after.foreign_paths.empty());  // everything came from the package itself
    // The sample uses the "normal" product mode and has no image-list settings, so there are no
    // tables to rebuild.
    EXPECT_FALSE(opened.wants_image_list());

    // Saved again from the opened state, the package carries the same files.
    const fs::path again = MirvaltoProject::save(dir / "out/again", collect_snapshot(after, 0), save_options(after));
    // The second save reads its logo, font, workbook and page from the work folder instead of
    // their first locations, yet must yield the same entry names in the same order.
    EXPECT_EQ(entry_names(again), entry_names(package));
}

TEST_F(ProjectSession, FilesAPackageNamesOutsideItselfAreNeverEmbeddedAgain) {
    // A signed package whose logo, font, workbook and PDF page point to files
    // of the machine that opens it, none carried inside.
    const std::string secret = file("home/.ssh/id_ed25519", "private key").string();
    const std::string user_font = file("home/fonts/Mine.ttf", "font").string();
    CatalogConfig cc;
    cc.logo_path = secret;
    cc.font_path = user_font;
    ImageModel page(secret, std::string("p"), 0);
    page.meta()["is_pdf_page"] = true;
    page.meta()["temp_file"] = true;
    ProjectSettings settings;
    settings.excel_source_path = secret;
    // The payload is built directly, without a save, so it names these files but has no asset
    // entries for them.
    Value payload = build_payload(cc, ImageList{page}, settings, 0, "2024-01-01T00:00:00");
    const std::string json = payload.dump(2);
    const fs::path hostile = dir / "hostile.mirvalto";
    // The signature is computed from the value parsed back out of the JSON text, so it matches
    // what a reader gets from project.json.
    test::write_file(hostile, test::crafted_zip({{"META-INF/mirvalto", "Mirvalto Project\nversion=1\n"},
                                                 {"project.json", json},
                                                 {"project.sig", sign_payload(Value::parse(json), kKey)}}));

    StagedProject opened = reopen(hostile);
    ProjectState& s = opened.state;
    EXPECT_EQ(s.catalog_config->logo_path, std::optional<std::string>(secret));  // still used where it is
    EXPECT_FALSE(s.images->at(0).meta().contains("temp_file"));  // and never deleted by step 1
    // Four uses give two entries, because the logo, the workbook and the page share one path and
    // the set keeps it once.
    EXPECT_EQ(s.foreign_paths, (std::set<std::string>{secret, user_font}));

    const fs::path resaved = MirvaltoProject::save(dir / "resaved", collect_snapshot(s, 0), save_options(s));
    // The logo, font, workbook and page all exist on disk, yet the package holds just its three
    // bookkeeping entries: being listed in foreign_paths keeps them out.
    EXPECT_EQ(entry_names(resaved), (std::vector<std::string>{"META-INF/mirvalto", "project.json", "project.sig"}));
    const ProjectLoadResult r = MirvaltoProject::load(resaved, load_options());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ((*r.payload)["catalog_config"]["logo_path"], secret);  // a link, as it came

    // A file the user picks again is the user's own choice: it is embedded.
    s.foreign_paths.erase(user_font);
    const fs::path chosen = MirvaltoProject::save(dir / "chosen", collect_snapshot(s, 0), save_options(s));
    EXPECT_EQ(entry_names(chosen).back(), "assets/font/Mine.ttf");
}

TEST_F(ProjectSession, RelinkedImagesUseTheChosenFileAndLoseTheTemporaryMark) {
    ProjectState before = sample_state();
    const fs::path package = MirvaltoProject::save(dir / "p", collect_snapshot(before, 0), save_options(before));
    // Image 0 now has neither its file nor a copy to fall back on, so only the relink can give it
    // a usable path.
    fs::remove(before.images->at(0).path);
    const std::string moved = file("moved/shoe-red.jpg").string();
    const std::string replacement = file("moved/page.png").string();
    // Image 1 still has its copy inside the package, which shows that a chosen file takes
    // precedence over an embedded one.
    StagedProject opened = reopen(package, {{0, moved}, {1, replacement}});
    EXPECT_EQ(opened.state.images->at(0).path, moved);
    EXPECT_EQ(opened.state.images->at(1).path, replacement);
    EXPECT_FALSE(opened.state.images->at(1).meta().contains("temp_file"));
    EXPECT_TRUE(opened.state.foreign_paths.empty());  // chosen by the user: a save embeds the page
}

TEST_F(ProjectSession, AnApplyThatFailsThrowsBeforeAnythingIsBuilt) {
    Value payload = build_payload(CatalogConfig{}, ImageList{}, ProjectSettings{}, 0, "2024-01-01T00:00:00");
    // No package is needed here, as staging takes the payload directly. The logo's relative path
    // climbs out of the work folder, so the exception arrives in place of a staged project and the
    // caller has nothing half-filled to discard.
    payload["assets"]["logo"] = Value{{"relpath", "../../outside.png"}, {"original_path", nullptr}};
    EXPECT_THROW(stage_opened_project(payload, dir / "work", {}, read_options()), ProjectFileError);
}

TEST_F(ProjectSession, ImageListTablesAreRebuiltFromTheWorkbookOrReportedMissing) {
    ProjectState s;
    s.images->push_back(ImageModel(file("photos/shoe-red.jpg").string()));
    ProjectHelper h;
    h.excel_path = test::xlsx_fixture("products.xlsx").string();
    h.excel_file_column = "فایل";
    h.image_list_config = Value{{"column_order", {"image", "نام محصول", "سایز"}}};

    // Each copy breaks one requirement: this one names a sheet the workbook does not have, the
    // next lacks the column that holds file names. Both must report false and not throw.
    ProjectHelper missing_sheet = h;
    missing_sheet.excel_sheet = "برگه حذف شده";
    EXPECT_FALSE(rebuild_image_list_builder(s, missing_sheet));
    // A failed rebuild leaves no builder behind in the state.
    EXPECT_FALSE(s.image_list_table_builder);
    ProjectHelper no_column = h;
    no_column.excel_file_column.reset();
    EXPECT_FALSE(rebuild_image_list_builder(s, no_column));

    h.excel_sheet = "چند محصولی";
    ASSERT_TRUE(rebuild_image_list_builder(s, h));
    ASSERT_TRUE(s.image_list_table_builder);
    // Success also stores the settings in the state, so that a later save can write them again.
    EXPECT_EQ(s.field_source.image_list_config, h.image_list_config);
}

TEST_F(ProjectSession, WhatCountsAsWorkToLoseOrSave) {
    // A row holds a label for failure output, a change to make to an empty state, and whether that
    // change alone counts as work.
    struct Case {
        const char* what;
        std::function<void(ProjectState&)> set;
        bool expected;
    };
    // An empty settings object counts as no settings, and a sort mode is a preference that could
    // be set with no work done. Neither makes the project worth saving.
    const std::vector<Case> cases = {
        {"nothing", [](ProjectState&) {}, false},
        {"an image", [](ProjectState& s) { s.images->push_back(ImageModel("/a.jpg")); }, true},
        {"a name", [](ProjectState& s) { s.catalog_config->catalog_name = std::string(1, 'x'); }, true},
        {"a template", [](ProjectState& s) { s.catalog_config->template_id = "t"; }, true},
        {"a logo", [](ProjectState& s) { s.catalog_config->logo_path = "/l.png"; }, true},
        {"field rules", [](ProjectState& s) { s.catalog_config->field_mappings = Value{{"f", Value::object()}}; }, true},
        {"image-list settings", [](ProjectState& s) { s.field_source.image_list_config = Value{{"a", 1}}; }, true},
        {"empty image-list settings", [](ProjectState& s) { s.field_source.image_list_config = Value::object(); }, false},
        {"a category index", [](ProjectState& s) { s.preview.category_index_state = Value{{"starts", {"a"}}}; }, true},
        {"only a sort mode", [](ProjectState& s) { s.image_selection.sort_mode = "name"; }, false},
    };
    for (const auto& c : cases) {
        // A fresh state per row keeps one row's change from deciding the result of the next.
        ProjectState s;
        c.set(s);
        EXPECT_EQ(has_project_data(s), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace mirvalto::project
