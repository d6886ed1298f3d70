/*
 * Tests the way a template record goes from dialog text into the store: ids and names are checked
 * first, then pictures are copied into the store's folders, then the record file is written. The
 * plain tests work on values alone, with a lambda over a fixed list of ids in place of a store.
 * The fixture tests use a real TemplateManager in a temporary folder, so they can look at files
 * and bytes afterwards. Many messages are compared as literal Persian text, so rewording one
 * breaks a test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/designer/designer_document.h"
#include "core/designer/template_saving.h"
#include "core/templates/template_manager.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::designer;
namespace fs = std::filesystem;

namespace {

// The ids are copied into a vector that the lambda captures by value, because the array behind an
// initializer list is gone once the call's full expression ends.
StoreHas has(std::initializer_list<const char*> ids) {
    std::vector<std::string> v(ids.begin(), ids.end());
    return [v](const std::string& id) { return std::find(v.begin(), v.end(), id) != v.end(); };
}

// Starts from a default document's record, so a test sets only what it checks. The id and name go
// in unchecked, which lets the tables pass blank or invalid ones.
Value named(const std::string& id, const std::string& name) {
    Value r = DesignerDocument().record();
    r["id"] = id;
    r["name"] = name;
    return r;
}

}  // namespace

TEST(TemplateIds, SaveAndRenameRules) {
    struct Case {
        const char* id;
        bool save, rename;
    };
    // The two rules part on one row: "-_" has no letter or digit, so it cannot be saved as a new
    // id but is accepted by a rename. Empty text, a space, non-ASCII letters, a slash and a dot
    // fail both.
    for (const Case& c : {Case{"shop_1", true, true}, Case{"A-b", true, true}, Case{"-_", false, true},
                          Case{"", false, false}, Case{"a b", false, false}, Case{"قالب", false, false},
                          Case{"a/b", false, false}, Case{"x.json", false, false}}) {
        EXPECT_EQ(is_valid_save_id(c.id), c.save) << c.id;
        EXPECT_EQ(is_valid_rename_id(c.id), c.rename) << c.id;
    }
}

TEST(TemplateSaving, ChecksBeforeSavingInTheirOrder) {
    struct Case {
        Value record;
        bool edit;
        std::optional<std::string> message;
    };
    Value dup = named("shop", "فروشگاه");
    // The two "price" fields have "code" between them, so comparing neighbours would not find the
    // repeat.
    dup["config"]["fields"] = Value::array({Value{{"id", "price"}}, Value{{"id", "code"}}, Value{{"id", "price"}}});
    // A single space as id gives the "required" message and not ID_RULE_MESSAGE, so spaces count
    // as blank and that check comes before the character rule. The third member of a row is the
    // expected text, nullopt meaning that the record passes.
    const Case cases[] = {
        {named(" ", "x"), false, "شناسه قالب الزامی است."},
        {named("shop", "  "), false, "نام قالب الزامی است."},
        {named("-_", "x"), false, ID_RULE_MESSAGE},
        {named("فروشگاه", "x"), false, ID_RULE_MESSAGE},
        {named("taken", "x"), false, "قالبی با شناسه «taken» از قبل وجود دارد."},
        {named("taken", "x"), true, std::nullopt},  // editing the stored template itself
        {dup, true, "چند فیلد شناسه «price» دارند؛ شناسه هر فیلد باید یکتا باشد، چون نام فیلد در PDF است."},
        {named("shop", "فروشگاه"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto problem = validate_for_save(c.record, c.edit, has({"taken"}));
        // Turning the problem into an optional text lets one comparison catch a wrong message, a
        // missing problem and an unexpected one.
        EXPECT_EQ(problem ? std::optional<std::string>(problem->text) : std::nullopt, c.message) << c.record.dump();
        if (problem) {
            EXPECT_EQ(problem->title, "خطا");
        }
    }
}

TEST(TemplateSaving, DialogChecks) {
    // The padded id and description come back trimmed. "abc" is not a usable colour, and it falls
    // back to white instead of making the form fail.
    InfoForm f = check_save_dialog(" shop ", " نام ", " توضیح ", "abc", true, has({}));
    EXPECT_FALSE(f.problem);
    EXPECT_EQ(f.id, "shop");
    EXPECT_EQ(f.description, "توضیح");
    EXPECT_EQ(f.preview_color, "#FFFFFF");  // the preview colour is checked like every other
    EXPECT_EQ(check_save_dialog("shop", "", "", "", true, has({})).problem->text, "شناسه و نام قالب الزامی است.");
    EXPECT_EQ(check_save_dialog("shop", "n", "", "", true, has({"shop"})).problem->text,
              "قالبی با شناسه «shop» از قبل وجود دارد.");
    // The fifth argument decides whether a stored id is a clash: the same "shop" is refused with
    // true and passes with false.
    EXPECT_FALSE(check_save_dialog("shop", "n", "", "", false, has({"shop"})).problem);
    EXPECT_FALSE(check_export_dialog("shop", "n", "", "#a0b0c0").problem);  // the store is not asked
    // A valid colour is kept, with its hex digits turned to upper case.
    EXPECT_EQ(check_export_dialog("shop", "n", "", "#a0b0c0").preview_color, "#A0B0C0");
    // An image preview that has a path wins over the colour. Without a path, as on the next line,
    // the result is a colour preview made from the second argument.
    EXPECT_EQ(export_preview(Value{{"type", "image"}, {"path", "previews/p.png"}}, "#FFFFFF")["path"], "previews/p.png");
    EXPECT_EQ(export_preview(Value{{"type", "image"}}, "#123456"), (Value{{"type", "color"}, {"value", "#123456"}}));

    // This dialog uses the looser rename rule, so the "-_" that saving refuses passes here.
    RenameForm r = check_id_name_dialog("-_", "n", "old", has({}));
    EXPECT_FALSE(r.problem);
    EXPECT_EQ(check_id_name_dialog("", "n", "old", has({})).problem->title, "هشدار");
    EXPECT_EQ(check_id_name_dialog("a b", "n", "old", has({})).problem->text, RENAME_ID_RULE_MESSAGE);
    EXPECT_EQ(check_id_name_dialog("other", "n", "old", has({"other"})).problem->text, "قالبی با شناسه other وجود دارد.");
    // The third argument is the current id. Leaving it unchanged is no clash, although the store
    // already has it.
    EXPECT_FALSE(check_id_name_dialog("old", "n", "old", has({"old"})).problem);
}

// GoogleTest builds a new fixture object for each test, so no files carry over. tmp must stay
// declared before store, which takes its path from it and is destroyed first.
class SavingStore : public ::testing::Test {
protected:
    test::TempDir tmp;
    TemplateManager store{tmp / "templates"};
    // Puts the source picture outside the templates folder, so that processing has to copy it.
    fs::path picture(const std::string& name, const std::string& bytes) {
        const fs::path p = tmp / "pictures" / name;
        fs::create_directories(p.parent_path());
        test::write_file(p, bytes);
        return p;
    }
};

TEST_F(SavingStore, PicturesOfTheSameNameNeverReplaceAnotherTemplatesPicture) {
    // Sets up two name clashes: logo.png with different bytes, which needs a new name, and
    // same.png with equal bytes, which can be shared.
    test::write_file(store.assets_dir / "logo.png", "the other template's picture");
    const fs::path mine = picture("logo.png", "my picture");
    const fs::path same = picture("same.png", "shared bytes");
    test::write_file(store.assets_dir / "same.png", "shared bytes");
    const fs::path bg = picture("bg.jpg", "background");

    Value record = named("shop", "فروشگاه");
    // In order: a clash with other bytes, a clash with equal bytes, a path already relative to the
    // store, and an absolute path with no file behind it. The last two must come through
    // unchanged.
    record["config"]["decorations"] = Value::array({Value{{"type", "image"}, {"path", mine.string()}},
                                                    Value{{"type", "image"}, {"path", same.string()}},
                                                    Value{{"type", "image"}, {"path", "assets/kept.png"}},
                                                    Value{{"type", "image"}, {"path", (tmp / "missing.png").string()}}});
    record["config"]["page"]["background_image"] = bg.string();
    record["preview"] = Value{{"type", "image"}, {"path", mine.string()}};
    process_template_images(record, store);

    const Value& d = record["config"]["decorations"];
    EXPECT_EQ(d[0]["path"], "assets/logo_2.png");
    EXPECT_EQ(test::read_file(store.assets_dir / "logo.png"), "the other template's picture");
    EXPECT_EQ(test::read_file(store.assets_dir / "logo_2.png"), "my picture");
    EXPECT_EQ(d[1]["path"], "assets/same.png");  // same bytes: used as it is
    EXPECT_FALSE(fs::exists(store.assets_dir / "same_2.png"));
    EXPECT_EQ(d[2]["path"], "assets/kept.png");
    EXPECT_EQ(d[3]["path"], (tmp / "missing.png").string());
    EXPECT_EQ(record["config"]["page"]["background_image"], "assets/bg.jpg");
    // Names clash per folder: the same source became logo_2.png under assets but keeps its plain
    // name under previews.
    EXPECT_EQ(record["preview"]["path"], "previews/logo.png");

    // Saving the same picture again finds its earlier copy instead of a third name.
    Value again = named("shop2", "x");
    again["config"]["decorations"] = Value::array({Value{{"type", "image"}, {"path", mine.string()}}});
    process_template_images(again, store);
    // The search has to pass logo.png, whose bytes differ, and stop at logo_2.png, whose bytes
    // match.
    EXPECT_EQ(again["config"]["decorations"][0]["path"], "assets/logo_2.png");
    // A picture chosen from the store's own folder is not copied again.
    Value inside = named("shop3", "x");
    inside["config"]["decorations"] = Value::array({Value{{"type", "image"}, {"path", (store.assets_dir / "logo.png").string()}}});
    process_template_images(inside, store);
    EXPECT_EQ(inside["config"]["decorations"][0]["path"], "assets/logo.png");
}

TEST_F(SavingStore, AFailedSaveLeavesTheRecordAsItWasAndAGoodOneWritesTheCopy) {
    const fs::path pic = picture("p.png", "pixels");
    Value record = named("shop", "فروشگاه");
    record["config"]["decorations"] = Value::array({Value{{"type", "image"}, {"path", pic.string()}}});
    record["unknown_key"] = Value{{"kept", true}};

    // The templates folder cannot be written: the record file fails.
    const fs::path blocked = store.templates_dir / "shop.json";
    // A folder in the file's place makes the write fail even for root, which removed write
    // permission would not.
    fs::create_directories(blocked);  // a folder where the file should go
    SaveOutcome failed = save_template(record, store, std::nullopt);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message.text, SAVE_FAILED_MESSAGE);
    // Picture paths are rewritten in a copy, so a failed save does not leave the caller's record
    // pointing at store paths.
    EXPECT_EQ(record["config"]["decorations"][0]["path"], pic.string());  // the canvas keeps its picture
    fs::remove(blocked);

    SaveOutcome ok = save_template(record, store, std::nullopt);
    ASSERT_TRUE(ok.success) << ok.message.text;
    EXPECT_EQ(ok.message.text, "قالب «فروشگاه» با موفقیت ذخیره شد.");
    // The name stays p.png even if the failed attempt had already copied the picture, because
    // equal bytes are reused.
    EXPECT_EQ(ok.saved_record["config"]["decorations"][0]["path"], "assets/p.png");
    const auto stored = store.get_template("shop");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["unknown_key"]["kept"], true);
    EXPECT_EQ(record["config"]["decorations"][0]["path"], pic.string());

    // Edit mode under a new id: the new file is written, the old one removed.
    Value renamed = ok.saved_record;
    renamed["id"] = "shop_v2";
    // The third argument is the id the edited template is stored under; nullopt means a new
    // template. The record's id differs from it here, which makes this save a move.
    SaveOutcome moved = save_template(renamed, store, std::string("shop"));
    ASSERT_TRUE(moved.success);
    EXPECT_TRUE(fs::exists(store.templates_dir / "shop_v2.json"));
    EXPECT_FALSE(fs::exists(store.templates_dir / "shop.json"));
    // A new id whose file cannot be written leaves the stored file in place.
    Value unwritable = moved.saved_record;
    // The id is letters only, but with ".json" added it passes the 255 bytes that common Linux
    // file systems allow for a name. The write therefore fails, and the old file may go only after
    // the new one is written.
    unwritable["id"] = std::string(300, 'a');
    SaveOutcome refused = save_template(unwritable, store, std::string("shop_v2"));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message.text, "خطا در ذخیره قالب.");
    EXPECT_TRUE(fs::exists(store.templates_dir / "shop_v2.json"));
    // A new template may not take a stored id.
    EXPECT_EQ(save_template(renamed, store, std::nullopt).message.text, "قالبی با شناسه «shop_v2» از قبل وجود دارد.");
}

TEST_F(SavingStore, ARefusedPictureIsTriedThreeTimesAndThenKeepsItsPath) {
    const fs::path pic = picture("locked.png", "pixels");
    int waits = 0, refusals_left = 2;
    PictureCopyOptions options;
    // Replaces the real pause, so the test does not wait and can count the pauses.
    options.sleep = [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 500);
        ++waits;
    };
    // Another program holds the file for two attempts.
    options.open_check = [&](const fs::path&) {
        // The counter goes 2, 1, 0: the first two attempts are refused and the third sees 0 and
        // succeeds.
        return refusals_left-- > 0 ? std::make_error_code(std::errc::device_or_resource_busy) : std::error_code();
    };
    EXPECT_EQ(copy_picture_into(pic, store.assets_dir, options), "locked.png");
    // Three attempts have two pauses between them.
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(test::read_file(store.assets_dir / "locked.png"), "pixels");

    // Held for good: three attempts, then the record keeps the absolute path.
    waits = 0;
    options.open_check = [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); };
    Value record = named("shop", "x");
    const fs::path other = picture("other.png", "more pixels");
    record["config"]["decorations"] = Value::array({Value{{"type", "image"}, {"path", other.string()}}});
    process_template_images(record, store, options);
    // Still two: no pause follows the last refused attempt. The counting sleep set above is still
    // in use.
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(record["config"]["decorations"][0]["path"], other.string());
    EXPECT_FALSE(fs::exists(store.assets_dir / "other.png"));

    // Any other error fails at once.
    waits = 0;
    // Busy and permission errors are retried; an I/O error gives nullopt without a pause.
    options.open_check = [](const fs::path&) { return std::make_error_code(std::errc::io_error); };
    EXPECT_EQ(copy_picture_into(other, store.assets_dir, options), std::nullopt);
    EXPECT_EQ(waits, 0);
}
