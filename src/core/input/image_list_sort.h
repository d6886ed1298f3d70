#pragma once
// Putting step-1 images in order: the media extensions a folder import takes,
// one folder's listing in natural file-name order, the natural and Persian
// sort keys, and the eight sort modes of the step's sort menu.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records/image_model.h"

namespace mirvalto {

// Extensions a folder import takes, lower case with the dot.
inline const std::array<const char*, 9> MEDIA_EXTENSIONS = {".bmp", ".gif", ".jpg",  ".jpeg", ".png",
                                                            ".tif", ".tiff", ".webp", ".pdf"};

// True when the file name's extension (compared lower-cased) is a media one.
bool has_media_extension(const std::string& path);

struct SortLabel {
    const char* key;
    const char* label;
};

// The sort modes in menu order with their menu labels.
extern const std::array<SortLabel, 8> SORT_LABELS;

std::optional<std::string> sort_mode_for_label(const std::string& label);
// The label of a mode; the first label for an unknown mode.
std::string sort_label_for_mode(const std::string& mode);
bool is_sort_mode(const std::string& mode);

// The ordering string of the Persian key: the 35 Persian letters in
// alphabetical order, then a to z, then 0 to 9.
extern const char32_t* const FA_ALPHABET;

// One element of a sort key: a class, then a value. Class 0 holds a number
// (as decimal digits without leading zeros, so any length compares right);
// other classes hold a text run (natural key) or a code (Persian key).
struct SortKeyPart {
    int cls = 0;
    std::string number;
    std::u32string text;
    std::uint32_t code = 0;

    bool operator==(const SortKeyPart&) const = default;
    bool operator<(const SortKeyPart& o) const;
};

// Keys compare element by element; a key that is a prefix of another sorts first.
using SortKey = std::vector<SortKeyPart>;

// Lower-cased, cut into runs of decimal digits (of any script) and runs of
// other characters: digits give (0, value), other runs (1, the run).
SortKey natural_sort_key(const std::string& text);
// Likewise, but each other character gives (1, its place in FA_ALPHABET) or,
// when it is not there, (2, its code point).
SortKey persian_sort_key(const std::string& text);

// The image and PDF files directly inside the folder, as absolute paths with
// links resolved, in natural file-name order. Not a folder: an empty list.
// A folder that cannot be read throws std::runtime_error.
std::vector<std::string> list_folder_media(const std::string& folder_path);

// The display name, or the file name of the path when it is empty.
std::string image_label(const ImageModel& image);

// The key of one entry under a mode: compared as (number, first key, second key).
struct EntrySortKey {
    double number = 0;
    SortKey first;
    SortKey second;
    bool operator<(const EntrySortKey& o) const;
};

// The key function of a mode; for an unknown mode, the entry's current order.
std::function<EntrySortKey(const ImageModel&)> sort_key_factory(const std::string& mode);

// Sorts in place and stably by the mode's key and renumbers `order` from 0.
// An empty list or an unknown mode is left alone.
void sort_image_models(ImageList& images, const std::string& mode);

}  // namespace mirvalto
