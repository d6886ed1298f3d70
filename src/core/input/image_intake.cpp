/*
 * Imports chosen files in the background and applies the outcome to the image list. ImageIntake
 * checks the files in parallel, then walks the results in their chosen order, extracts PDF pages
 * and posts items to a queue. The receiver takes them with take_all and feeds them to
 * ImportSession::apply, which adds entries and gathers errors, warnings and notices until Done
 * arrives. After that, finalize_import renumbers the list, builds the reports and decides between
 * the thumbnail phase and bulk mode. The separate bulk_import adds paths directly, without
 * decoding or a queue.
 */
#include "core/input/image_intake.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "core/input/display_text.h"
#include "core/input/image_check.h"
#include "core/input/pdf_processor.h"
#include "core/input/thumbnail_loader.h"
#include "core/logging/logger.h"
#include "core/platform/system_errors.h"

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    // The precision is passed as an argument through "*", so fixed(2.5, 2) gives "2.50". snprintf
    // cuts an overlong number at the buffer's end instead of writing past it.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

bool ends_with_pdf(const std::string& path) {
    // Without this test the subtraction below would wrap around for a shorter name, and substr
    // would throw.
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // The extension is compared without regard to case, so "A.PDF" matches. The parameter is
    // unsigned char because tolower is undefined for negative values, which bytes of a UTF-8 name
    // can be as plain char.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf";
}

// Lists the first `shown` entries and sums up the rest: 7 failures with a limit of 5 give five
// bullet lines and a last line that counts 2 more. Each line begins with its own line break, so
// callers put their heading directly in front.
std::string report_lines(const std::vector<IntakeFailure>& list, std::size_t shown) {
    std::string s;
    // The file name keeps its own order inside the Persian line.
    for (std::size_t i = 0; i < list.size() && i < shown; ++i)
        s += "\n• " + isolate_ltr(path_file_name(list[i].path)) + ": " + list[i].text;
    if (list.size() > shown) s += "\n... و " + std::to_string(list.size() - shown) + " مورد دیگر";
    return s;
}

}  // namespace

std::vector<std::string> image_file_dialog_filters() {
    return {
        "فایلهای تصویری و PDF (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.pdf)",
        "فایلهای تصویری (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp)",
        "PDF (*.pdf)",
        "JPEG (*.jpg *.jpeg)",
        "PNG (*.png)",
        // "*" rather than "*.*": on this platform a file name need not hold a dot.
        "همه فایلها (*)",
    };
}

bool reaches_bulk_threshold(std::size_t current, std::size_t adding) {
    // Counts the list as it would be after adding. Reaching the threshold exactly is enough.
    return current + adding >= static_cast<std::size_t>(BULK_COUNT_THRESHOLD);
}

std::string bulk_question_text(std::size_t total) {
    // The text itself tells the user what yes and no do: yes picks a folder, no goes on with the
    // chosen files. Whoever handles the answer has to keep to that meaning.
    return "تعداد محصولات (" + std::to_string(total) +
           ") زیاد است و ساخت پیشنمایشها باعث لگ میشود.\n\nپیشنهاد: از «انتخاب پوشه» استفاده کنید تا فقط تعداد "
           "شناسایی شود و پردازش سنگین به مرحله پیشنمایش/خروجی موکول شود.\n\nبله = انتخاب پوشه | خیر = ادامه با "
           "فایلهای انتخابشده (حالت حجیم بدون thumbnail)";
}

std::string pdf_page_display_name(const std::string& pdf_path, int page_number) {
    // Page 3 of "spring.pdf" is named from the stem "spring", the page word and the number 3.
    // ImportSession::apply gives this name to entries whose metadata marks them as PDF pages.
    return path_stem(pdf_path) + " - " + intake_text::PAGE_WORD + " " + std::to_string(page_number);
}

// ---- the check of one file

