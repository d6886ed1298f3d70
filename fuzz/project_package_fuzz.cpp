// Project packages as hostile input. The first byte picks what the rest is:
//   even: a whole package file, opened as the program opens one (central
//         directory checks, signature, extraction, link resolution);
//   odd:  the text of project.json, packed with a valid signature and a few
//         embedded files, so the checks after the signature (format, version,
//         payload records, cleaned paths, link resolution, rebuilding the
//         records, staging the new project state and planning its re-save)
//         see input a forger with the built-in key could send.
// Every work folder made is removed again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include <zip.h>

#include "core/project/project_package.h"
#include "core/project/project_payload.h"
#include "core/project/project_session.h"
#include "core/project/project_signature.h"

namespace fs = std::filesystem;
using namespace mirvalto::project;
using mirvalto::Value;

namespace {

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("mirvalto_fuzz_project_" + std::to_string(::getpid()));
        fs::create_directories(d / "open");
        fs::create_directories(d / "pages");
        std::ofstream(d / "blank.png") << "blank";
        return d;
    }();
    return dir;
}

bool write_signed_package(const fs::path& path, const std::string& json_text) {
    Value payload;
    std::string signature;
    try {
        payload = Value::parse(json_text);
        signature = sign_payload(payload);
    } catch (const std::exception&) {
        return false;
    }
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    static const std::string marker = "Mirvalto Project\nversion=1\n";
    static const std::string page = "page", logo = "logo";
    const std::pair<const char*, const std::string*> entries[] = {
        {PROJECT_MAGIC_NAME, &marker},
        {PROJECT_JSON_NAME, &json_text},
        {PROJECT_SIG_NAME, &signature},
        {"assets/logo/logo.png", &logo},
        {"assets/media_cache/pdf_page_0000.png", &page},
    };
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(za, bytes->data(), bytes->size(), 0);
        if (!src || zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) < 0) {
            if (src) zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    if (zip_close(za) < 0) {
        zip_discard(za);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path package = scratch() / "input.mirvalto";
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        std::ofstream(package, std::ios::binary | std::ios::trunc).write(rest.data(), std::streamsize(rest.size()));
    } else if (!write_signed_package(package, rest)) {
        return 0;
    }

    LoadOptions options;
    options.open_root = scratch() / "open";
    options.blank_placeholder = (scratch() / "blank.png").string();
    const ProjectLoadResult result = MirvaltoProject::load(package, options);
    if (result.ok && result.payload && result.work_dir) {
        ReadOptions read;
        read.pdf_page_folder = scratch() / "pages";
        read.blank_placeholder = options.blank_placeholder;
        try {
            // The staged open builds the whole new state; saving it again
            // must plan nothing the package named outside itself.
            const StagedProject staged =
                stage_opened_project(*result.payload, *result.work_dir, {{0, "/nonexistent.png"}}, read);
            const EmbedPlan plan =
                plan_embeds(collect_snapshot(staged.state, 0), std::nullopt, staged.state.foreign_paths);
            for (const auto& entry : plan.entries)
                if (staged.state.foreign_paths.count(entry.second.string())) __builtin_trap();
        } catch (const ProjectFileError&) {
            // A refused relative path: the caller reports it.
        }
    }
    if (result.work_dir) {
        std::error_code ec;
        fs::remove_all(*result.work_dir, ec);
    }
    return 0;
}
