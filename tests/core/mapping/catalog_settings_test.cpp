/*
 * Covers the settings step of a catalog: checking the name and the logo, sizing the logo preview,
 * and storing the values and handing them to the shared project record. The checks return an
 * optional message, where no value means that the input is accepted, so the tables compare both
 * the verdict and its exact text. Files are made in a temporary folder, because the checks look at
 * the disk. The last test follows one configuration from storing through its stage data into an
 * AppContext.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/mapping/catalog_settings.h"
#include "support/test_support.h"

using namespace mirvalto;
using mirvalto::test::TempDir;
using mirvalto::test::write_file;

TEST(CatalogSettingsChecks, NameThenLogoInOrder) {
    TempDir dir;
    const std::string png = (dir / "logo.png").string();
    const std::string upper = (dir / "LOGO.PNG").string();
    const std::string jpg = (dir / "logo.jpg").string();
    const std::string folder_png = (dir / "folder.png").string();
    // The content is no PNG at all. These files are still accepted below, since this validation
    // looks at existence and extension only and does not read the image.
    write_file(png, "x");
    write_file(upper, "x");
    write_file(jpg, "x");
    // A folder with a fitting extension shows that the path has to be a regular file and that
    // merely existing is not enough.
    std::filesystem::create_directory(folder_png);
    const std::string missing_png = (dir / "gone.png").string();
    const std::string missing_jpg = (dir / "gone.jpg").string();

    const StepMessage name_empty{StepMessageKind::Warning, "لطفاً نام کاتالوگ را وارد کنید."};
    const StepMessage not_found{StepMessageKind::Error, "فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید."};
    const StepMessage not_png{StepMessageKind::Error, "لوگو باید با فرمت PNG باشد."};

    struct Case { std::string name; std::optional<std::string> logo; std::optional<StepMessage> result; };
    // The logo is optional, and an empty path means the same as none. When several things are
    // wrong, only the first message is returned, so the order of the checks is part of what is
    // tested.
    const std::vector<Case> cases = {
        {"Winter", std::nullopt, std::nullopt},
        {"Winter", std::string(""), std::nullopt},
        {"Winter", png, std::nullopt},
        {"Winter", upper, std::nullopt},
        {"", std::nullopt, name_empty},
        {" \t\n", png, name_empty},
        {"\u00a0\u2003", std::nullopt, name_empty},   // Unicode spaces are blank too
        {"", missing_png, name_empty},                // the name is checked first
        {"Winter", missing_png, not_found},
        {"Winter", missing_jpg, not_found},           // existence before the extension
        {"Winter", folder_png, not_found},            // a folder is no logo file
        {"Winter", jpg, not_png},
    };
    for (const auto& c : cases) {
        const auto got = validate_catalog_settings(c.name, c.logo);
        EXPECT_EQ(got.has_value(), c.result.has_value()) << c.name << " " << c.logo.value_or("<none>");
        // The texts can be compared only when both sides have one; a mismatch in presence was
        // reported by the line above.
        if (got && c.result) {
            EXPECT_EQ(*got, *c.result) << c.logo.value_or("<none>");
        }
    }
}

TEST(CatalogSettingsChecks, ChosenLogoMustBeAPngThatVerifies) {
    TempDir dir;
    const std::string good = (dir / "brand.PNG").string();
    const std::string jpeg_named = (dir / "brand.jpg").string();
    write_file(good, "x");
    write_file(jpeg_named, "x");
    // The image check is passed in as a function, so its answer can be set freely while the files
    // hold just "x".
    const ImageFileCheck ok = [](const std::string&) { return true; };
    const ImageFileCheck bad = [](const std::string&) { return false; };
    // The return type has to be written out: a body that only throws would be deduced as void and
    // would not fit the function type.
    const ImageFileCheck throws = [](const std::string&) -> bool { throw std::runtime_error("decoder"); };

    struct Case { std::string path; ImageFileCheck check; std::optional<std::string> error; };
    // The wrong extension is refused even though the image check would accept the file. A check
    // that says no, throws or is null leads to the same message, so a failing decoder does not
    // escape as an exception. The extension may be in capitals, as in brand.PNG.
    const std::vector<Case> cases = {
        {good, ok, std::nullopt},
        {jpeg_named, ok, std::string("لطفاً یک فایل PNG انتخاب کنید.")},
        {(dir / "none.png").string(), ok, std::string("فایل انتخاب شده وجود ندارد.")},
        {good, bad, std::string("فایل انتخاب شده معتبر نیست.")},
        {good, throws, std::string("فایل انتخاب شده معتبر نیست.")},
        {good, nullptr, std::string("فایل انتخاب شده معتبر نیست.")},
    };
    for (const auto& c : cases) EXPECT_EQ(check_logo_choice(c.path, c.check), c.error) << c.path;
}

TEST(CatalogSettingsLogo, PreviewFitsTheBoxAndIsNeverEnlarged) {
    struct Case { int w, h, pw, ph; };
    // The box is 140 by 140 and both sides shrink by the same factor. 280x140 is halved to 140x70;
    // 300x900 gives a width of 46.7, rounded to 47. For 1000x3 the height would be 0.42 and is
    // raised to 1, so the preview does not vanish. A size with a zero side comes back unchanged.
    const std::vector<Case> cases = {
        {100, 50, 100, 50}, {140, 140, 140, 140}, {280, 140, 140, 70}, {1000, 3, 140, 1},
        {300, 900, 47, 140}, {141, 100, 140, 99}, {0, 10, 0, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logo_preview_size(c.w, c.h), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h;
}

TEST(CatalogSettingsData, StoredAndHandedOverToTheSharedRecord) {
    CatalogConfig step_config;
    step_config.logo_path = "/brand/logo.png";
    // An earlier mapping is already present, to show that storing replaces the whole set and does
    // not add to it.
    step_config.field_mappings = Value{{"old", {{"mode", "manual"}, {"default_value", "gone"}}}};
    const FieldMappings rules = {{"title", FieldMappingRule::manual_rule(" A ")}};
    store_catalog_settings(step_config, "\u00a0 کاتالوگ پاییز \n", OutputQuality::Compressed, rules);

    const Value data = catalog_settings_data(step_config);
    // The name is trimmed, including the no-break space, while the manual text " A " keeps its
    // blanks. "old" is gone, and the logo path set before is left as it was.
    EXPECT_EQ(data, (Value{{"catalog_name", "کاتالوگ پاییز"},
                           {"logo_path", "/brand/logo.png"},
                           {"output_quality", "compressed"},
                           {"field_mappings", {{"title", {{"mode", "manual"}, {"default_value", " A "}}}}}}));

    AppContext ctx;
    merge_stage_data(ctx, catalog_settings_stage_data(step_config));
    EXPECT_EQ(ctx.project.catalog_config->catalog_name, "کاتالوگ پاییز");
    EXPECT_EQ(ctx.project.catalog_config->logo_path, "/brand/logo.png");
    EXPECT_EQ(ctx.project.catalog_config->output_quality, OutputQuality::Compressed);
    // The rules come back equal after passing through their stored form, including the blanks.
    EXPECT_EQ(field_mappings_from_value(ctx.project.catalog_config->field_mappings), rules);

    // Removing the logo hands over none, and the shared record loses it.
    step_config.logo_path.reset();
    EXPECT_TRUE(catalog_settings_data(step_config)["logo_path"].is_null());
    // The record still holds the logo from the first merge, so this fails if an absent logo were
    // treated as "no change".
    merge_stage_data(ctx, catalog_settings_stage_data(step_config));
    EXPECT_FALSE(ctx.project.catalog_config->logo_path);
}
