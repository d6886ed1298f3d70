/*
 * Saves, signs, opens and damages project packages, checking the archive's contents, the load
 * result and what is left on disk. The fixture supplies payloads over real files in a temporary
 * folder. Some tests send them through MirvaltoProject::save and open the result with load; others
 * build the archive entry by entry with package_bytes, which lets them choose names, declared
 * sizes, JSON text and signature freely. Both option helpers set the same key, without which a
 * saved package would not open. Opened packages are unpacked below open_root, so counting its
 * entries shows whether a refused one left something behind.
 */
#include "core/project/project_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/platform/zip_archive.h"
#include "core/project/canonical_json.h"
#include "core/project/project_payload.h"
#include "core/project/project_signature.h"
#include "support/crafted_zip.h"
#include "support/test_support.h"

namespace mirvalto::project {
namespace {

namespace fs = std::filesystem;
using test::CraftedEntry;
using test::crafted_zip;

const std::string kKey = "test-key";

// Google Test makes a new fixture object for every test, so each starts with its own empty folder,
// and counts of files or work folders are not disturbed by other tests.
class ProjectPackage : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path open_root() const { return dir / "open"; }

    SaveOptions save_options() const {
        SaveOptions o;
        o.key = kKey;
        // With no system font folder set, a font is embedded wherever it lies; the rule that
        // leaves system fonts out is tested through plan_embeds directly.
        o.system_fonts_dir = std::nullopt;
        return o;
    }
    LoadOptions load_options() const {
        LoadOptions o;
        o.key = kKey;
        // Keeps unpacked projects inside the temporary folder, where work_folders() can count
        // them.
        o.open_root = open_root();
        o.blank_placeholder = (dir / "blank.png").string();
        return o;
    }
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir / name;
        // The name may hold subfolders, such as "brand/LOGO", so these are created before the file
        // is written.
        fs::create_directories(p.parent_path());
        test::write_file(p, bytes);
        return p;
    }
    std::size_t work_folders() const {
        std::error_code ec;
        // A root that does not exist yet counts as zero; directory_iterator would throw on it.
        // Anything directly below the root is counted, not just folders, so a stray file shows up
        // too.
        if (!fs::exists(open_root(), ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(open_root()), fs::directory_iterator()));
    }

    // A catalogue with a photo, a PDF page at list position 12, a separator,
    // and every kind of embedded file.
    Value sample_payload() {
        CatalogConfig cc;
        cc.catalog_name = "فروشگاه";
        // The logo has no extension and the font, page and workbook have upper-case ones, so that
        // the entry names checked after a save show which of these are changed and which are kept.
        cc.logo_path = file("brand/LOGO", "png-bytes").string();
        cc.font_path = file("fonts/MyFont.TTF", "font-bytes").string();
        ImageList images;
        for (int i = 0; i < 13; ++i) {
            ImageModel img(file("photos/p" + std::to_string(i) + ".jpg", "jpeg" + std::to_string(i)).string());
            img.order = i;
            // The scale is a float on purpose: the save test looks for "1.0" in the stored JSON,
            // where a loss of the number's kind would show as "1".
            img.meta()["adjustments"] = Value{{"offset_x", 0}, {"offset_y", 0}, {"scale", 1.0}};
            images.push_back(img);
        }
        // The thirteenth image becomes a PDF page. Its list position, 12, and not its page number,
        // 1, goes into the entry name pdf_page_0012.png.
        images[12].path = file("pages/x_Page_0001.PNG", "page-png").string();
        images[12].meta()["is_pdf_page"] = true;
        images[12].meta()["temp_file"] = true;
        images[12].meta()["page_number"] = 1;
        ProjectSettings s;
        s.excel_source_path = file("data/Book.XLSX", "xlsx-bytes").string();
        s.excel_sheet = "Sheet1";
        s.excel_file_column = "code";
        return build_payload(cc, images, s, 3, "2024-01-02T03:04:05");
    }
};

