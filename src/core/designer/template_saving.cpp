/*
 * Checks a template's id, name and field ids, copies its pictures into the store and writes the
 * record. The dialog checks return trimmed values with at most one problem. save_template
 * validates first, then works on a copy of the record: pictures are copied and their paths
 * rewritten before the store writes it, so the written record already holds the new paths. A
 * picture passes from process_one through copy_picture_into, which picks the file name, to
 * copy_with_retries, which repeats attempts that were refused. Failures come back as a message or
 * an empty optional, with details in the log.
 */
#include "core/designer/template_saving.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "core/designer/color_picker.h"
#include "core/designer/record_values.h"
#include "core/logging/logger.h"
#include "core/templates/template_files.h"
#include "core/templates/template_manager.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace fs = std::filesystem;

namespace {

Message error_box(std::string text) { return Message{MessageLevel::Critical, "خطا", std::move(text)}; }

// Compares plain ASCII ranges, so the result does not depend on the locale and each byte of a
// Persian letter in UTF-8 is refused.
bool allowed_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string exists_message(const std::string& id) { return "قالبی با شناسه «" + id + "» از قبل وجود دارد."; }

// Same content, compared in chunks (pictures can be large).
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto sa = fs::file_size(a, ec);
    if (ec) return false;
    // Sizes are compared first, so files of different length are told apart without reading them.
    // An error here or on opening counts as "different", which makes the caller try another name
    // instead of reusing the file.
    const auto sb = fs::file_size(b, ec);
    if (ec || sa != sb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    // The last read comes up short and sets eof together with fail, which ends the loop after its
    // bytes are compared. For 100000 bytes that means 65536 and then 34464.
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
    // A stream that stopped on a read error has not reached eof, so half-read files never count as
    // equal.
    return fa.eof() && fb.eof();
}

// The error codes that may pass with time and are worth another attempt. Others, such as a missing
// file or a full disk, fail at once.
bool is_refusal(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == ETXTBSY; }

enum class Attempt { Done, Refused, Failed };

// Only probes whether the source opens; the descriptor is closed again straight away and the copy
// does its own opening.
std::error_code open_for_reading(const fs::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    ::close(fd);
    return {};
}

// One attempt: the source is probed, then copied. The error code sorts a failure into Refused or
// Failed, and its text goes into `error` for the log. A custom open_check must return errno-style
// values, because is_refusal compares the bare number.
Attempt copy_once(const fs::path& source, const fs::path& target, const PictureCopyOptions& options, std::string& error) {
    if (const std::error_code ec = options.open_check ? options.open_check(source) : open_for_reading(source)) {
        error = ec.message();
        return is_refusal(ec.value()) ? Attempt::Refused : Attempt::Failed;
    }
    try {
        template_files::copy_file_atomic(source, target, true);
        return Attempt::Done;
    } catch (const fs::filesystem_error& e) {
        error = e.what();
        return is_refusal(e.code().value()) ? Attempt::Refused : Attempt::Failed;
    } catch (const std::exception& e) {
        error = e.what();
        return Attempt::Failed;
    }
}

// Repeats copy_once until it succeeds, fails for good or runs out of attempts, and gives the
// target's file name on success. The calling thread is blocked meanwhile: with 3 attempts and 500
// ms, a file that stays refused costs two waits, about one second plus the copying. An attempts
// value of 0 or less still makes one try.
std::optional<std::string> copy_with_retries(const fs::path& source, const fs::path& target,
                                             const PictureCopyOptions& options) {
    const int attempts = std::max(1, options.attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The wait comes before the second and later attempts, so nothing is waited for after the
        // last refusal.
        if (attempt > 1) {
            if (options.sleep) options.sleep(options.wait);
            else std::this_thread::sleep_for(options.wait);
        }
        std::string error;
        switch (copy_once(source, target, options, error)) {
            case Attempt::Done: return target.filename().string();
            case Attempt::Failed:
                app_logger().error("خطا در کپی فایل " + source.string(), ErrorInfo{"OSError", error, ""});
                return std::nullopt;
            case Attempt::Refused:
                if (attempt < attempts) {
                    app_logger().warning("فایل در حال استفاده است، تلاش مجدد (" + std::to_string(attempt) + "/" +
                                         std::to_string(attempts) + "): " + target.string());
                } else {
                    app_logger().error("نمیتوان فایل را کپی کرد (فایل در حال استفاده): " + source.string() + " -> " +
                                       target.string());
                }
                break;
        }
    }
    return std::nullopt;
}

// Picks out the pictures that still have to be brought into the store. A relative path such as
// "assets/x.png", which process_one itself writes, is turned down here, so saving a record again
// does not copy its pictures again.
bool is_existing_absolute(const std::string& p) {
    if (p.empty()) return false;
    const fs::path path(p);
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec);
}

