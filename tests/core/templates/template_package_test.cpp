/*
 * Tests moving templates between stores as ZIP packages, both the export and the import. Packages
 * come either from ExportManager or from a helper that writes arbitrary entries with libzip, so
 * malformed archives can be made as easily as good ones. A good package is followed all the way:
 * record and pictures are packed, imported into a second store and drawn, and the two bitmaps must
 * match. A refused package must return its exact error and leave the store's files as they were,
 * which is why snapshots of folders are taken before and after.
 */
#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>
#include <QImage>
#include <zip.h>

#include "support/test_support.h"
#include "core/templates/export_manager.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_manager.h"

using namespace mirvalto;
using mirvalto::test::read_file;
using mirvalto::test::TempDir;
using mirvalto::test::write_file;

namespace {

// One archive member. For a symlink the data is the link's target, which is how ZIP stores it.
struct Entry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// A package built with libzip, as a hostile or careless writer could make it.
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A failed ASSERT leaves this helper alone and not the calling test, which then goes on and
    // fails on its import.
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        // The final 0 tells libzip not to free the buffer. The bytes are not copied but read at
        // zip_close, so the entries must outlive that call.
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0) << e.name;
        // Unix keeps the file mode in the upper 16 bits of the external attributes. S_IFLNK | 0777
        // is 0xA1FF, so the value stored is 0xA1FF0000.
        if (e.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // libzip writes the archive at this point, so errors in reading the sources or writing the
    // file show up here.
    ASSERT_EQ(zip_close(za), 0);
}

// The names keep archive order, which the export tests check, while the map gives access to
// contents by name.
struct ZipContent {
    std::vector<std::string> names;
    std::map<std::string, std::string> data;
    bool all_deflated = true;
};

// Reads a whole archive into memory. A file that cannot be opened yields an empty result, so the
// caller's comparison of names fails instead of the helper.
ZipContent read_zip(const fs::path& path) {
    ZipContent out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        out.names.push_back(st.name);
        if (st.comp_method != ZIP_CM_DEFLATE) out.all_deflated = false;
        // st.size is the uncompressed size, so the buffer holds the entry after inflating.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.data[st.name] = data;
    }
    // Discard closes the archive without writing anything back, which suits one opened just for
    // reading.
    zip_discard(za);
    return out;
}

// Encodes a plain picture by way of a temporary file and returns its bytes. Equal arguments must
// give equal bytes, since one test relies on two separately made red pictures being identical. The
// file's name does not start with the prefix that temp_import_folders looks for, so it cannot
// disturb those counts.
std::string png_bytes(QColor colour, int w = 12, int h = 8) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    const fs::path tmp = fs::temp_directory_path() / "mirvalto_pkg_test_pic.png";
    img.save(QString::fromStdString(tmp.string()));
    std::string bytes = read_file(tmp);
    fs::remove(tmp);
    return bytes;
}

// An entry `levels` folders deep.
std::string deep_name(int levels) {
    // deep_name(2) gives "d/d/x.png".
    std::string name;
    for (int i = 0; i < levels; ++i) name += "d/";
    return name + "x.png";
}

// Finds the import's working folders in the system temp directory by their prefix. Comparing the
// set before and after an import shows whether one was left behind, without assuming that the
// directory was clean to start with.
std::set<std::string> temp_import_folders() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("mirvalto_template_", 0) == 0) out.insert(e.path().string());
    return out;
}

// Relative paths of files and folders, so a folder created by a refused import would show up even
// if it is empty.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().lexically_relative(root).string());
    return out;
}

// Every text field of the record drawn onto one page bitmap.
QImage draw_fields(const Value& record, const Value& values, double scale) {
    const auto [w, h] = get_page_size_from_template(record);
    QImage page(static_cast<int>(w * scale), static_cast<int>(h * scale), QImage::Format_ARGB32);
    page.fill(Qt::white);
    for (const auto& f : record["config"]["fields"]) {
        const std::string text = values.value(f["id"].get<std::string>(), "");
        if (f.value("type", "text") == "paragraph") draw_paragraph_field(page, f, text, scale);
        else draw_single_line_field(page, f, text, scale);
    }
    return page;
}

// The complete expected answer, compared as a whole, so an additional key in the result would fail
// a test as well.
Value failure(const std::string& error) { return Value{{"success", false}, {"error", error}}; }

}  // namespace