TEST_F(ProjectPackage, SaveWritesTheEntriesInOrderAndOpenGivesEverythingBack) {
    const Value payload = sample_payload();
    const fs::path written = MirvaltoProject::save(dir / "out" / "shop.zip", payload, save_options());
    // The given .zip extension is replaced, and the caller learns the real path only from the
    // return value. The folder "out" did not exist before either; save creates it.
    EXPECT_EQ(written, dir / "out" / "shop.mirvalto");
    EXPECT_FALSE(fs::exists(dir / "out" / "shop.zip"));
    // Nothing but the package is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);

    ZipArchive zip(written);
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) names.push_back(e.name);
    // The marker, the payload and its signature come first, then the embedded files. The twelve
    // ordinary photos are absent: they stay outside the package and are found again by path.
    EXPECT_EQ(names, (std::vector<std::string>{"META-INF/mirvalto", "project.json", "project.sig",
                                               "assets/excel/source.xlsx", "assets/logo/logo.png",
                                               "assets/font/MyFont.TTF", "assets/media_cache/pdf_page_0012.png"}));
    const auto entries = zip.entries();
    EXPECT_EQ(zip.read(entries[0], 100), "Mirvalto Project\nversion=1\n");
    const std::string sig = zip.read(entries[2], 100);
    // The signature is stored as 64 lower-case hex digits, which stand for 32 bytes.
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string json_text = zip.read(entries[1], 1 << 20);
    EXPECT_NE(json_text.find("\n  \"format\": \"Mirvalto Project\""), std::string::npos);  // two-space indent
    EXPECT_NE(json_text.find("فروشگاه"), std::string::npos);                           // UTF-8 as itself
    EXPECT_NE(json_text.find("\"scale\": 1.0"), std::string::npos);                     // a float stays a float

    const Value stored = Value::parse(json_text);
    // The stored payload drops the logo's path on the saving computer and names the embedded copy
    // under "assets" instead.
    EXPECT_TRUE(stored["catalog_config"]["logo_path"].is_null());
    EXPECT_EQ(stored["assets"]["logo"]["relpath"], "assets/logo/logo.png");
    EXPECT_EQ(stored["assets"]["excel"]["sheet"], "Sheet1");
    EXPECT_EQ(stored["assets"]["media_cache"], (Value{{"12", "assets/media_cache/pdf_page_0012.png"}}));
    EXPECT_EQ(stored["images"][12]["media"]["cache_relpath"], "assets/media_cache/pdf_page_0012.png");
    // The signature covers the payload as stored, with the asset paths filled in, not the one
    // passed to save. Signing before those changes would make every package with embedded files
    // fail to open.
    EXPECT_EQ(sig, sign_payload(stored, kKey));

    const ProjectLoadResult r = MirvaltoProject::load(written, load_options());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(*r.payload, stored);
    ASSERT_TRUE(r.work_dir);
    EXPECT_EQ(r.work_dir->parent_path(), open_root());
    // rfind with start position 0 can match only at the beginning, so this asks whether the name
    // starts with "proj_".
    EXPECT_EQ(r.work_dir->filename().string().rfind("proj_", 0), 0u);
    EXPECT_EQ(test::read_file(*r.work_dir / "assets/font/MyFont.TTF"), "font-bytes");
    EXPECT_EQ(test::read_file(*r.work_dir / "assets/media_cache/pdf_page_0012.png"), "page-png");
    ASSERT_EQ(r.media_status.size(), 13u);
    EXPECT_EQ(r.media_status[3].resolved_path, (dir / "photos/p3.jpg").string());
    EXPECT_EQ(r.media_status[12].link_type, "pdf_page");

    // A second open of the same package gets a folder of its own.
    const ProjectLoadResult again = MirvaltoProject::load(written, load_options());
    ASSERT_TRUE(again.ok);
    // Two opens must not share a folder, or the second would write over files the first project is
    // still using.
    EXPECT_NE(*again.work_dir, *r.work_dir);
}

TEST_F(ProjectPackage, DestinationExtension) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"a/shop.zip", "a/shop.mirvalto"}, {"a/Shop 1.5", "a/Shop 1.mirvalto"},
                 {"a/shop", "a/shop.mirvalto"},     {"a/shop.MIRVALTO", "a/shop.MIRVALTO"},
                 {"a/x.tar.gz", "a/x.tar.mirvalto"}};
    // Only the last extension is replaced: "Shop 1.5" loses its ".5", which counts as one, and
    // "x.tar.gz" keeps ".tar". An extension that already matches in any letter case is left as
    // typed.
    for (const auto& c : cases) EXPECT_EQ(project_destination(c.given), fs::path(c.written)) << c.given;
}

