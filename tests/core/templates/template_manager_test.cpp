/*
 * Exercises a template store on disk, from seeding and lookup to copying, path resolution and file
 * writing. The tests work in temporary folders and judge results by what the store returns and by
 * the files left behind. A record is listed by the id inside its JSON but fetched by its file
 * name, and several tests depend on that difference. Pictures sit in assets and previews folders
 * beside the records and are named by relative paths, which the store resolves against its own
 * root. Resolved paths go into a memo shared by the stores of the process, so the checks on it
 * compare counts before and after.
 */
#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "core/templates/template_files.h"
#include "core/templates/template_manager.h"

using namespace mirvalto;
using mirvalto::test::read_file;
using mirvalto::test::TempDir;
using mirvalto::test::write_file;

namespace {

// The source directory comes from a build-time macro. The ".." stays in the path, which is fine
// for reading files but makes it unsuitable for comparing path text.
const fs::path kBundled = fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates";

// Lists files and folders alike, as paths relative to the root, so two trees in different places
// can be compared. A stray temporary file or an extra empty folder changes the result.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().lexically_relative(root).string());
    return out;
}

// Sorted because directory order is unspecified. A vector rather than a set keeps repeated ids
// visible, which the listing test needs.
std::vector<std::string> ids(const std::vector<Value>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r["id"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(TemplateStore, SeedsTheBuiltInTemplateWithoutReplacingFiles) {
    TempDir tmp;
    const fs::path dir = tmp / "templates";
    {
        TemplateManager store(dir);  // no resources: nothing seeded
        // Even with nothing to seed, the constructor makes the folder and its two picture
        // subfolders.
        EXPECT_TRUE(store.get_all_templates().empty());
        EXPECT_TRUE(fs::is_directory(store.assets_dir) && fs::is_directory(store.previews_dir));
    }
    TemplateManager store(dir, kBundled);
    ASSERT_TRUE(fs::is_regular_file(dir / "rudod1.json"));
    EXPECT_EQ(read_file(dir / "rudod1.json"), read_file(kBundled / "rudod1.json"));
    // Seeding carries the modification time over as well as the bytes, so a seeded file keeps the
    // date of its source.
    EXPECT_EQ(fs::last_write_time(dir / "rudod1.json"), fs::last_write_time(kBundled / "rudod1.json"));
    for (const char* pic : {"assets/rudod1_header.png", "assets/rudod1_footer.png", "previews/rudod1.png"})
        EXPECT_TRUE(fs::is_regular_file(dir / pic)) << pic;

    // The built-in record is a complete, valid template whose pictures resolve.
    const auto rudod1 = store.get_template("rudod1");
    // ASSERT rather than EXPECT, since the optional is dereferenced in the lines below.
    ASSERT_TRUE(rudod1);
    EXPECT_EQ(images_per_page((*rudod1)["config"]), 1);
    ASSERT_TRUE(store.get_preview_image_path(*rudod1));
    for (const auto& d : (*rudod1)["config"]["decorations"])
        if (d.contains("path")) {
            EXPECT_TRUE(fs::is_regular_file(store.resolve_asset_path(d["path"]))) << d.dump();
        }

    // A user's own changes stay; a deleted record comes back at the next construction.
    write_file(dir / "assets" / "rudod1_header.png", "mine");
    // At this point one picture has been edited and the record is gone. The next construction has
    // to restore the record while leaving the edited picture alone, so seeding decides file by
    // file.
    fs::remove(dir / "rudod1.json");
    TemplateManager again(dir, kBundled);
    EXPECT_EQ(read_file(dir / "assets" / "rudod1_header.png"), "mine");
    EXPECT_TRUE(fs::is_regular_file(dir / "rudod1.json"));
    // No temporary siblings are left behind.
    for (const auto& name : tree(dir)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Follows one store through the states that matter to seed_if_empty: two records, one user record,
// none. The return value tells whether seeding took place.
TEST(TemplateStore, AStoreLeftEmptyIsSeededAgainAtOnce) {
    TempDir tmp;
    TemplateManager store(tmp / "templates", kBundled);
    store.add_template(Value{{"id", "mine"}});
    EXPECT_FALSE(store.seed_if_empty());  // not empty: nothing happens
    fs::remove(store.templates_dir / "rudod1.json");
    // The user's own record still counts as content, so a built-in template that was deleted on
    // purpose does not return while "mine" exists.
    EXPECT_FALSE(store.seed_if_empty());
    EXPECT_FALSE(fs::exists(store.templates_dir / "rudod1.json"));
    fs::remove(store.templates_dir / "mine.json");
    // With the last record removed the same object seeds again, without being constructed anew.
    EXPECT_TRUE(store.seed_if_empty());
    EXPECT_TRUE(store.get_template("rudod1"));
    // A store without built-in resources has nothing to seed.
    TemplateManager bare(tmp / "bare");
    EXPECT_FALSE(bare.seed_if_empty());
}

TEST(TemplateStore, SeedingFromManyThreadsAtOnce) {
    TempDir tmp;
    std::vector<std::thread> threads;
    // Each thread builds its own store on the same folder, so the race is between processes of
    // seeding and not over a shared object. The lambda borrows tmp, so the threads must be joined
    // before it goes out of scope.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { TemplateManager store(tmp / "templates", kBundled); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(read_file(tmp / "templates" / "rudod1.json"), read_file(kBundled / "rudod1.json"));
    // Equality with the bundled tree covers both directions: no file is missing and no temporary
    // sibling remains. It also means that the bundled folder may hold nothing that seeding leaves
    // out.
    EXPECT_EQ(tree(tmp / "templates"), tree(kBundled));
}

TEST(TemplateStore, IdsThatBreakTheRuleTouchNoFile) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    write_file(tmp / "x.json", R"({"id": "x"})");  // beside the store, reachable by "../x"
    // A real record in a subfolder, so that a lookup of "sub/y" would succeed if the id were
    // simply joined to the folder path.
    write_file(tmp / "templates" / "sub" / "y.json", R"({"id": "y"})");
    // The snapshot takes in the whole temporary folder, not just the store, so a write that climbs
    // out to the parent would be noticed too.
    const auto before = tree(tmp.path());
    // The ids cover a climb to the parent, a subfolder, an empty id, a leading blank, a dot and
    // letters outside ASCII. Adding does not trim, so " x" is refused here, although duplication
    // trims its new id.
    for (const char* id : {"../x", "sub/y", "", " x", "x.json", "قالب"}) {
        EXPECT_FALSE(store.get_template(id)) << id;
        EXPECT_FALSE(store.add_template(Value{{"id", id}})) << id;
        // No record "a" exists, yet the error speaks of the new id, which shows that the new id is
        // judged by itself. The message is the same for an empty id and a malformed one.
        EXPECT_EQ(store.replace_template("a", Value{{"id", id}}), (Value{{"success", false}, {"error", "شناسه جدید خالی است."}}));
    }
    EXPECT_FALSE(store.add_template(Value{{"name", "no id"}}));
    EXPECT_EQ(tree(tmp.path()), before);
    // Records are looked for only directly in the folder.
    EXPECT_TRUE(store.get_all_templates().empty());
}

TEST(TemplateStore, ListingReadsFileContentsAndSkipsBrokenFiles) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    // File name and id differ on purpose: the listing reports "b" for this file, while
    // get_template("b") looks for b.json and finds nothing until it is written further down.
    write_file(store.templates_dir / "a.json", R"({"id": "b", "name": "from a"})");
    write_file(store.templates_dir / "c.json", R"({"id": "c"})");
    write_file(store.templates_dir / "d.json", R"({"id": "b", "name": "from d"})");
    write_file(store.templates_dir / "broken.json", "{not json");
    write_file(store.templates_dir / "list.json", "[1, 2]");
    write_file(store.templates_dir / "notes.txt", R"({"id": "t"})");
    // Nested deeper than any record: refused before anything walks it.
    write_file(store.templates_dir / "deep.json",
               R"({"id": "deep", "config": {"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}}");

    const auto all = store.get_all_templates();
    // Both records with id "b" are listed, since duplicates are not merged. Bad JSON, a top-level
    // array, a .txt file and the record with 100000 nested arrays are skipped without failing the
    // listing.
    EXPECT_EQ(ids(all), (std::vector<std::string>{"b", "b", "c"}));
    // None of these files has a preview, so the colour preview is a default added while reading.
    for (const auto& r : all) EXPECT_EQ(r["preview"]["type"], "color");

    // The listing with sources names each record's own file.
    std::set<std::pair<std::string, std::string>> sources;
    // Since ids can repeat, the source path is what tells two listed records apart. Pairing file
    // name with id shows that "b" comes from both a.json and d.json.
    for (const auto& listed : store.list_templates())
        sources.emplace(listed.source_path.filename().string(), listed.record["id"].get<std::string>());
    EXPECT_EQ(sources, (std::set<std::pair<std::string, std::string>>{{"a.json", "b"}, {"c.json", "c"}, {"d.json", "b"}}));
    for (const auto& listed : store.list_templates()) EXPECT_EQ(listed.source_path.parent_path(), store.templates_dir);

    EXPECT_FALSE(store.get_template("b"));  // b.json does not exist
    EXPECT_FALSE(store.get_template("broken"));
    EXPECT_FALSE(store.get_template("deep"));
    write_file(store.templates_dir / "b.json", R"({"id": "b", "name": "from b"})");
    EXPECT_EQ((*store.get_template("b"))["name"], "from b");

    // Every read is a fresh, independent record.
    auto first = store.get_template("c");
    (*first)["name"] = "changed";
    // The earlier change was made to a returned copy and never saved, so a second read must not
    // show it.
    EXPECT_FALSE(store.get_template("c")->contains("name"));
}

TEST(TemplateStore, AddAndReplace) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    const Value rec = {{"id", "t1"}, {"name", "نام"}, {"config", {{"fields", Value::array()}}}};
    ASSERT_TRUE(store.add_template(rec));
    // Written unchanged: UTF-8 as is, two-space indentation, not normalised.
    EXPECT_EQ(read_file(store.templates_dir / "t1.json"), rec.dump(2));
    EXPECT_NE(read_file(store.templates_dir / "t1.json").find("نام"), std::string::npos);
    // Adding under an id that is already taken overwrites the record without complaint. Refusing a
    // taken id is left to replace, duplicate and import.
    ASSERT_TRUE(store.add_template(Value{{"id", "t1"}, {"name", "second"}}));
    EXPECT_EQ((*store.get_template("t1"))["name"], "second");

    ASSERT_TRUE(store.add_template(Value{{"id", "t2"}}));
    // Renaming onto another record's id is refused, so "t2" cannot be overwritten through "t1".
    // The next call keeps its own id and passes, because a record does not clash with itself.
    EXPECT_EQ(store.replace_template("t1", Value{{"id", "t2"}}),
              (Value{{"success", false}, {"error", "قالبی با شناسه t2 وجود دارد."}}));
    EXPECT_EQ(store.replace_template("t1", Value{{"id", "t1"}, {"name", "in place"}}),
              (Value{{"success", true}, {"template_id", "t1"}}));
    EXPECT_EQ((*store.get_template("t1"))["name"], "in place");
    EXPECT_EQ(store.replace_template("t1", Value{{"id", "t3"}, {"name", "renamed"}}),
              (Value{{"success", true}, {"template_id", "t3"}}));
    // A rename writes the new file and removes the old one; otherwise the template would be listed
    // twice.
    EXPECT_FALSE(fs::exists(store.templates_dir / "t1.json"));
    EXPECT_EQ((*store.get_template("t3"))["name"], "renamed");
    // An old id that breaks the rule deletes nothing.
    write_file(tmp / "victim.json", "{}");
    // The call still succeeds, because the new id "t4" is valid and gets written. Just the removal
    // of the old file is skipped, as "../victim" would point outside the store.
    EXPECT_TRUE(store.replace_template("../victim", Value{{"id", "t4"}})["success"].get<bool>());
    EXPECT_TRUE(fs::exists(tmp / "victim.json"));
}

