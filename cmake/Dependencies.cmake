find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# Debian's libzip CMake config wants zipcmp and friends; pkg-config is reliable.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# harfbuzz-subset makes the font subsets embedded in our PDFs.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
pkg_check_modules(LIBDEFLATE IMPORTED_TARGET libdeflate)
# ISA-L's deflate compresses the lossless page images, in strips that can run in parallel.
pkg_check_modules(ISAL IMPORTED_TARGET libisal)

# MuPDF ships only static archives and a stale .pc file on Debian 12.
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_library(MUJS_LIB mujs REQUIRED)
find_library(GUMBO_LIB gumbo REQUIRED)
find_library(OPENJP2_LIB openjp2 REQUIRED)
find_library(JBIG2DEC_LIB jbig2dec REQUIRED)
add_library(mupdf_static INTERFACE)
target_link_libraries(mupdf_static INTERFACE
  ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB} ${GUMBO_LIB} ${OPENJP2_LIB} ${JBIG2DEC_LIB}
  JPEG::JPEG PkgConfig::HARFBUZZ Freetype::Freetype ZLIB::ZLIB m
  # The archives' own needs once more, as plain flags that CMake does not fold
  # into the earlier entries: the linker must see them after the archives.
  -ljpeg -lharfbuzz -lfreetype -lz -lm)