TEST_F(ProjectPackage, EmbeddedFileNames) {
    // Positions are padded to at least four digits and simply grow beyond that, so 10000 is not
    // cut. Extensions of pages and workbooks are lower-cased, with .png and .xlsx standing in for
    // a missing one, while a font keeps its file name unchanged.
    EXPECT_EQ(media_cache_entry_name(12, "/t/a.PNG"), "assets/media_cache/pdf_page_0012.png");
    EXPECT_EQ(media_cache_entry_name(7, "/t/a"), "assets/media_cache/pdf_page_0007.png");
    EXPECT_EQ(media_cache_entry_name(10000, "/t/a.jpeg"), "assets/media_cache/pdf_page_10000.jpeg");
    EXPECT_EQ(excel_entry_name("/d/Book.XLSX"), "assets/excel/source.xlsx");
    EXPECT_EQ(excel_entry_name("/d/Book"), "assets/excel/source.xlsx");
    EXPECT_EQ(excel_entry_name("/d/old.xls"), "assets/excel/source.xls");
    EXPECT_EQ(logo_entry_name("/d/logo"), "assets/logo/logo.png");
    EXPECT_EQ(font_entry_name("/d/Vazir-Bold.TTF"), "assets/font/Vazir-Bold.TTF");
}

TEST_F(ProjectPackage, FontsOfTheSystemAndMissingFilesAreNotEmbedded) {
    const fs::path fonts = dir / "Windows" / "Fonts";
    Value p = build_payload(CatalogConfig{}, {}, ProjectSettings{}, 0);
    p["catalog_config"]["font_path"] = file("Windows/Fonts/arial.ttf", "f").string();
    // The path is set but no such file exists, so the logo is left out of the plan instead of
    // causing an error.
    p["catalog_config"]["logo_path"] = (dir / "gone.png").string();
    EXPECT_FALSE(plan_embeds(p, fonts).font);
    EXPECT_FALSE(plan_embeds(p, fonts).logo);
    EXPECT_TRUE(plan_embeds(p, std::nullopt).font);
    // Letter case and a trailing separator do not matter; a sibling folder is not inside.
    EXPECT_FALSE(plan_embeds(p, dir / "WINDOWS" / "fonts/").font);
    // "FontsExtra" begins with "Fonts", so comparing the paths as plain text would wrongly put
    // this file inside the system folder. The comparison has to go by whole path parts.
    p["catalog_config"]["font_path"] = file("Windows/FontsExtra/a.ttf", "f").string();
    EXPECT_TRUE(plan_embeds(p, fonts).font);
    // The image-list font wins over the catalogue's.
    p["settings"]["image_list_font_path"] = file("list.ttf", "f").string();
    EXPECT_EQ(plan_embeds(p, fonts).font->relpath, "assets/font/list.ttf");
}

