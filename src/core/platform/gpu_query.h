#pragma once
// Which graphics adapters the machine has, as far as the system tells us
// cheaply. Only the hardware probe asks, once per run.
#include <filesystem>
#include <map>
#include <string>

#include "core/records/value.h"

namespace mirvalto::gpu_query {

// The video adapters the system reports, in its order, each a map
// {"Name": text, "AdapterRAM": bytes, or null when unknown}. An empty list
// means nothing was found. Blocks for at most `timeout_ms`. Throws
// std::runtime_error when the query itself fails (output that cannot be read,
// a helper program that does not end in time).
//
// Windows: the video controllers of the system's management interface, through
// PowerShell. Linux: the display devices of the three GPU makers under
// /sys/class/drm (virtual and board-management display chips are left out),
// named by `lspci` when it is installed; nothing else is run.
Value list_video_adapters(int timeout_ms = 4000);

namespace detail {
// The output of the PowerShell query: JSON with one adapter object or a list;
// blank output gives an empty list. Throws std::runtime_error on bad JSON.
Value parse_adapter_json(const std::string& text);
// `lspci -mm -D` output: PCI slot ("0000:01:00.0") -> "vendor device" for
// every display controller.
std::map<std::string, std::string> parse_lspci_display_names(const std::string& text);
// The adapters found below a /sys/class/drm folder, named from `names` (by PCI
// slot) where it knows them, else by maker and device id.
Value adapters_from_drm(const std::filesystem::path& drm_root, const std::map<std::string, std::string>& names);
}  // namespace detail

}  // namespace mirvalto::gpu_query