TEST(TemplatePackage, RoundTripDrawsTheSamePage) {
    TempDir tmp;
    TemplateManager source(tmp / "a" / "templates");
    // Four colours give four different byte strings, so a picture that ends up under the wrong
    // path is detected by content. dup.png lies in a folder named after the template's id, as
    // duplication leaves it.
    write_file(source.assets_dir / "deco.png", png_bytes(Qt::red));
    write_file(source.assets_dir / "bg.png", png_bytes(Qt::blue));
    write_file(source.previews_dir / "card.png", png_bytes(Qt::green));
    write_file(source.assets_dir / "pkgid" / "dup.png", png_bytes(Qt::yellow));
    const Value record = Value::parse(R"({
      "id": "pkgid", "name": "قالب بسته",
      "preview": {"type": "image", "path": "previews/card.png"},
      "config": {
        "page": {"size": "A5", "background_image": "assets/bg.png"},
        "decorations": [
          {"type": "image", "path": "assets/deco.png", "position": {"x": 10, "y": 10}},
          {"type": "image", "path": "assets/pkgid/dup.png"},
          {"type": "main_image", "id": "main_image_1"}
        ],
        "fields": [
          {"id": "title", "type": "text", "position": {"x": 400, "y": 40}, "font_size": 20, "bold": true},
          {"id": "price", "type": "text", "position": {"x": 60, "y": 90}, "align": "left", "digit_mode": "fa"},
          {"id": "about", "type": "paragraph", "position": {"x": 30, "y": 150}, "size": {"width": 300, "height": 120}, "align": "justify"}
        ]
      }
    })");
    ASSERT_TRUE(source.add_template(record));
    // A copy taken before the export. Paths are rewritten inside the package, and this later shows
    // that the caller's record was not touched.
    const Value given = record;
    const fs::path package = tmp / "out" / "pkg.zip";
    fs::create_directories(package.parent_path());
    // The target already exists with other content, so the export has to replace it instead of
    // adding to it or failing.
    write_file(package, "an older file");
    ASSERT_TRUE(ExportManager(source).export_template_zip(record, package.string()));
    EXPECT_EQ(record, given);

    const ZipContent zip = read_zip(package);
    // The order is decorations, preview, background and finally the record. The main_image
    // decoration has no path and adds no entry, and pkgid/dup.png is flattened to assets/dup.png.
    EXPECT_EQ(zip.names, (std::vector<std::string>{"assets/deco.png", "assets/dup.png", "previews/card.png",
                                                   "assets/bg.png", "template.json"}));
    EXPECT_TRUE(zip.all_deflated);
    const Value packed = Value::parse(zip.data.at("template.json"));
    // Parsing and dumping again must give the same text, which pins the two-space layout inside
    // the package.
    EXPECT_EQ(zip.data.at("template.json"), packed.dump(2));
    EXPECT_EQ(packed["config"]["decorations"][1]["path"], "assets/dup.png");

    const auto temp_before = temp_import_folders();
    TemplateManager target(tmp / "b" / "templates");
    const Value result = target.import_template_zip(package.string());
    EXPECT_EQ(result, (Value{{"success", true}, {"template_id", "pkgid"}, {"name", "قالب بسته"}}));
    EXPECT_EQ(temp_import_folders(), temp_before);

    const Value imported = *target.get_template("pkgid");
    EXPECT_EQ(imported["config"]["fields"], record["config"]["fields"]);
    // Import may choose its own file names, so the paths are taken from the imported record,
    // resolved and compared by content with the source pictures.
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
             {imported["config"]["decorations"][0]["path"], "deco.png"},
             {imported["config"]["decorations"][1]["path"], "pkgid/dup.png"},
             {imported["config"]["page"]["background_image"], "bg.png"}}) {
        EXPECT_EQ(read_file(target.resolve_asset_path(path)), read_file(source.assets_dir / expected)) << path;
    }
    EXPECT_EQ(read_file(*target.get_preview_image_path(imported)), read_file(source.previews_dir / "card.png"));

    const Value values = {{"title", "عنوان محصول ۱"}, {"price", "قیمت 25000"},
                          {"about", "متنی بلند برای پاراگراف که باید در کادر خود شکسته و دوطرفه چیده شود تا سطرها پر شوند."}};
    // 150 dots per inch, half the print scale, keeps the bitmaps small while the text remains
    // detailed enough to reveal a changed field.
    const double scale = 150.0 / 72.0;
    const QImage before = draw_fields(*source.get_template("pkgid"), values, scale);
    const QImage after = draw_fields(imported, values, scale);
    ASSERT_EQ(before.size(), after.size());
    // Exact pixel equality works because both pages are drawn by the same code with the same fonts
    // in one process.
    EXPECT_TRUE(before == after);
    EXPECT_FALSE(before == draw_fields(imported, Value::object(), scale));  // the fields did draw
}