TEST_F(ProjectPackage, AFailedSaveLeavesNoFileAndTheOldPackageUnchanged) {
    const fs::path target = dir / "out" / "p.mirvalto";
    MirvaltoProject::save(target, sample_payload(), save_options());
    // The bytes of the good package are kept to prove that neither failed save below touches it.
    const std::string before = test::read_file(target);

    // A font one byte over the limit (a sparse file costs no disk).
    Value p = sample_payload();
    const fs::path big = dir / "big.ttf";
    { std::ofstream(big).put('x'); }
    // resize_file works on an existing file only, which is why one byte is written first.
    fs::resize_file(big, MAX_EMBED_FILE_BYTES + 1);
    p["catalog_config"]["font_path"] = big.string();
    // Caught by hand because the message matters: it must name the file that is too large, without
    // its folder.
    try {
        MirvaltoProject::save(target, p, save_options());
        FAIL() << "saved";
    } catch (const ProjectFileError& e) {
        EXPECT_EQ(std::string(e.what()), "حجم فایل برای embed بیش از حد مجاز است: big.ttf");
    }
    // A value with no JSON form.
    Value nan = sample_payload();
    // canonical_float_text has a text for NaN, but JSON has no such number, so a save must refuse
    // it and not store something else in its place.
    nan["images"][0]["metadata"]["adjustments"]["scale"] = std::nan("");
    EXPECT_THROW(MirvaltoProject::save(target, nan, save_options()), ProjectFileError);

    EXPECT_EQ(test::read_file(target), before);
    // Counting one file also shows that no half-written temporary file stays beside the old
    // package.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

// The limit itself is still allowed; together with the test above, which goes one byte over, this
// fixes the exact boundary.
TEST_F(ProjectPackage, AnEmbeddedFileOfExactlyTheLimitIsSaved) {
    Value p = build_payload(CatalogConfig{}, {}, ProjectSettings{}, 0);
    const fs::path big = dir / "edge.ttf";
    { std::ofstream(big).put('x'); }
    fs::resize_file(big, MAX_EMBED_FILE_BYTES);
    p["catalog_config"]["font_path"] = big.string();
    const fs::path written = MirvaltoProject::save(dir / "edge", p, save_options());
    ZipArchive zip(written);
    // The font is the only embedded file, so it is the last entry, after the marker, the payload
    // and the signature.
    EXPECT_EQ(zip.entries().back().size, MAX_EMBED_FILE_BYTES);
}

// A package assembled entry by entry, signed with the test key.
std::string package_bytes(const Value& payload, std::vector<CraftedEntry> extra = {},
                          const std::string& json_text = "", const std::string& sig = "") {
    // An empty json_text or sig means "use the real one", so a caller cannot ask for an empty
    // entry this way. By default the signature matches the payload, which lets tests reach the
    // checks that come after it.
    std::vector<CraftedEntry> entries = {
        {"META-INF/mirvalto", "Mirvalto Project\nversion=1\n"},
        {"project.json", json_text.empty() ? payload.dump(2) : json_text},
        {"project.sig", sig.empty() ? sign_payload(payload, kKey) : sig},
    };
    for (auto& e : extra) entries.push_back(std::move(e));
    return crafted_zip(entries);
}

Value minimal_payload() { return build_payload(CatalogConfig{}, {}, ProjectSettings{}, 0, "2024-01-01T00:00:00"); }

// The signature is taken over the canonical form of the values, not over the bytes of
// project.json. Indentation and key order may therefore change, while another value, or the same
// number of another kind, must not.
TEST_F(ProjectPackage, SignatureSurvivesReformattingButNoChangeOfValue) {
    Value p = minimal_payload();
    p["images"] = Value::array({serialize_image(ImageModel("/x/a.jpg"), 0)});
    // Re-indented, keys in another order: still the same values.
    Value reordered = Value::object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : p.items()) keys.push_back(k);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) reordered[*k] = p[*k];
    const struct {
        const char* what;
        std::string json_text, sig;
        bool opens;
    } cases[] = {
        {"as written", p.dump(2), sign_payload(p, kKey), true},
        {"re-indented and re-ordered", reordered.dump(), sign_payload(p, kKey), true},
        {"upper-case signature with a line end", p.dump(), [&] {
             // Letter case of the hex digits and a trailing line end are not part of the
             // signature's value, so this variant must open.
             std::string s = sign_payload(p, kKey);
             for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return s + "\r\n";
         }(), true},
        {"a display name changed", [&] {
             // The JSON carries the new name while the signature still belongs to p.
             Value q = p;
             q["images"][0]["display_name"] = "b.jpg";
             return q.dump();
         }(), sign_payload(p, kKey), false},
        {"1.0 stored as 1", [&] {
             // The stored text is edited to say 1, but the signature is made below over the float
             // 1.0. The canonical form writes "1" for the integer and "1.0" for the float, so the
             // two do not match.
             Value q = p;
             q["images"][0]["metadata"]["scale"] = 1.0;
             std::string t = q.dump();
             return t.replace(t.find("1.0"), 3, "1");
         }(), [&] {
             Value q = p;
             q["images"][0]["metadata"]["scale"] = 1.0;
             return sign_payload(q, kKey);
         }(), false},
        {"signed with another key", p.dump(), sign_payload(p, "other"), false},
        {"signature cut short", p.dump(), sign_payload(p, kKey).substr(0, 63), false},
        {"blank signature", p.dump(), "  \n", false},
    };
    for (const auto& c : cases) {
        const fs::path pkg = file(std::string("sig_") + c.what + ".mirvalto", package_bytes(p, {}, c.json_text, c.sig));
        const ProjectLoadResult r = MirvaltoProject::load(pkg, load_options());
        EXPECT_EQ(r.ok, c.opens) << c.what << ": " << r.error;
        if (!c.opens) {
            EXPECT_EQ(r.error, messages::BAD_SIGNATURE) << c.what;
        }
    }
    // Refused packages never got a work folder; the two that opened did.
    EXPECT_EQ(work_folders(), 3u);
}

