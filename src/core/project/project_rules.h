#pragma once
// Rules of the project commands that need no window: the save dialog's file
// name and the texts shown after saving and opening.
#include <string>
#include <vector>

#include "core/records/image_model.h"

namespace mirvalto::project {

inline constexpr const char* DEFAULT_PROJECT_BASE_NAME = "catalog-project";

// The save dialog's base name from the catalogue name: every character that
// is not a letter or digit of any script, "-", "_" or a space becomes "_";
// spaces at both ends go; an empty result gives "catalog-project".
std::string project_file_base_name(const std::string& catalog_name);

// Images whose saved file is gone: a path is set and names no file;
// separators and paddings are not counted.
int count_missing_images(const ImageList& images);

// "پروژه با موفقیت ذخیره شد." and the file's name on the next line.
std::string save_success_text(const std::string& saved_path);

// "پروژه باز شد. از مرحله ۱ ادامه دهید.", each warning on a line of its
// own, then the count of missing images when there are any.
std::string open_success_text(const std::vector<std::string>& warnings, int missing_images);

}  // namespace mirvalto::project