// One picture path of the record: copied and rewritten, or left as it is.
void process_one(Value& holder, const char* key, const fs::path& folder, const char* prefix, const char* copied_log,
                 const char* kept_log, const PictureCopyOptions& options) {
    const std::string p = text_at(holder, key);
    if (!is_existing_absolute(p)) return;
    std::error_code ec;
    // An error here is not examined: without the folder the copy below fails, and the record keeps
    // its original path.
    fs::create_directories(folder, ec);
    if (auto name = copy_picture_into(p, folder, options)) {
        const std::string rel = std::string(prefix) + *name;
        // Written only once the file is in place, so the record never points at a copy that was
        // not made. `p` is a separate string and still holds the old path for the log line.
        holder[key] = rel;
        app_logger().info(std::string(copied_log) + p + " -> " + (folder / *name).string());
    } else {
        app_logger().warning(std::string(kept_log) + p);
    }
}

}  // namespace

bool is_valid_rename_id(std::string_view id) {
    // all_of is true for an empty range, so the empty id needs its own test.
    return !id.empty() && std::all_of(id.begin(), id.end(), allowed_id_char);
}

bool is_valid_save_id(std::string_view id) {
    // Asks for at least one character other than "-" and "_": "--_" passes the rename rule but is
    // refused here.
    return is_valid_rename_id(id) && std::any_of(id.begin(), id.end(), [](char c) { return c != '-' && c != '_'; });
}

// `seen` finds repeats and `reported` keeps each repeated id to one entry. The order is that of
// the second occurrence: ids a, b, b, a give b, a. Fields without an id are skipped, and anything
// but an array gives an empty list.
std::vector<std::string> duplicate_field_ids(const Value& fields) {
    std::vector<std::string> out;
    if (!fields.is_array()) return out;
    std::set<std::string> seen, reported;
    for (const auto& f : fields) {
        const std::string id = text_at(f, "id");
        if (id.empty()) continue;
        if (!seen.insert(id).second && reported.insert(id).second) out.push_back(id);
    }
    return out;
}

std::optional<Message> validate_for_save(const Value& record, bool is_edit_mode, const StoreHas& store_has) {
    const std::string id = strip_blanks(text_at(record, "id"));
    const std::string name = strip_blanks(text_at(record, "name"));
    // Emptiness is tested before the id rule, so a blank id gets the "required" sentence and not
    // the one about allowed characters.
    if (id.empty()) return error_box("شناسه قالب الزامی است.");
    if (name.empty()) return error_box("نام قالب الزامی است.");
    if (!is_valid_save_id(id)) return error_box(ID_RULE_MESSAGE);
    // Asked only for a new template; in edit mode the store is expected to hold the id already.
    if (!is_edit_mode && store_has && store_has(id)) return error_box(exists_message(id));
    const Value* config = record.is_object() && record.contains("config") ? &record["config"] : nullptr;
    if (config && config->is_object() && config->contains("fields")) {
        const auto dups = duplicate_field_ids((*config)["fields"]);
        // Only the first repeated id is named, so a record with several shows them one save at a
        // time.
        if (!dups.empty())
            return error_box("چند فیلد شناسه «" + dups.front() +
                             "» دارند؛ شناسه هر فیلد باید یکتا باشد، چون نام فیلد در PDF است.");
    }
    return std::nullopt;
}

namespace {

// The part shared by the save and export dialogs. A bad colour is replaced with white and never
// becomes a problem, so it cannot keep a dialog open.
InfoForm check_info_form(const std::string& id_text, const std::string& name_text, const std::string& description_text,
                         const std::string& color_text) {
    InfoForm f;
    f.id = strip_blanks(id_text);
    f.name = strip_blanks(name_text);
    f.description = strip_blanks(description_text);
    f.preview_color = color_picker::validate_color(color_text, "#FFFFFF");
    if (f.id.empty() || f.name.empty()) f.problem = error_box("شناسه و نام قالب الزامی است.");
    else if (!is_valid_save_id(f.id)) f.problem = error_box(ID_RULE_MESSAGE);
    return f;
}

}  // namespace