TEST_F(ProjectPackage, RefusedPackagesGetTheirMessageAndLeaveNothingBehind) {
    const Value ok = minimal_payload();
    Value v2 = ok, v0 = ok, no_version = ok, other_format = ok, bad_images = ok;
    v2["format_version"] = 2;
    v0["format_version"] = 0;
    no_version.erase("format_version");
    // Differs from the right name by one small letter, so the format name is compared with letter
    // case.
    other_format["format"] = "Mirvalto project";
    bad_images["images"] = Value::array({1});
    const std::string big_name = "assets/big.bin";
    auto declared = [&](std::uint32_t extra_bytes) {
        // The package's own entries plus one that takes the declared total to
        // the limit plus `extra_bytes`.
        const std::string json = ok.dump(2), sig = sign_payload(ok, kKey);
        const std::uint64_t own = std::string("Mirvalto Project\nversion=1\n").size() + json.size() + sig.size();
        // Adding the package's own bytes back gives the limit plus extra_bytes: with 1, the
        // declared total is one byte too many. Only the size field claims this; the entry's real
        // data is the single letter x.
        return static_cast<std::uint32_t>(MAX_TOTAL_UNCOMPRESSED - own + extra_bytes);
    };
    const std::string sig = sign_payload(ok, kKey);
    // Entry modes are octal Unix file modes: 0120777 marks a symbolic link, 0010644 a FIFO. In
    // "one entry twice" the name "./assets//a" reduces to "assets/a", so both entries would write
    // the same file. The wrong formats and versions carry valid signatures, which proves that
    // their own checks refuse them.
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"not a ZIP", "PK\x03\x04 not really", messages::DAMAGED_ZIP},
        {"dot-dot entry", package_bytes(ok, {{"assets/../../evil", "x"}}),
         std::string(messages::INVALID_PATH) + "assets/../../evil"},
        {"backslash dot-dot", package_bytes(ok, {{"..\\evil", "x"}}), std::string(messages::INVALID_PATH) + "..\\evil"},
        {"drive letter", package_bytes(ok, {{"C:/Windows/evil", "x"}}), messages::UNSAFE_PATH},
        {"stream name", package_bytes(ok, {{"assets/a.png:zone", "x"}}), messages::UNSAFE_PATH},
        {"symbolic link", package_bytes(ok, {{"assets/link", "/etc/passwd", false, {}, {}, 0120777}}),
         messages::UNSAFE_PATH},
        {"FIFO", package_bytes(ok, {{"assets/fifo", "", false, {}, {}, 0010644}}), messages::UNSAFE_PATH},
        {"one byte over the total", package_bytes(ok, {{big_name, "x", true, declared(1)}}), messages::TOO_LARGE},
        {"longer than declared", package_bytes(ok, {{"assets/a.bin", std::string(5000, 'a'), true, 100}}),
         messages::DAMAGED_ZIP},
        {"bad CRC", package_bytes(ok, {{"assets/a.bin", "abc", true, {}, 0x12345678}}), messages::DAMAGED_ZIP},
        {"one entry twice", package_bytes(ok, {{"assets/a", "1"}, {"./assets//a", "2"}}), messages::DAMAGED_ZIP},
        {"marker missing", crafted_zip({{"project.json", ok.dump()}, {"project.sig", sig}}), messages::NOT_A_PROJECT},
        {"signature missing", crafted_zip({{"META-INF/mirvalto", "x"}, {"project.json", ok.dump()}}),
         messages::INCOMPLETE},
        {"payload not JSON", package_bytes(ok, {}, "{\"format\":", sig),
         std::string(messages::OPEN_FAILED) + ": " + messages::UNREADABLE_PAYLOAD},
        {"payload nested too deep", package_bytes(ok, {}, std::string(1000, '[') + std::string(1000, ']'), sig),
         std::string(messages::OPEN_FAILED) + ": " + messages::UNREADABLE_PAYLOAD},
        {"other format name", package_bytes(other_format), messages::UNKNOWN_FORMAT},
        {"format version 0", package_bytes(v0), messages::OLD_VERSION},
        {"no format version", package_bytes(no_version), messages::OLD_VERSION},
        {"images not records", package_bytes(bad_images),
         std::string(messages::OPEN_FAILED) + ": " + messages::BAD_PAYLOAD},
    };
    for (const auto& c : cases) {
        const fs::path pkg = file(std::string("bad_") + c.what + ".mirvalto", c.bytes);
        const ProjectLoadResult r = MirvaltoProject::load(pkg, load_options());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_FALSE(r.work_dir) << c.what;
        // Checked inside the loop, so the case that leaves a folder behind is the one named in the
        // failure.
        EXPECT_EQ(work_folders(), 0u) << c.what;
    }
    EXPECT_EQ(MirvaltoProject::load(dir / "none.mirvalto", load_options()).error, messages::SOURCE_MISSING);
    // From a work folder, "assets/../../evil" would land directly in open_root, where the count
    // above sees it. These two checks look one and two levels higher.
    EXPECT_FALSE(fs::exists(dir / "evil"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));

    // A newer format opens, with a warning.
    const ProjectLoadResult newer = MirvaltoProject::load(file("v2.mirvalto", package_bytes(v2)), load_options());
    // This package opens and gets a work folder, so it has to come after the loop that expects
    // none.
    ASSERT_TRUE(newer.ok) << newer.error;
    EXPECT_EQ(newer.warnings, std::vector<std::string>{messages::newer_format_warning(2)});
}

