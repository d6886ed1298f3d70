#pragma once
// What the fuzz targets share: a private scratch folder for the process, the
// fuzz input written there as a file (the readers under test take paths),
// and a quiet logger.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>

namespace mirvalto::fuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirvalto_fuzz_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // The logger writes its files here, not into the user's folder.
        ::setenv("LOCALAPPDATA", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Image and font code wants an application object, as the program has one.
inline void ensure_application() {
    (void)scratch();  // first: the program's data folder goes there
    static int argc = 1;
    static char name[] = "mirvalto_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

inline std::filesystem::path write_input(const uint8_t* data, size_t size, const std::string& name) {
    const std::filesystem::path p = scratch() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p;
}

}  // namespace mirvalto::fuzz
