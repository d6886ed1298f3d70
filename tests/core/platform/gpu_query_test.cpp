/*
 * Checks how adapter lists are built from three sources: PowerShell JSON, quoted lspci lines and a
 * sysfs-like folder tree. The first two tests feed literal text to the parsers. The third builds
 * its own tree in a temporary folder, so the result does not depend on the machine's hardware.
 * There the PCI slot ties the sources together: it keys the lspci names and is also the name of
 * each device folder. The list that comes out is then passed to choose_gpu, which picks one
 * adapter from it.
 */
#include <gtest/gtest.h>

#include "core/performance/system_resources.h"
#include "core/platform/gpu_query.h"
#include "support/test_support.h"

using namespace mirvalto;
namespace fs = std::filesystem;

TEST(GpuQuery, PowerShellOutput) {
    // Output of whitespace alone means no adapters, not an error.
    EXPECT_EQ(gpu_query::detail::parse_adapter_json("  \r\n"), Value::array());
    // ConvertTo-Json writes a single item as a bare object, so the parser has to wrap it in an
    // array for callers to index.
    const Value one = gpu_query::detail::parse_adapter_json(R"({"Name":"NVIDIA GeForce GTX 1650","AdapterRAM":4293918720})");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["Name"], "NVIDIA GeForce GTX 1650");
    EXPECT_EQ(gpu_query::detail::parse_adapter_json(R"([{"Name":"a"},{"Name":"b"}])").size(), 2u);
    EXPECT_THROW(gpu_query::detail::parse_adapter_json("Get-CimInstance : not recognised"), std::runtime_error);
    // Valid JSON is not enough: a bare number is neither an object nor an array and throws like
    // plain text does.
    EXPECT_THROW(gpu_query::detail::parse_adapter_json("42"), std::runtime_error);
}

TEST(GpuQuery, LspciNamesOfDisplayControllers) {
    const std::string out =
        "0000:00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"UHD Graphics 620\" -r07 \"Lenovo\" "
        "\"Device 2258\"\n"
        "0000:00:14.0 \"USB controller\" \"Intel Corporation\" \"Sunrise Point-LP USB 3.0\" -r21 \"Lenovo\" \"x\"\n"
        "0000:01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"GP108M [GeForce MX150]\" -ra1 \"Lenovo\" \"y\"\n"
        "broken line\n";
    // The USB controller is filtered out by its class, and the malformed line is skipped without
    // losing the lines before it.
    const auto names = gpu_query::detail::parse_lspci_display_names(out);
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {"0000:00:02.0", "Intel Corporation UHD Graphics 620"},
                         {"0000:01:00.0", "NVIDIA Corporation GP108M [GeForce MX150]"}}));
}

TEST(GpuQuery, DrmDevicesOfTheGpuMakersOnly) {
    test::TempDir sys;
    const fs::path devices = sys / "devices";
    const fs::path drm = sys / "class_drm";
    fs::create_directories(drm);
    auto device = [&](const std::string& slot, const std::string& vendor, const std::string& id,
                      const std::string& cls, const std::string& vram) {
        const fs::path d = devices / slot;
        test::write_file(d / "vendor", vendor + "\n");
        test::write_file(d / "device", id + "\n");
        test::write_file(d / "class", cls + "\n");
        // Without this file the adapter is still listed, with a null AdapterRAM.
        if (!vram.empty()) test::write_file(d / "mem_info_vram_total", vram + "\n");
        return d;
    };
    // sysfs links card<N>/device to the PCI device's folder.
    auto card = [&](const std::string& name, const fs::path& pci) {
        fs::create_directories(drm / name);
        fs::create_directory_symlink(pci, drm / name / "device");
    };
    // The expected order is card0 before card1, although card1 is created first here and has the
    // lower PCI slot.
    card("card1", device("0000:00:02.0", "0x8086", "0x5917", "0x030000", ""));
    card("card0", device("0000:03:00.0", "0x1002", "0x73bf", "0x030000", "17163091968"));
    card("card2", device("0000:00:05.0", "0x1af4", "0x1050", "0x030000", ""));  // a virtual display
    card("card3", device("0000:00:1f.3", "0x8086", "0x9d71", "0x040300", ""));  // not a display controller
    // Connector and render-node entries sit beside the cards in sysfs; they have no device link
    // here and must add no adapter.
    fs::create_directories(drm / "card0-HDMI-A-1");
    fs::create_directories(drm / "renderD128");

    // With no names to look up, the name is made from the maker and the two IDs without their 0x
    // prefix.
    const Value plain = gpu_query::detail::adapters_from_drm(drm, {});
    EXPECT_EQ(plain, Value::parse(R"([
        {"Name": "AMD [1002:73bf]", "AdapterRAM": 17163091968},
        {"Name": "Intel [8086:5917]", "AdapterRAM": null}])"));
    const Value named = gpu_query::detail::adapters_from_drm(
        drm, {{"0000:00:02.0", "Intel Corporation UHD Graphics 620"}});
    EXPECT_EQ(named[1]["Name"], "Intel Corporation UHD Graphics 620");

    // What the probe makes of it: the AMD card with its 16 GiB.
    const GpuFindings gpu = choose_gpu(named);
    EXPECT_EQ(gpu.name, "AMD [1002:73bf]");
    // 17163091968 bytes is 16 MiB short of 16 GiB, so the expected value is 15.984375, not a
    // rounded 16.
    EXPECT_NEAR(gpu.vram_gb, 17163091968.0 / 1073741824.0, 1e-9);
    EXPECT_TRUE(gpu.dedicated);

    EXPECT_EQ(gpu_query::detail::adapters_from_drm(sys / "missing", {}), Value::array());
}