TEST_F(ProjectPackage, NamesAreCleanedAndStayInsideTheWorkFolder) {
    // Leading separators are dropped, backslashes become slashes, and "." and empty parts
    // disappear: "/etc/evil.txt" ends up as etc/evil.txt below the work folder, not in the
    // system's /etc. The name ending in a slash is a folder entry and must not stop the open.
    const ProjectLoadResult r = MirvaltoProject::load(
        file("names.mirvalto", package_bytes(minimal_payload(), {{"/etc/evil.txt", "1"},
                                                                 {"\\assets\\a\\b.png", "2"},
                                                                 {"./x//y.png", "3"},
                                                                 {"assets/folder/", ""}})),
        load_options());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(test::read_file(*r.work_dir / "etc/evil.txt"), "1");
    EXPECT_EQ(test::read_file(*r.work_dir / "assets/a/b.png"), "2");
    EXPECT_EQ(test::read_file(*r.work_dir / "x/y.png"), "3");
}

TEST_F(ProjectPackage, ADeclaredTotalOfExactlyTheLimitOpens) {
    const Value ok = minimal_payload();
    const std::string json = ok.dump(2), sig = sign_payload(ok, kKey);
    const std::uint64_t own = std::string("Mirvalto Project\nversion=1\n").size() + json.size() + sig.size();
    // Real bytes this time, not just a declared size, because the package must unpack in full.
    // Marker, payload, signature and zeros add up to exactly MAX_TOTAL_UNCOMPRESSED.
    const std::string zeros(MAX_TOTAL_UNCOMPRESSED - own, '\0');
    const ProjectLoadResult r =
        MirvaltoProject::load(file("limit.mirvalto", package_bytes(ok, {{"assets/zeros.bin", zeros}})), load_options());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(fs::file_size(*r.work_dir / "assets/zeros.bin"), zeros.size());
}