TEST(TemplateStore, DuplicateCopiesPicturesAndRewritesTheirPaths) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    write_file(store.assets_dir / "photo.png", "photo");
    write_file(store.assets_dir / "bg.png", "background");
    write_file(store.previews_dir / "card.png", "card");
    // This folder bears the source's id, and no path in the record mentions inner.png. It is
    // copied because of the folder name alone.
    write_file(store.assets_dir / "src" / "inner.png", "inner");
    // Two different pictures with the same file name, which would collide once they are flattened
    // into the copy's single folder.
    write_file(store.assets_dir / "a" / "same.png", "first same");
    write_file(store.assets_dir / "b" / "same.png", "second same");
    write_file(tmp / "outside.png", "absolute");
    const std::string absolute = (tmp / "outside.png").string();
    const Value source = {
        {"id", "src"},
        {"name", "Source"},
        {"preview", {{"type", "image"}, {"path", "previews/card.png"}}},
        {"config",
         {{"page", {{"background_image", "assets/bg.png"}}},
          {"decorations",
           {{{"type", "image"}, {"path", "assets/photo.png"}},
            {{"type", "image"}, {"path", "assets/photo.png"}},
            {{"type", "image"}, {"path", absolute}},
            {{"type", "image"}, {"path", "assets/missing.png"}},
            {{"type", "image"}, {"path", "assets/a/same.png"}},
            {{"type", "image"}, {"path", "assets/b/same.png"}},
            {{"type", "rect"}}}}}}};
    ASSERT_TRUE(store.add_template(source));

    // The blanks around id and name are trimmed before use, so the files land under "copy1" and
    // the result reports the trimmed forms.
    const Value result = store.duplicate_template("src", "  copy1 ", " Copy ");
    EXPECT_EQ(result, (Value{{"success", true}, {"template_id", "copy1"}, {"name", "Copy"}}));
    const Value copy = *store.get_template("copy1");
    EXPECT_EQ(copy["name"], "Copy");
    EXPECT_EQ(copy["preview"]["path"], "previews/copy1/card.png");
    EXPECT_EQ(copy["config"]["page"]["background_image"], "assets/copy1/bg.png");
    const Value& d = copy["config"]["decorations"];
    EXPECT_EQ(d[0]["path"], "assets/copy1/photo.png");
    // Two decorations that share a picture go on sharing one copy; no photo_2.png is made.
    EXPECT_EQ(d[1]["path"], "assets/copy1/photo.png");
    // An absolute path and a path to a missing file stay as they were. There is nothing in the
    // store to copy for them, and duplication does not fail over it.
    EXPECT_EQ(d[2]["path"], absolute);
    EXPECT_EQ(d[3]["path"], "assets/missing.png");
    EXPECT_EQ(d[4]["path"], "assets/copy1/same.png");
    EXPECT_EQ(d[5]["path"], "assets/copy1/same_2.png");  // never two pictures under one name
    EXPECT_EQ(read_file(store.templates_dir / "assets/copy1/photo.png"), "photo");
    EXPECT_EQ(read_file(store.templates_dir / "assets/copy1/same.png"), "first same");
    EXPECT_EQ(read_file(store.templates_dir / "assets/copy1/same_2.png"), "second same");
    EXPECT_EQ(read_file(store.templates_dir / "previews/copy1/card.png"), "card");
    // The source's own folder is copied along.
    EXPECT_EQ(read_file(store.assets_dir / "copy1" / "inner.png"), "inner");
    // The source is unchanged.
    EXPECT_EQ((*store.get_template("src"))["config"]["decorations"][0]["path"], "assets/photo.png");

    // One case per reason to refuse: unknown source, blank id, empty name, malformed id, taken id.
    // The last relies on "copy1" having been created above.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> failures = {
        {"nope", "x", "X", "قالب مبدا یافت نشد."},
        {"src", " ", "X", "شناسه یا نام جدید خالی است."},
        {"src", "x", "", "شناسه یا نام جدید خالی است."},
        {"src", "a/b", "X", "شناسه یا نام جدید خالی است."},
        {"src", "copy1", "X", "قالبی با شناسه copy1 از قبل وجود دارد."},
    };
    for (const auto& [from, id, name, error] : failures)
        EXPECT_EQ(store.duplicate_template(from, id, name), (Value{{"success", false}, {"error", error}})) << id;
}