InfoForm check_save_dialog(const std::string& id_text, const std::string& name_text, const std::string& description_text,
                           const std::string& color_text, bool is_new_template, const StoreHas& store_has) {
    InfoForm f = check_info_form(id_text, name_text, description_text, color_text);
    // The store is asked only about an id that has passed the other checks, and an earlier problem
    // is not overwritten.
    if (!f.problem && is_new_template && store_has && store_has(f.id)) f.problem = error_box(exists_message(f.id));
    return f;
}

InfoForm check_export_dialog(const std::string& id_text, const std::string& name_text,
                             const std::string& description_text, const std::string& color_text) {
    return check_info_form(id_text, name_text, description_text, color_text);
}

// The result is built from scratch, so other keys of the current preview are not carried over. An
// image preview with an empty path falls through to the colour.
Value export_preview(const Value& current, const std::string& colour) {
    const std::string type = text_at(current, "type");
    if (type == "image") {
        const std::string path = text_at(current, "path");
        if (!path.empty()) return Value{{"type", "image"}, {"path", path}};
    }
    return Value{{"type", "color"}, {"value", colour}};
}

// Uses the looser rename rule, so a template whose id is only dashes or underscores can keep it.
// The id the dialog was opened with is exempt from the store check; otherwise changing just the
// name would be refused because the template itself holds that id.
RenameForm check_id_name_dialog(const std::string& id_text, const std::string& name_text,
                                const std::string& opened_with_id, const StoreHas& store_has) {
    RenameForm f;
    f.id = strip_blanks(id_text);
    f.name = strip_blanks(name_text);
    if (f.id.empty() || f.name.empty())
        f.problem = Message{MessageLevel::Warning, "هشدار", "شناسه و نام نباید خالی باشد."};
    else if (!is_valid_rename_id(f.id))
        f.problem = error_box(RENAME_ID_RULE_MESSAGE);
    else if (f.id != opened_with_id && store_has && store_has(f.id))
        f.problem = error_box("قالبی با شناسه " + f.id + " وجود دارد.");
    return f;
}

std::optional<std::string> copy_picture_into(const fs::path& source, const fs::path& folder,
                                             const PictureCopyOptions& options) {
    const fs::path name = source.filename();
    // A path that ends in a slash has no file name, so there is nothing to name the copy after.
    if (name.empty()) return std::nullopt;
    // The first round tries the plain name and later ones add a number. If logo.png exists with
    // other bytes and logo_2.png is free, the copy becomes logo_2.png. The bound ends the search
    // after 9999 names.
    for (int k = 1; k < 10000; ++k) {
        const std::string candidate =
            k == 1 ? name.string() : name.stem().string() + "_" + std::to_string(k) + name.extension().string();
        const fs::path target = folder / candidate;
        std::error_code ec;
        if (!fs::exists(target, ec)) return copy_with_retries(source, target, options);
        // Catches a source that already lies in the folder: its own name is returned without
        // reading the file or copying it onto itself.
        if (fs::equivalent(source, target, ec)) {
            app_logger().debug("فایل قبلاً کپی شده است: " + target.string());
            return candidate;
        }
        // Makes repeated saves settle on one file: a picture copied earlier is found by its
        // content, under its plain or its numbered name, and reused.
        if (same_bytes(source, target)) {
            app_logger().debug("فایل قبلاً کپی شده است: " + target.string());
            return candidate;
        }
    }
    app_logger().error("نام آزادی برای کپی فایل پیدا نشد: " + source.string());
    return std::nullopt;
}