FileCheck check_intake_file(const std::string& path, std::size_t index, std::size_t total, bool make_thumbnail) {
    FileCheck r;
    r.path = path;
    try {
        // The error_code form reports a missing or unreadable file as a value, so the cause can be
        // turned into a text for the user rather than arriving as an exception.
        std::error_code ec;
        const auto bytes = fs::file_size(fs::path(path), ec);
        if (ec) {
            // A second code keeps `ec` intact: the reason shown in the last branch is the one
            // file_size gave, not the outcome of this status call.
            std::error_code ec2;
            const auto st = fs::status(fs::path(path), ec2);
            r.kind = FileCheckKind::Error;
            if (!fs::exists(st)) r.error = intake_text::FILE_NOT_FOUND;
            else if (!fs::is_regular_file(st)) r.error = intake_text::INVALID_FILE;  // a folder, a device
            else r.error = persian_error_reason(ec.value());
            return r;
        }
        // 1048576 is 1024 * 1024, so a file of 5242880 bytes counts as 5.00 MB.
        const double mb = double(bytes) / 1048576.0;
        app_logger().debug("بررسی فایل " + std::to_string(index) + "/" + std::to_string(total) + ": " +
                           path_file_name(path) + " (" + fixed(mb, 2) + " MB)");
        // A large file is still checked and imported. The warning travels with the result and
        // becomes an item of its own in ImageIntake::run.
        if (mb > LARGE_FILE_WARNING_MB) {
            r.warning = "فایل بزرگ (" + fixed(mb, 1) + " MB)";
            app_logger().warning(path_file_name(path) + ": " + *r.warning);
        }
        // A PDF is just recognised here. Its pages are extracted later in ImageIntake::run, one
        // document after another, so the parallel checks stay free of that work.
        if (PDFProcessor::is_pdf_file(path)) {
            r.kind = FileCheckKind::Pdf;
            return r;
        }
        // The file is decoded once for both purposes. When a thumbnail is wanted the decode is
        // large enough to make it from; otherwise 64 px suffices to show whether the picture data
        // can be read.
        ImageCheck c = check_image_file(path, make_thumbnail ? THUMBNAIL_DECODE_SIZE : 64);
        if (c.ok) {
            r.kind = FileCheckKind::File;
            if (make_thumbnail) {
                Thumbnail t = thumbnail_from_decoded(std::move(c.image), 0, THUMBNAIL_DECODE_SIZE);
                // A thumbnail that could not be made leaves the field empty and the file still
                // counts as good.
                if (t.ok()) r.thumbnail = std::move(t.image);
            }
            return r;
        }
        r.kind = FileCheckKind::Error;
        // Running out of memory says nothing about the file, so it gets its own text instead of
        // being called invalid.
        r.error = c.out_of_memory ? intake_text::OUT_OF_MEMORY : intake_text::INVALID_FILE;
    } catch (const std::bad_alloc&) {
        // Starts from a fresh result so that a half-filled one, perhaps with a warning or a
        // thumbnail, is not handed on beside the error.
        r = FileCheck{};
        r.path = path;
        r.error = intake_text::OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        r = FileCheck{};
        r.path = path;
        r.error = e.what();
    }
    return r;
}

// ---- queue and worker