// Covers the naming of packed pictures. The same file, or another file with the same bytes, reuses
// an entry, while different bytes under a taken name get a numbered one.
TEST(TemplatePackage, ExportNeverPutsTwoPicturesUnderOneName) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    write_file(tmp / "one" / "x.png", png_bytes(Qt::red));
    write_file(tmp / "two" / "x.png", png_bytes(Qt::blue));
    write_file(tmp / "three" / "x.png", png_bytes(Qt::red));  // same bytes as one/x.png
    const std::string one = (tmp / "one" / "x.png").string(), two = (tmp / "two" / "x.png").string(),
                      three = (tmp / "three" / "x.png").string();
    const Value record = {{"id", "c"},
                          {"config",
                           {{"page", {{"background_image", two}}},
                            {"decorations",
                             {{{"type", "image"}, {"path", one}},
                              {{"type", "image"}, {"path", two}},
                              {{"type", "image"}, {"path", one}},
                              {{"type", "image"}, {"path", three}},
                              {{"type", "image"}, {"path", "assets/missing.png"}},
                              {{"type", "logo"}, {"path", one}}}}}}};
    const fs::path package = tmp / "c.zip";
    ASSERT_TRUE(ExportManager(store).export_template_zip(record, package.string()));
    const ZipContent zip = read_zip(package);
    // The red one/x.png takes "x.png", and the blue two/x.png becomes "x_2.png". The repeat of one
    // and the equal bytes of three reuse the first entry, so four decorations need two pictures.
    EXPECT_EQ(zip.names, (std::vector<std::string>{"assets/x.png", "assets/x_2.png", "template.json"}));
    EXPECT_EQ(zip.data.at("assets/x.png"), read_file(one));
    EXPECT_EQ(zip.data.at("assets/x_2.png"), read_file(two));
    const Value packed = Value::parse(zip.data.at("template.json"));
    const Value& d = packed["config"]["decorations"];
    EXPECT_EQ(d[0]["path"], "assets/x.png");
    EXPECT_EQ(d[1]["path"], "assets/x_2.png");
    EXPECT_EQ(d[2]["path"], "assets/x.png");
    EXPECT_EQ(d[3]["path"], "assets/x.png");
    EXPECT_EQ(d[4]["path"], "assets/missing.png");  // kept as it was
    EXPECT_EQ(d[5]["path"], one);                   // logos are not packed
    // The background names the same file as the second decoration and shares its entry, so names
    // are assigned across the whole record and not per section.
    EXPECT_EQ(packed["config"]["page"]["background_image"], "assets/x_2.png");

    // Without an id the export fails before an archive appears on disk. The last case fails
    // because the export does not create missing parent folders.
    EXPECT_FALSE(ExportManager(store).export_template_zip(Value{{"name", "no id"}}, (tmp / "n.zip").string()));
    EXPECT_FALSE(fs::exists(tmp / "n.zip"));
    EXPECT_FALSE(ExportManager(store).export_template_zip(record, (tmp / "no" / "dir" / "c.zip").string()));
}

