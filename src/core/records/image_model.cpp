/*
 * Splits image paths into name, stem and suffix, and converts image records to and from plain
 * maps. The constructors give a record an empty metadata map when none is passed in. That map is
 * the one part records can share: a plain copy of a record points to the same map, while to_dict,
 * from_dict and deep_copy_images each make a separate one.
 */
#include "core/records/image_model.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "core/logging/logger.h"

namespace mirvalto {

std::string path_file_name(const std::string& path) {
    // Either separator counts on every platform, so "C:\photos/a.jpg" gives "a.jpg"; a path ending
    // in one gives an empty name.
    const auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string path_stem(const std::string& path) {
    const std::string name = path_file_name(path);
    const auto dot = name.find_last_of('.');
    // Only the last suffix goes: "a.tar.gz" gives "a.tar". A name whose one dot leads it, such as
    // ".hidden", is kept whole.
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

ImageModel::ImageModel() : metadata(std::make_shared<Value>(Value::object())) {}

ImageModel::ImageModel(std::string p, std::optional<std::string> name, int ord, std::shared_ptr<Value> meta)
    : path(std::move(p)), order(ord), metadata(meta ? std::move(meta) : std::make_shared<Value>(Value::object())) {
    // Reads the member `path`, since `p` has been moved from. A given name is kept even when
    // empty; only a missing one falls back to the file name.
    display_name = name ? *name : path_file_name(path);
}

std::string ImageModel::filename() const { return path_file_name(path); }

std::string ImageModel::extension() const {
    const std::string name = filename();
    const auto dot = name.find_last_of('.');
    // A leading dot starts a hidden file's name, not its suffix (as for the stem).
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

Value ImageModel::to_dict() const {
    Value d = Value::object();
    d["path"] = path;
    d["display_name"] = display_name;
    d["order"] = order;
    d["metadata"] = metadata ? *metadata : Value::object();
    return d;
}

ImageModel ImageModel::from_dict(const Value& data) {
    if (!data.is_object() || !data.contains("path") || !data["path"].is_string())
        throw std::invalid_argument("image record without a path");
    std::optional<std::string> name;
    if (data.contains("display_name")) {
        const Value& v = data["display_name"];
        if (v.is_string()) name = v.get<std::string>();
        else if (!v.is_null()) app_logger().warning("نام نمایشی نامعتبر برای تصویر نادیده گرفته شد: " + value_for_log(v));
    }
    int order = 0;
    if (data.contains("order")) {
        const Value& v = data["order"];
        // The unsigned test is needed because 18446744073709551615 read as a long long becomes -1,
        // which would pass the range test.
        if (v.is_number_integer() && v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX &&
            !(v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(INT_MAX)))
            order = static_cast<int>(v.get<long long>());
        else app_logger().warning("ترتیب نامعتبر برای تصویر نادیده گرفته شد: " + value_for_log(v));
    }
    auto meta = std::make_shared<Value>(Value::object());
    if (data.contains("metadata")) {
        const Value& v = data["metadata"];
        if (v.is_object()) *meta = v;
        else if (!v.is_null()) app_logger().warning("متادیتای نامعتبر برای تصویر نادیده گرفته شد: " + value_for_log(v));
    }
    // Without a usable display name, `name` is still unset here and the constructor takes the file
    // name.
    return ImageModel(data["path"].get<std::string>(), name, order, meta);
}

bool ImageModel::operator==(const ImageModel& other) const {
    if (path != other.path || display_name != other.display_name || order != other.order) return false;
    if (metadata == other.metadata) return true;
    // A missing map and an empty one count as different.
    if (!metadata || !other.metadata) return false;
    return *metadata == *other.metadata;
}

ImageList deep_copy_images(const ImageList& images) {
    ImageList out;
    out.reserve(images.size());
    for (const auto& img : images) {
        ImageModel copy = img;
        // The plain copy above still shares the map; giving it a new one here keeps later writes
        // to either record from reaching the other.
        copy.metadata = std::make_shared<Value>(img.metadata ? *img.metadata : Value::object());
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace mirvalto
