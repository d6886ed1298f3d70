/*
 * An image record takes its display name, file name and extension from its path, and these tests
 * fix those rules together with the record's trip through a stored map. Metadata is held by shared
 * pointer: shared_copy hands the same map on, while a new record gets a map of its own. Reading is
 * strict about the path and lenient about the rest, which falls back to defaults with a warning
 * for a wrong type.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/logging/logger.h"
#include "core/records/image_model.h"

using namespace mirvalto;

TEST(ImageModelRecord, NamesFromThePath) {
    const ImageModel img("Photos/Shirt-Red.JPG");
    EXPECT_EQ(img.display_name, "Shirt-Red.JPG");
    EXPECT_EQ(img.filename(), "Shirt-Red.JPG");
    EXPECT_EQ(img.extension(), ".jpg");
    EXPECT_EQ(img.order, 0);
    ASSERT_TRUE(img.metadata);
    EXPECT_EQ(img.meta(), Value::object());

    struct Case { std::string path, filename, stem, extension; };
    // Both slash styles separate folders. The extension starts at the last dot and is lower-cased,
    // so "archive.tar.GZ" gives stem "archive.tar" and extension ".gz". A leading dot starts no
    // extension, which leaves ".hidden" whole.
    const std::vector<Case> cases = {
        {"C:\\shop\\bag.PNG", "bag.PNG", "bag", ".png"},
        {"/a/b/archive.tar.GZ", "archive.tar.GZ", "archive.tar", ".gz"},
        {"/a/noext", "noext", "noext", ""},
        {"/a/.hidden", ".hidden", ".hidden", ""},
        {"plain.webp", "plain.webp", "plain", ".webp"},
    };
    for (const auto& c : cases) {
        const ImageModel m(c.path);
        EXPECT_EQ(m.filename(), c.filename) << c.path;
        EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(m.extension(), c.extension) << c.path;
    }
    EXPECT_EQ(ImageModel("/x/a.jpg", std::string("Front")).display_name, "Front");
    // Two records never share a default map.
    EXPECT_NE(ImageModel("/x/a.jpg").metadata, ImageModel("/x/a.jpg").metadata);
}

TEST(ImageModelRecord, RoundTripAndSharedMetadata) {
    ImageModel img("/x/a.jpg", std::string("A"), 3,
                   std::make_shared<Value>(Value::parse(R"({"title": "کیف", "rotation": "90"})")));
    const Value d = img.to_dict();
    // The exact text fixes the key order, leaves Persian letters unescaped and keeps rotation a
    // string.
    EXPECT_EQ(d.dump(), R"({"path":"/x/a.jpg","display_name":"A","order":3,"metadata":{"title":"کیف","rotation":"90"}})");
    const ImageModel back = ImageModel::from_dict(d);
    EXPECT_EQ(back, img);

    // Records made from one another share one map.
    ImageModel copy = img.shared_copy();
    // The write goes through the shared pointer and so shows in img as well; order is a plain
    // member and stays separate.
    copy.meta()["title"] = "کفش";
    EXPECT_EQ(img.meta()["title"], "کفش");
    copy.order = 9;
    EXPECT_EQ(img.order, 3);

    // Equality compares values, not map identity.
    ImageModel twin("/x/a.jpg", std::string("A"), 3, std::make_shared<Value>(img.meta()));
    EXPECT_EQ(twin, img);
    twin.meta()["title"] = "x";
    EXPECT_NE(twin, img);
}

// Only the path is required: a map without it, a path that is not a string, or a value that is no
// map at all throws.
TEST(ImageModelRecord, FromDictChecksEveryKey) {
    EXPECT_THROW(ImageModel::from_dict(Value::parse(R"({"display_name": "a"})")), std::invalid_argument);
    EXPECT_THROW(ImageModel::from_dict(Value::parse(R"({"path": 5})")), std::invalid_argument);
    EXPECT_THROW(ImageModel::from_dict(Value::array()), std::invalid_argument);

    const ImageModel minimal = ImageModel::from_dict(Value::parse(R"({"path": "/x/b.png"})"));
    EXPECT_EQ(minimal, ImageModel("/x/b.png"));

    // Three wrong types, three warnings: the name falls back to the file name, the order to 0 and
    // the metadata to an empty map.
    const auto warnings_before = app_logger().get_stats().warnings;
    const ImageModel odd = ImageModel::from_dict(Value::parse(
        R"({"path": "/x/c.png", "display_name": 12, "order": "3", "metadata": [1]})"));
    EXPECT_EQ(odd.display_name, "c.png");
    EXPECT_EQ(odd.order, 0);
    EXPECT_EQ(odd.meta(), Value::object());
    EXPECT_EQ(app_logger().get_stats().warnings - warnings_before, 3);

    // Too large for an int, so the order becomes 0 instead of a wrapped number.
    EXPECT_EQ(ImageModel::from_dict(Value::parse(R"({"path": "/x/c.png", "order": 99999999999})")).order, 0);
    EXPECT_EQ(ImageModel::from_dict(Value::parse(R"({"path": "/x/c.png", "display_name": null})")).display_name,
              "c.png");
}