TEST(TemplatePackage, ImportFindsTheRecordAndItsPictures) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    const std::string pic = png_bytes(Qt::red);
    const std::string card = png_bytes(Qt::green);

    // The record's name is matched without regard to case and may lie in a subfolder, where it
    // wins over a top-level other.json. Pictures are taken relative to the record's folder, so the
    // top-level assets/ignored.png does not belong to it.
    make_zip(tmp / "nested.zip", {{"pkg/TEMPLATE.JSON", R"({"id": "nested", "name": "Nested"})"},
                                  {"pkg/assets/n.png", pic},
                                  {"pkg/previews/n.png", card},
                                  {"other.json", R"({"id": "other"})"},
                                  {"assets/ignored.png", pic}});
    EXPECT_EQ(store.import_template_zip((tmp / "nested.zip").string()),
              (Value{{"success", true}, {"template_id", "nested"}, {"name", "Nested"}}));
    EXPECT_EQ(read_file(store.assets_dir / "n.png"), pic);
    EXPECT_EQ(read_file(store.previews_dir / "n.png"), card);
    EXPECT_FALSE(fs::exists(store.assets_dir / "ignored.png"));

    make_zip(tmp / "any.zip", {{"b/second.json", R"({"id": "second"})"}, {"a/first.json", R"({"id": "first"})"}});
    // With no template.json present another JSON file serves as the record. The second entry wins
    // here, so archive order does not decide; the outcome fits order by path.
    EXPECT_EQ(store.import_template_zip((tmp / "any.zip").string())["template_id"], "first");

    // An id with blanks around it is stored under the trimmed id, inside and out.
    make_zip(tmp / "blanks.zip", {{"template.json", R"({"id": "  spaced  "})"}});
    // The record has no name, so the result falls back to the trimmed id.
    EXPECT_EQ(store.import_template_zip((tmp / "blanks.zip").string()),
              (Value{{"success", true}, {"template_id", "spaced"}, {"name", "spaced"}}));
    EXPECT_EQ((*store.get_template("spaced"))["id"], "spaced");

    // Picture paths that lead out of the store are dropped; the others stay.
    make_zip(tmp / "paths.zip",
             {{"template.json", R"({"id": "paths",
                 "preview": {"type": "image", "path": "/etc/card.png"},
                 "config": {"page": {"background_image": "assets/../../../bg.png"},
                            "logo": {"path": "assets/logo.png"},
                            "decorations": [{"type": "image", "path": "/tmp/x.png"}, {"type": "image", "path": "assets/ok.png"}]}})"}});
    ASSERT_TRUE(store.import_template_zip((tmp / "paths.zip").string())["success"].get<bool>());
    const Value paths = *store.get_template("paths");
    // The key is removed and the preview itself stays. Import is stricter than duplication here:
    // an absolute path in a package is dropped even though the store can resolve one.
    EXPECT_FALSE(paths["preview"].contains("path"));
    EXPECT_FALSE(paths["config"]["page"].contains("background_image"));
    EXPECT_EQ(paths["config"]["logo"]["path"], "assets/logo.png");
    // The decoration stays in the list without its path, so the ones after it keep their
    // positions.
    EXPECT_FALSE(paths["config"]["decorations"][0].contains("path"));
    EXPECT_EQ(paths["config"]["decorations"][1]["path"], "assets/ok.png");
}

TEST(TemplatePackage, ImportRefusals) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    ASSERT_TRUE(store.add_template(Value{{"id", "taken"}}));
    write_file(tmp / "not.zip", "this is no archive");
    // An archive without entries: only the end-of-directory record.
    write_file(tmp / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const std::string pic = png_bytes(Qt::red);
    make_zip(tmp / "nojson.zip", {{"assets/a.png", pic}});
    make_zip(tmp / "badjson.zip", {{"template.json", "{oops"}});
    make_zip(tmp / "noid.zip", {{"template.json", R"({"name": "x"})"}});
    // A numeric id is not converted to text and counts as missing. The array, the slash and the
    // non-ASCII id below end in the same error.
    make_zip(tmp / "numid.zip", {{"template.json", R"({"id": 5})"}});
    make_zip(tmp / "array.zip", {{"template.json", R"([{"id": "x"}])"}});
    make_zip(tmp / "slash.zip", {{"template.json", R"({"id": "a/b"})"}});
    make_zip(tmp / "persian.zip", {{"template.json", R"({"id": "قالب"})"}});
    // Carries a picture so that the tree comparison at the end can tell whether files are copied
    // before the id is found to be taken.
    make_zip(tmp / "taken.zip", {{"template.json", R"({"id": "taken"})"}, {"assets/should_not_land.png", pic}});
    // Nested so deep that walking it would overflow the stack.
    make_zip(tmp / "deepjson.zip",
             {{"template.json", R"({"id": "deep", "config": )" + std::string(100000, '[') + std::string(100000, ']') + "}"}});

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.zip", "فایل انتخابشده یافت نشد."},
        {"not.zip", "فایل ZIP معتبر نیست."},
        {"empty.zip", "فایل ZIP خالی است."},
        {"nojson.zip", "هیچ فایل JSON برای قالب پیدا نشد."},
        {"badjson.zip", "خواندن فایل قالب ممکن نشد."},
        {"noid.zip", "فایل قالب شناسه (id) ندارد."},
        {"numid.zip", "فایل قالب شناسه (id) ندارد."},
        {"array.zip", "فایل قالب شناسه (id) ندارد."},
        {"slash.zip", "فایل قالب شناسه (id) ندارد."},
        {"persian.zip", "فایل قالب شناسه (id) ندارد."},
        {"taken.zip", "قالبی با شناسه taken وجود دارد."},
        {"deepjson.zip", "خواندن فایل قالب ممکن نشد."},
    };
    // Taken after "taken" was added, so the snapshot holds that record, and one comparison after
    // the loop covers the refusals together.
    const auto before = tree(store.templates_dir);
    for (const auto& [file, error] : cases) {
        EXPECT_EQ(store.import_template_zip((tmp / file).string()), failure(error)) << file;
    }
    EXPECT_EQ(tree(store.templates_dir), before);
}