TEST_F(ProjectPackage, MediaLinksPreferTheSavedFileThenTheCopy) {
    const fs::path photo = file("photos/a.jpg", "a");
    const fs::path old_work = dir / "open" / "proj_old";
    // The old copy really exists on disk, so only replaced_work_dir can keep the loader from
    // choosing it.
    const fs::path page_in_old = file("open/proj_old/assets/media_cache/pdf_page_0003.png", "old");
    ImageList images = {ImageModel(photo.string()), ImageModel((dir / "photos/gone.jpg").string()),
                        ImageModel((dir / "tmp/p_Page_0001.png").string()), ImageModel(page_in_old.string())};
    images[2].meta()["is_pdf_page"] = true;
    images[3].meta()["is_pdf_page"] = true;
    images[1].display_name = "";
    Value p = build_payload(CatalogConfig{}, images, ProjectSettings{}, 0);
    // package_bytes packs the payload as given and, unlike save, fills in no cache paths, so the
    // test sets them to match the entries it adds.
    p["images"][2]["media"]["cache_relpath"] = "assets/media_cache/pdf_page_0002.png";
    p["images"][3]["media"]["cache_relpath"] = "assets/media_cache/pdf_page_0003.png";
    Value padding = serialize_image(ImageModel("/elsewhere/blank.png"), 4);
    // A structural record has no media of its own: it resolves to the blank placeholder and is not
    // offline, although its saved path does not exist.
    padding["media"]["link_type"] = "structural";
    p["images"].push_back(padding);
    // Rewritten after the payload was built, so the size on disk no longer fits the time of
    // saving.
    test::write_file(photo, "changed size and time");

    LoadOptions o = load_options();
    o.replaced_work_dir = old_work;
    const ProjectLoadResult r = MirvaltoProject::load(
        file("links.mirvalto", package_bytes(p, {{"assets/media_cache/pdf_page_0002.png", "copy2"},
                                                 {"assets/media_cache/pdf_page_0003.png", "copy3"}})),
        o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.media_status.size(), 5u);
    const auto& s = r.media_status;
    EXPECT_EQ(s[0].resolved_path, photo.string());  // linked whatever its size and time
    EXPECT_TRUE(s[1].offline);
    // The display name was emptied above, so the file name from the saved path takes its place.
    EXPECT_EQ(s[1].display_name, "gone.jpg");
    EXPECT_EQ(s[1].expected_path, (dir / "photos/gone.jpg").string());
    EXPECT_EQ(s[2].resolved_path, (*r.work_dir / "assets/media_cache/pdf_page_0002.png").string());
    // The open project's folder is about to go: its copy is not used.
    EXPECT_EQ(s[3].resolved_path, (*r.work_dir / "assets/media_cache/pdf_page_0003.png").string());
    EXPECT_FALSE(s[4].offline);
    EXPECT_EQ(s[4].expected_path, "");
    EXPECT_EQ(s[4].resolved_path, o.blank_placeholder);

    // A cache path that climbs out fails the whole open.
    p["images"][2]["media"]["cache_relpath"] = "../../x.png";
    // This package is signed correctly and none of its entries has such a name, so the path inside
    // the payload is enough for the refusal.
    const ProjectLoadResult bad = MirvaltoProject::load(file("climb.mirvalto", package_bytes(p)), load_options());
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, std::string(messages::OPEN_FAILED) + ": " + messages::INVALID_PATH + "../../x.png");
}

// A saved path links only to a regular file. A symbolic link is judged as a link even though its
// target is a plain file, and a FIFO or folder does not count. Such records go offline, but the
// project still opens.
TEST_F(ProjectPackage, PathsThePayloadNamesMustBePlainFiles) {
    const fs::path real = file("photos/real.jpg", "r");
    const fs::path link = dir / "photos/link.jpg";
    fs::create_symlink(real, link);
    const fs::path fifo = dir / "photos/fifo.jpg";
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened this path to
    // test it could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ImageList images = {ImageModel(link.string()), ImageModel(fifo.string()), ImageModel((dir / "photos").string())};
    const Value p = build_payload(CatalogConfig{}, images, ProjectSettings{}, 0);
    const ProjectLoadResult r = MirvaltoProject::load(file("kinds.mirvalto", package_bytes(p)), load_options());
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& s : r.media_status) EXPECT_TRUE(s.offline) << s.expected_path;
}

}  // namespace
}  // namespace mirvalto::project