void IntakeQueue::push(IntakeItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

std::vector<IntakeItem> IntakeQueue::take_all() {
    std::lock_guard lock(mutex_);
    // Takes the whole queue in one step under the lock, in the order it was pushed. The items are
    // moved, which spares copying thumbnails while posting threads wait.
    std::vector<IntakeItem> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
}

bool IntakeQueue::empty() const {
    std::lock_guard lock(mutex_);
    // The answer can be out of date as soon as the lock is released, since a worker may push right
    // after it.
    return items_.empty();
}

ImageIntake::ImageIntake(IntakeRequest request, std::function<void()> on_items)
    : request_(std::move(request)), on_items_(std::move(on_items)) {
    // Comes after the request and the callback have been stored, because run may start on another
    // thread before this constructor returns. The runner's own token is ignored; run watches stop_
    // instead.
    job_ = jobs_.submit([this](const CancelToken&) { run(); });
}

ImageIntake::~ImageIntake() {
    // Cancel first, then wait: the job uses this object's members, so they must outlive it, and
    // without the cancel the wait would last for the whole import.
    cancel();
    jobs_.wait_all();
}

void ImageIntake::wait() {
    job_.wait();
    // A job dropped before it ran never said it ended.
    finished_.store(true);
}

void ImageIntake::post(IntakeItem item) {
    // The item is queued before the callback, so a receiver that is woken by it finds the item
    // there. The callback runs on the posting thread, not on the receiver's, and an exception from
    // it is swallowed so that it cannot end the import.
    queue_.push(std::move(item));
    if (on_items_) {
        try {
            on_items_();
        } catch (...) {
        }
    }
}

void ImageIntake::run() {
    try {
        const auto& files = request_.files;
        const std::size_t n = files.size();
        // Built before the parallel part and just read afterwards, so the workers can share it
        // without a lock.
        const std::unordered_set<std::string> present(request_.present_paths.begin(), request_.present_paths.end());
        // One slot per file. Each worker writes the slot of its own index, so no lock is needed,
        // and the chosen order survives whatever order the checks finish in. An empty slot means
        // the file was not checked.
        std::vector<std::optional<FileCheck>> results(n);
        std::mutex progress_mutex;
        int done = 0;

        TaskRunner::shared().for_each_index(
            static_cast<int>(n), request_.max_workers,
            [&](int index) {
                // After a cancel the remaining indices return at once, without a check and without
                // a progress item.
                if (stop_.cancelled()) return;
                const auto i = static_cast<std::size_t>(index);
                // A path already in the list would only be skipped when its entry arrives.
                if (!present.count(files[i])) {
                    // check_intake_file handles its own exceptions, but its handlers build strings
                    // and can throw again. Catching here turns that into a failure of one file
                    // instead of the whole run.
                    try {
                        results[i] = check_intake_file(files[i], i + 1, n, request_.make_thumbnails);
                    } catch (const std::exception& e) {
                        FileCheck failed;
                        failed.path = files[i];
                        failed.error = e.what();
                        results[i] = std::move(failed);
                    }
                }
                // Held across both the count and the post, so progress items enter the queue in
                // rising order; otherwise 5 of 9 could arrive after 6 of 9. Files already in the
                // list are counted too, which lets the count reach the total. The callback runs
                // under this lock as well.
                std::lock_guard lock(progress_mutex);
                IntakeItem p;
                p.kind = IntakeItemKind::Progress;
                p.current = ++done;
                p.total = static_cast<int>(n);
                post(std::move(p));
            });

        std::vector<IntakeFailure> failures;
        // Keeps two texts per failure: `recorded` goes into the closing summary, `shown` is posted
        // at once. For a PDF the shown text has a prefix that the recorded one lacks.
        auto fail = [&](const std::string& path, const std::string& recorded, const std::string& shown) {
            failures.push_back({path, recorded});
            IntakeItem e;
            e.kind = IntakeItemKind::Error;
            e.path = path;
            e.text = shown;
            post(std::move(e));
        };
        auto warn = [&](const FileCheck& r) {
            if (!r.warning) return;
            IntakeItem w;
            w.kind = IntakeItemKind::Warning;
            w.path = r.path;
            w.text = *r.warning;
            post(std::move(w));
        };
        // The request may bring its own processor; with none given the shared one is used.
        PDFProcessor& pdf = request_.pdf_processor ? *request_.pdf_processor : get_pdf_processor();

        // From here on the work is sequential, so items for files and pages are posted in the
        // order in which the user's files were given.
        for (std::size_t i = 0; i < n && !stop_.cancelled(); ++i) {
            // Empty for a path that was already in the list, which is passed over without an
            // error.
            if (!results[i]) continue;
            FileCheck& r = *results[i];
            switch (r.kind) {
                case FileCheckKind::Pdf: {
                    warn(r);
                    PDFProcessor::ExtractOptions options;
                    // Hands the stop flag to the extraction, so that a cancel can take effect
                    // inside a long document and not just between files.
                    options.stop = stop_.flag();
                    options.make_thumbnails = request_.make_thumbnails;
                    options.max_pixels = request_.max_page_pixels;
                    options.progress = [&](int page, int count) {
                        IntakeItem p;
                        p.kind = IntakeItemKind::PdfProgress;
                        p.path = r.path;
                        p.current = page;
                        p.total = count;
                        post(std::move(p));
                    };
                    std::vector<PdfPageImage> pages;
                    // A document that fails is reported and the loop goes on with the next file.
                    // The `break` in each handler leaves the switch, not the loop.
                    try {
                        pages = pdf.extract_pages(r.path, options);
                    } catch (const std::bad_alloc&) {
                        fail(r.path, intake_text::OUT_OF_MEMORY, std::string(intake_text::PDF_FAILED) + intake_text::OUT_OF_MEMORY);
                        break;
                    } catch (const std::exception& e) {
                        fail(r.path, e.what(), std::string(intake_text::PDF_FAILED) + e.what());
                        break;
                    }
                    // Tested before the empty check, because a cancelled extraction may return no
                    // pages and must not be reported as a document without any.
                    if (stop_.cancelled()) break;
                    if (pages.empty()) {
                        fail(r.path, intake_text::NO_PAGES, intake_text::NO_PAGES);
                        break;
                    }
                    // Starts at the default so that min can only lower it: with reduced pages at
                    // 200 and 150 DPI the notice says 2 pages and 150. A reduced page without a
                    // "dpi" entry counts as the default.
                    int reduced = 0, lowest_dpi = PDFProcessor::DEFAULT_DPI;
                    for (const auto& page : pages) {
                        if (!page.reduced) continue;
                        ++reduced;
                        lowest_dpi = std::min(lowest_dpi, page.metadata.value("dpi", PDFProcessor::DEFAULT_DPI));
                    }
                    if (reduced > 0) {
                        IntakeItem n;
                        n.kind = IntakeItemKind::Notice;
                        n.path = r.path;
                        n.text = reduced_pages_notice(reduced, lowest_dpi);
                        post(std::move(n));
                    }
                    // Each page goes out as an ordinary File item. Its metadata is what lets
                    // ImportSession::apply recognise it as a PDF page and name it.
                    for (auto& page : pages) {
                        IntakeItem f;
                        f.kind = IntakeItemKind::File;
                        f.path = std::move(page.path);
                        f.metadata = std::move(page.metadata);
                        f.thumbnail = std::move(page.thumbnail);
                        post(std::move(f));
                    }
                    break;
                }
                case FileCheckKind::File: {
                    warn(r);
                    IntakeItem f;
                    f.kind = IntakeItemKind::File;
                    f.path = r.path;
                    f.thumbnail = std::move(r.thumbnail);
                    post(std::move(f));
                    break;
                }
                case FileCheckKind::Error:
                    fail(r.path, r.error, r.error);
                    break;
            }
        }
        // A cancelled import posts neither the summary nor Done; its end shows in finished_ alone.
        if (!stop_.cancelled()) {
            if (!failures.empty()) {
                app_logger().warning(std::to_string(failures.size()) + " فایل با خطا مواجه شد");
                IntakeItem s;
                s.kind = IntakeItemKind::FailedSummary;
                s.failures = std::move(failures);
                post(std::move(s));
            }
            IntakeItem d;
            d.kind = IntakeItemKind::Done;
            post(std::move(d));
        }
    } catch (const std::exception& e) {
        // An unexpected failure still posts Done, so that the receiver's session comes to an end
        // instead of waiting for more items. Posting may fail in turn, hence the inner try.
        app_logger().log_exception("خطا در import عکسها", e);
        try {
            IntakeItem d;
            d.kind = IntakeItemKind::Done;
            post(std::move(d));
        } catch (...) {
        }
    } catch (...) {
        app_logger().log_exception("خطا در import عکسها", std::current_exception());
    }
    // Set after the last item is queued, so a receiver that sees it true and then empties the
    // queue misses nothing. The extra callback matters after a cancel, when no Done item would
    // wake the receiver.
    finished_.store(true);
    if (on_items_) {
        try {
            on_items_();
        } catch (...) {
        }
    }
}

// ---- the UI thread's side

DatasetStats calculate_dataset_stats(const ImageList& images) {
    DatasetStats s;
    s.count = images.size();
    std::uintmax_t bytes = 0;
    for (const auto& img : images) {
        std::error_code ec;
        // An empty path counts as 0 bytes. A file whose size cannot be read adds nothing to the
        // sum but stays in the count, so `total_mb` can be lower than the real total.
        const auto n = img.path.empty() ? 0 : fs::file_size(fs::path(img.path), ec);
        if (!ec) bytes += n;
    }
    s.total_mb = double(bytes) / 1048576.0;
    return s;
}

// The first text for a path wins. Error items arrive before the summary, so the text shown at the
// time is kept and the summary adds a line just for paths not yet recorded.
void ImportSession::record_error(const std::string& path, const std::string& text) {
    // One line per failed file, however many times it was chosen.
    if (!error_paths_.insert(path).second) return;
    errors_.push_back({path, text});
}

ImportSession::Applied ImportSession::apply(const std::vector<IntakeItem>& items, ImageList& images) {
    Applied a;
    // Once Done has been seen the session is closed: later calls change nothing and return an
    // empty result.
    if (done_) return a;
    // Rebuilt from the list on each call, so entries removed or added between two calls are taken
    // into account.
    std::unordered_set<std::string> paths;
    paths.reserve(images.size() * 2 + items.size());
    for (const auto& img : images) paths.insert(img.path);

    for (const auto& item : items) {
        switch (item.kind) {
            case IntakeItemKind::Progress:
                // Later progress items overwrite earlier ones, so the caller gets the newest state
                // of the batch and draws it once.
                a.progress = std::make_pair(item.current, item.total);
                break;
            case IntakeItemKind::PdfProgress:
                app_logger().debug("PDF " + path_file_name(item.path) + ": صفحه " + std::to_string(item.current) + "/" +
                                   std::to_string(item.total));
                break;
            case IntakeItemKind::File: {
                // The same path chosen twice, or added since the import began, is skipped without
                // an error and does not raise the count.
                if (paths.count(item.path)) break;
                try {
                    // The current size is the index the entry is about to get, so `order` matches
                    // its place from the start.
                    ImageModel entry(item.path, std::nullopt, static_cast<int>(images.size()));
                    if (item.metadata && item.metadata->is_object()) {
                        // Copied key by key, so that anything the entry's metadata already holds
                        // under other keys is kept.
                        for (const auto& [k, v] : item.metadata->items()) entry.meta()[k] = v;
                        const Value& m = entry.meta();
                        // The types are tested before each read because get would throw on a value
                        // of another kind. A missing PDF name or page number falls back to an
                        // empty text or 0.
                        if (m.contains("is_pdf_page") && m["is_pdf_page"].is_boolean() && m["is_pdf_page"].get<bool>()) {
                            const std::string pdf =
                                m.contains("original_pdf") && m["original_pdf"].is_string() ? m["original_pdf"].get<std::string>() : "";
                            const int page = m.contains("page_number") && m["page_number"].is_number_integer()
                                                 ? m["page_number"].get<int>()
                                                 : 0;
                            entry.display_name = pdf_page_display_name(pdf, page);
                        }
                    }
                    images.push_back(std::move(entry));
                    // Added after push_back has succeeded, so a path whose entry could not be
                    // built is not taken for present.
                    paths.insert(item.path);
                    ++added_;
                    ++a.added;
                } catch (const std::exception& e) {
                    // An entry that cannot be built becomes one recorded error, and the items
                    // after it are still applied.
                    record_error(item.path, e.what());
                }
                break;
            }
            case IntakeItemKind::Error:
                record_error(item.path, item.text);
                app_logger().error("خطا در ایمپورت " + path_file_name(item.path) + ": " + item.text);
                break;
            case IntakeItemKind::Warning:
                warnings_.push_back({item.path, item.text});
                app_logger().info(path_file_name(item.path) + ": " + item.text);
                break;
            case IntakeItemKind::Notice:
                notices_.push_back({item.path, item.text});
                app_logger().info(path_file_name(item.path) + ": " + item.text);
                break;
            case IntakeItemKind::FailedSummary:
                for (const auto& f : item.failures) record_error(f.path, f.text);
                break;
            case IntakeItemKind::Done:
                done_ = true;
                a.done = true;
                // Returns at once, so items behind Done in the same batch are not applied.
                return a;
        }
    }
    return a;
}

std::string format_error_report(const std::vector<IntakeFailure>& errors) {
    // The heading gives the full number while the list below stops at five, so the user still sees
    // how many files failed.
    return std::to_string(errors.size()) + " فایل با خطا مواجه شد:\n" + report_lines(errors, 5);
}

std::string format_warning_log(const std::vector<IntakeFailure>& warnings) {
    return std::to_string(warnings.size()) + " فایل بزرگ شناسایی شد:\n" + report_lines(warnings, 3);
}

std::string format_notice_report(const std::vector<IntakeFailure>& notices) {
    return "توجه:" + report_lines(notices, 5);
}

std::string reduced_pages_notice(int reduced_pages, int lowest_dpi) {
    // The figures 300 and 500 are fixed words of the sentence, while the page count and the lowest
    // DPI are filled in. A change to those limits has to be repeated in this text.
    return std::to_string(reduced_pages) + " صفحه با وضوح کمتر (" + std::to_string(lowest_dpi) +
           " DPI) ساخته شد، چون در 300 DPI از اندازه مجاز عکس (500 مگاپیکسل) بزرگتر میشد";
}

// Meant for the end of a session, when its counts no longer change. Reports are built whether or
// not anything was added; statistics, numbering and the choice of mode need at least one new
// entry.
ImportOutcome finalize_import(const ImportSession& session, ImageList& images) {
    ImportOutcome o;
    o.added = session.added();
    o.error_count = session.errors().size();
    // With nothing added no thumbnail phase follows that would go on using the progress display,
    // so it is to be closed here.
    if (o.added == 0) o.close_progress = true;
    if (!session.errors().empty()) o.error_report = format_error_report(session.errors());
    if (!session.notices().empty()) o.notice_report = format_notice_report(session.notices());
    // Large-file warnings are written out only when there were no errors; otherwise the error
    // report stands alone.
    if (!session.warnings().empty() && session.errors().empty()) {
        o.warning_log = format_warning_log(session.warnings());
        app_logger().info(*o.warning_log);
    }
    if (o.added > 0) {
        // Renumbers the whole list, not just the new entries, so that `order` equals the index
        // even if the list was changed during the import.
        for (std::size_t i = 0; i < images.size(); ++i) images[i].order = static_cast<int>(i);
        o.stats = calculate_dataset_stats(images);
        const bool by_size = o.stats.total_mb >= LARGE_DATASET_TOTAL_MB_THRESHOLD;
        const bool by_count = o.stats.count >= static_cast<std::size_t>(LARGE_DATASET_COUNT_THRESHOLD);
        // Either limit turns on the large mode, but just the count leads to bulk mode below. A few
        // very large files give large_dataset_mode together with the thumbnail phase.
        o.large_dataset_mode = by_size || by_count;
        app_logger().info("آمار تصاویر: " + std::to_string(o.stats.count) + " عکس، " + fixed(o.stats.total_mb, 2) +
                          " MB (حجیم از نظر تعداد=" + (by_count ? "بله" : "خیر") +
                          "، از نظر حجم=" + (by_size ? "بله" : "خیر") + ")");
        if (by_count) {
            o.enter_bulk = true;
            o.bulk_message = std::to_string(o.stats.count) +
                             " محصول شناسایی شد.\nحالت کاتالوگ حجیم فعال شد — بدون ساخت thumbnail برای جلوگیری از لگ.";
        } else {
            o.thumbnails_phase = true;
            // Covers the whole list, not just the added entries, and is kept at 1 or more so that
            // it can serve as the total of a progress display.
            o.thumbnail_total = std::max<int>(1, static_cast<int>(images.size()));
            std::string line = std::to_string(o.added) + " عکس با موفقیت اضافه شد";
            if (o.error_count) line += " (" + std::to_string(o.error_count) + " فایل با خطا)";
            app_logger().info(line);
        }
    } else if (o.error_count) {
        app_logger().warning("هیچ عکسی اضافه نشد - همه فایلها با خطا مواجه شدند");
    }
    return o;
}

// ---- bulk import

BulkImportResult bulk_import(const std::vector<std::string>& files, ImageList& images,
                             const std::optional<std::string>& folder) {
    BulkImportResult r;
    // Returns with `started` false and no warning, which tells an empty choice apart from one that
    // held nothing but PDFs.
    if (files.empty()) return r;
    std::vector<std::string> kept;
    for (const auto& f : files)
        if (!ends_with_pdf(f)) kept.push_back(f);
    r.pdf_dropped = static_cast<int>(files.size() - kept.size());
    if (kept.empty()) {
        r.warning = intake_text::BULK_PDF_ONLY;
        return r;
    }
    r.started = true;
    // Fixed before the loop, as the list grows in it. With 10 entries present and three files of
    // which the second is missing, the new ones get orders 10 and 11; counting `added` leaves no
    // gap.
    const std::size_t base = images.size();
    for (const auto& path : kept) {
        std::error_code ec;
        // Looks at the file's kind and does not decode it, so a damaged picture is accepted at
        // this point. `ec` stays clear for a folder, which is why the log has a text of its own
        // for that case.
        if (fs::is_regular_file(fs::path(path), ec)) {
            images.emplace_back(path, std::nullopt, static_cast<int>(base + static_cast<std::size_t>(r.added)));
            ++r.added;
        } else {
            app_logger().debug("رد فایل در bulk import: " + path + " — " +
                               (ec ? ec.message() : std::string("not a regular file")));
        }
    }
    r.message = std::to_string(r.added) +
                " محصول شناسایی شد.\nبرای جلوگیری از لگ، پیشنمایشها ساخته نشدند.\nادامه دهید؛ پردازش تصاویر در مرحله "
                "پیشنمایش و خروجی انجام میشود.";
    if (r.pdf_dropped > 0)
        r.message += "\n\n(" + std::to_string(r.pdf_dropped) + " فایل PDF در حالت حجیم نادیده گرفته شد.)";
    app_logger().info("bulk import کامل: " + std::to_string(r.added) + " محصول، پوشه=" + folder.value_or("None") +
                      ", آستانه=" + std::to_string(BULK_COUNT_THRESHOLD));
    return r;
}

// ---- texts

ProgressDisplay progress_display(int current, int total) {
    // Raising the total to 1 avoids a division by zero: 0 of 0 is shown as "0% (0/1)".
    const int t = std::max(total, 1);
    ProgressDisplay d;
    d.ratio = std::min(double(current) / double(t), 1.0);
    if (d.ratio < 0) d.ratio = 0;
    // The cast cuts off rather than rounds, so 3 of 8 gives 37% and 100% is not shown before the
    // count is full. The ratio is held to 0..1, but the numbers in brackets are printed as given.
    d.text = std::to_string(static_cast<int>(d.ratio * 100.0)) + "% (" + std::to_string(current) + "/" +
             std::to_string(t) + ")";
    return d;
}

std::string info_line_text(bool bulk_mode, const DatasetStats& stats) {
    // Bulk mode leaves out the total size and says instead that there are no thumbnails.
    if (bulk_mode) return "حالت حجیم | " + std::to_string(stats.count) + " محصول شناسایی شد | بدون thumbnail";
    return "تعداد عکسها: " + std::to_string(stats.count) + " | حجم کل: " + fixed(stats.total_mb, 2) + " MB";
}

BulkCardTexts bulk_card_texts(std::size_t count, const std::optional<std::string>& folder, int cpu_count,
                              double available_ram_gb, const std::optional<std::string>& dedicated_gpu_name) {
    BulkCardTexts t;
    t.title = intake_text::BULK_CARD_TITLE;
    t.count = std::to_string(count) + " محصول شناسایی شد";
    // Without a folder the source line says that the files came from several paths or a file
    // selection.
    t.detail = "منبع: " + (folder ? *folder : std::string("چند مسیر / انتخاب فایل")) +
               "\n\nThumbnailها ساخته نشدند تا برنامه لگ نزند.\nمتغیرها و اکسل در مراحل بعد مثل قبل کار میکنند.\n"
               "عکسها هنگام پیشنمایش و خروجی، با استفاده از CPU (" +
               std::to_string(cpu_count) + " هسته) و RAM (~" + fixed(available_ram_gb, 1) +
               "GB آزاد) بارگذاری میشوند.";
    // The GPU line is left out when no name is given, so the card does not mention a dedicated GPU
    // that was not found.
    if (dedicated_gpu_name) t.detail += "\nGPU: " + *dedicated_gpu_name;
    return t;
}

std::string bulk_profile_log_line(bool bulk, int max_workers, double cache_max_size_mb, const std::string& gpu_name) {
    // The cache size is rounded to whole megabytes: 512.4 is logged as 512MB.
    return std::string("پروفایل عملکرد: bulk=") + (bulk ? "True" : "False") + ", workers=" + std::to_string(max_workers) +
           ", cache=" + fixed(cache_max_size_mb, 0) + "MB, gpu=" + gpu_name;
}

}  // namespace mirvalto
