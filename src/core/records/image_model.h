#pragma once
// One entry of the catalogue's ordered image list: a product photo or a
// structural page. Records made from one another share one metadata map, so a
// value written through one is seen through the other.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"

namespace mirvalto {

struct ImageModel {
    std::string path;
    std::string display_name;
    int order = 0;
    std::shared_ptr<Value> metadata;

    ImageModel();
    explicit ImageModel(std::string path, std::optional<std::string> display_name = std::nullopt, int order = 0,
                        std::shared_ptr<Value> metadata = nullptr);

    // Last path component with its extension.
    std::string filename() const;
    // Suffix of the file name from its last dot, dot included, lower case.
    std::string extension() const;

    Value& meta() { return *metadata; }
    const Value& meta() const { return *metadata; }

    // A plain copy of the record as a map (for files and packages).
    Value to_dict() const;
    // A new record from such a map; throws std::invalid_argument without `path`.
    static ImageModel from_dict(const Value& data);
    // A new record with the same fields that shares this one's metadata map.
    ImageModel shared_copy() const { return *this; }

    bool operator==(const ImageModel& other) const;
};

using ImageList = std::vector<ImageModel>;

// Records with their own copies of the metadata maps, for a worker.
ImageList deep_copy_images(const ImageList& images);

std::string path_file_name(const std::string& path);
std::string path_stem(const std::string& path);

}  // namespace mirvalto