// Goes through the overlay images, the preview and the page background, rewriting paths in the
// given record, so callers pass a copy if the original must stay as it is. A record without a
// config map is left alone, including its preview.
void process_template_images(Value& record, const TemplateManager& store, const PictureCopyOptions& options) {
    std::error_code ec;
    fs::create_directories(store.assets_dir, ec);
    if (!record.is_object() || !record.contains("config") || !record["config"].is_object()) return;
    Value& config = record["config"];
    if (config.contains("decorations") && config["decorations"].is_array()) {
        // Taken by reference, because process_one writes the new path into the element itself.
        for (auto& d : config["decorations"]) {
            if (text_at(d, "type") != "image") continue;
            process_one(d, "path", store.assets_dir, "assets/", "تصویر کپی شد: ", "استفاده از مسیر اصلی تصویر: ", options);
        }
    }
    // The preview sits beside config at the top of the record, and its files go to their own
    // folder.
    if (record.contains("preview") && text_at(record["preview"], "type") == "image")
        process_one(record["preview"], "path", store.previews_dir, "previews/", "تصویر پیشنمایش کپی شد: ",
                    "استفاده از مسیر اصلی تصویر پیشنمایش: ", options);
    if (config.contains("page") && config["page"].is_object())
        process_one(config["page"], "background_image", store.assets_dir, "assets/", "عکس پسزمینه کپی شد: ",
                    "استفاده از مسیر اصلی تصویر پسزمینه: ", options);
}

// The presence of existing_id alone chooses between replacing and adding. Pictures are copied
// before the record is written and are not removed if that write fails; a later save from the same
// record finds them by content and reuses them.
SaveOutcome save_template(const Value& collected, const TemplateManager& store,
                          const std::optional<std::string>& existing_id, const PictureCopyOptions& options) {
    SaveOutcome out;
    const bool edit = existing_id.has_value();
    if (auto problem = validate_for_save(collected, edit,
                                         [&store](const std::string& id) { return store.get_template(id).has_value(); })) {
        out.message = *problem;
        return out;
    }
    try {
        // Path rewriting happens on this copy, so after a failure the caller's record still points
        // at the original pictures.
        Value record = collected;
        process_template_images(record, store, options);
        const std::string id = text_at(record, "id");
        const std::string name = text_at(record, "name");
        const Value& config = record["config"];
        app_logger().info("در حال ذخیره قالب: " + id);
        app_logger().debug("نام قالب: " + name);
        app_logger().debug("تعداد decorations: " + std::to_string(config["decorations"].size()));
        app_logger().debug("تعداد fields: " + std::to_string(config.contains("fields") ? config["fields"].size() : 0));
        const Value* logo = config.contains("logo") ? &config["logo"] : nullptr;
        const bool logo_enabled = logo && logo->is_object() && logo->value("enabled", false) == true;
        app_logger().debug(std::string("لوگو enabled: ") + (logo_enabled ? "True" : "False"));
        app_logger().debug("تنظیمات عکس: " + (config.contains("image") ? config["image"].dump() : std::string("{}")));
        if (edit) {
            // replace_template reports through a record with "success" and "error", and its error
            // text is shown to the user when there is one. add_template gives only a yes or no,
            // hence the general sentence in the branch below.
            const Value result = store.replace_template(*existing_id, record);
            if (!result.value("success", false)) {
                const std::string error = result.contains("error") && result["error"].is_string()
                                              ? result["error"].get<std::string>()
                                              : std::string();
                app_logger().error("❌ خطا در ذخیره قالب (replace): " + error);
                out.message = error_box(error.empty() ? SAVE_FAILED_MESSAGE : error);
                return out;
            }
        } else if (!store.add_template(record)) {
            app_logger().error("❌ خطا در ذخیره قالب: " + id);
            out.message = error_box(SAVE_FAILED_MESSAGE);
            return out;
        }
        out.file = store.templates_dir / (id + ".json");
        app_logger().info("✅ قالب با موفقیت ذخیره شد: " + id);
        app_logger().info("   مسیر: " + out.file.string());
        out.success = true;
        out.message = Message{MessageLevel::Information, "موفقیت", "قالب «" + name + "» با موفقیت ذخیره شد."};
        // Moved last, since the record is not needed after this; `id` and `name` are copies of
        // their own.
        out.saved_record = std::move(record);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ذخیره قالب", e);
        // Clears whatever was already filled in, so an exception late in the block cannot leave
        // success or a file path set.
        out = SaveOutcome{};
        // The system's text went to the log; the user reads a sentence.
        out.message = error_box("خطا در ذخیره قالب:\nنوشتن قالب یا تصاویر آن روی دیسک ممکن نشد؛ جزئیات در گزارش برنامه ثبت شد.");
    }
    return out;
}

}  // namespace mirvalto::designer