TEST(TemplatePackage, HostilePackagesAreRefusedWholeAndWriteNothing) {
    TempDir tmp;
    TemplateManager store(tmp / "store" / "templates");
    // The record is valid in each case below, so a refusal can come just from the entry placed
    // beside it.
    const std::string ok_record = R"({"id": "hostile"})";
    // Climbing paths, backslashes, absolute paths, drive letters and a link come first, then
    // layouts that a file system cannot hold, such as one name used as both file and folder. The
    // long name has 304 characters, above the usual limit of 255 bytes. The folder_and_file case
    // repeats the clash in reverse order, since a check made entry by entry could catch one order
    // and miss the other.
    const std::vector<std::pair<std::string, std::vector<Entry>>> cases = {
        {"dotdot", {{"template.json", ok_record}, {"../escaped.png", "x"}}},
        {"deep_dotdot", {{"template.json", ok_record}, {"assets/../../escaped.png", "x"}}},
        {"backslash", {{"template.json", ok_record}, {"assets\\..\\..\\escaped.png", "x"}}},
        {"absolute", {{"template.json", ok_record}, {"/tmp/escaped.png", "x"}}},
        {"drive", {{"template.json", ok_record}, {"C:/escaped.png", "x"}}},
        {"drive_relative", {{"template.json", ok_record}, {"c:escaped.png", "x"}}},
        {"symlink", {{"template.json", ok_record}, {"assets/link.png", "/etc/passwd", true}}},
        // Layouts no folder can hold.
        {"file_and_folder", {{"template.json", ok_record}, {"assets", "x"}, {"assets/a.png", "x"}}},
        {"folder_and_file", {{"template.json", ok_record}, {"assets/a.png", "x"}, {"assets", "x"}}},
        {"file_under_file", {{"template.json", ok_record}, {"template.json/x.png", "x"}}},
        {"long_name", {{"template.json", ok_record}, {"assets/" + std::string(300, 'n') + ".png", "x"}}},
        {"deep", {{"template.json", ok_record}, {deep_name(100), "x"}}},
    };
    const auto temp_before = temp_import_folders();
    for (const auto& [name, entries] : cases) {
        const fs::path zip = tmp / (name + ".zip");
        make_zip(zip, entries);
        EXPECT_EQ(store.import_template_zip(zip.string()), failure("فایل ZIP معتبر نیست.")) << name;
        // One bad entry condemns the package: the valid record is not imported without it.
        EXPECT_FALSE(store.get_template("hostile")) << name;
    }
    // Places that a climbing or absolute entry could reach from a working folder in the temp
    // directory or from the store.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped.png"));
    EXPECT_FALSE(fs::exists(tmp / "escaped.png"));
    // Refusal must also remove the working folder, not just leave the store alone.
    EXPECT_EQ(temp_import_folders(), temp_before);

    // Sizes are counted as the data is read; the caps hold whatever the headers say.
    make_zip(tmp / "big.zip", {{"template.json", ok_record}, {"assets/big.png", std::string(200000, 'a')}});
    TemplatePackageLimits small;
    // The picture is 200000 equal bytes, which deflate to far less than 100000. It is therefore
    // the unpacked size that exceeds this cap, and a check of the archive's own size would let it
    // through.
    small.max_total_bytes = 100000;
    EXPECT_EQ(store.import_template_zip((tmp / "big.zip").string(), small), failure("فایل ZIP معتبر نیست."));
    std::vector<Entry> many{{"template.json", ok_record}};
    for (int i = 0; i < 20; ++i) many.push_back({"assets/p" + std::to_string(i) + ".png", "x"});
    make_zip(tmp / "many.zip", many);
    TemplatePackageLimits few;
    // The package holds 21 entries, the record and 20 pictures, against a cap of 10. The total
    // size stays tiny, so the entry count alone causes the refusal.
    few.max_entries = 10;
    EXPECT_EQ(store.import_template_zip((tmp / "many.zip").string(), few), failure("فایل ZIP معتبر نیست."));
    EXPECT_FALSE(store.get_template("hostile"));
    // Checked before the successful import below, which puts big.png into this folder.
    EXPECT_TRUE(fs::is_empty(store.assets_dir));
    // Within the caps the same packages import.
    EXPECT_TRUE(store.import_template_zip((tmp / "big.zip").string())["success"].get<bool>());
    EXPECT_EQ(fs::file_size(store.assets_dir / "big.png"), 200000u);
}