TEST(TemplateStore, ResolveAssetPath) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    const fs::path base = store.templates_dir;
    // None of these files exists, so the answer depends on the path text alone. Relative paths are
    // normalised against the store root, and an empty path means refusal. In the out-and-back case
    // the first ".." reaches the root and the second its parent, then "templates" leads in again,
    // so the final place counts and not the route.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"", fs::path()},
        {"assets/x.png", base / "assets" / "x.png"},
        {"previews/p.png", base / "previews" / "p.png"},
        {"other/y.png", base / "other" / "y.png"},
        {"assets/./sub/../z.png", base / "assets" / "z.png"},
        {"/abs/file.png", fs::path("/abs/file.png")},
        {"../x.png", fs::path()},
        {"assets/../../x.png", fs::path()},
        {"assets/../../templates/assets/x.png", base / "assets" / "x.png"},  // out and back in
        {"assets/sub/../../../etc/passwd", fs::path()},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(store.resolve_asset_path(given), expected) << given;

    // Answered from the shared memo the second time, also by another store of the same folder.
    const auto hits = TemplateManager::asset_memo_hits();
    TemplateManager other(tmp / "templates");
    EXPECT_EQ(other.resolve_asset_path("assets/x.png"), base / "assets" / "x.png");
    EXPECT_EQ(TemplateManager::asset_memo_hits(), hits + 1);
    // Another folder has its own entries.
    TempDir tmp2;
    TemplateManager elsewhere(tmp2 / "templates");
    // If the memo were keyed by the relative path alone, this store would get the first folder's
    // answer.
    EXPECT_EQ(elsewhere.resolve_asset_path("assets/x.png"), elsewhere.templates_dir / "assets" / "x.png");

    // 400 distinct paths overfill the memo, whose size must then stand at its cap of 256 instead
    // of growing on.
    for (int i = 0; i < 400; ++i) store.resolve_asset_path("assets/many_" + std::to_string(i) + ".png");
    EXPECT_EQ(TemplateManager::asset_memo_size(), 256u);
}

// A preview path is returned for an image preview whose file exists. A missing file, a colour
// preview and an image without a path give an empty optional, so callers have one case to handle.
TEST(TemplateStore, PreviewImagePath) {
    TempDir tmp;
    TemplateManager store(tmp / "templates");
    write_file(store.previews_dir / "card.png", "card");
    EXPECT_EQ(store.get_preview_image_path(Value{{"preview", {{"type", "image"}, {"path", "previews/card.png"}}}}),
              store.previews_dir / "card.png");
    EXPECT_FALSE(store.get_preview_image_path(Value{{"preview", {{"type", "image"}, {"path", "previews/none.png"}}}}));
    EXPECT_FALSE(store.get_preview_image_path(Value{{"preview", {{"type", "color"}, {"value", "#FFFFFF"}}}}));
    EXPECT_FALSE(store.get_preview_image_path(Value{{"preview", {{"type", "image"}}}}));
}

TEST(TemplateFiles, AtomicWritesLeaveNoPartialFile) {
    TempDir tmp;
    const fs::path target = tmp / "sub" / "r.json";
    // The folder "sub" does not exist yet, so the write has to create it. The second write then
    // replaces an existing file.
    write_bytes_atomically(target, "one");
    write_bytes_atomically(target, "two");
    EXPECT_EQ(read_file(target), "two");
    EXPECT_EQ(tree(tmp.path()), (std::set<std::string>{"sub", "sub/r.json"}));
    // A folder in the way: the write fails and nothing is left.
    fs::create_directories(tmp / "dir.json" / "x");
    // The folder in the way is not empty, so a file cannot take its place. The failure arrives as
    // an exception, and the tree below shows that the temporary file was cleaned up.
    EXPECT_ANY_THROW(write_bytes_atomically(tmp / "dir.json", "data"));
    EXPECT_EQ(tree(tmp.path()), (std::set<std::string>{"sub", "sub/r.json", "dir.json", "dir.json/x"}));
}
