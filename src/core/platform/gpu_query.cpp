/*
 * Lists the machine's graphics adapters as maps with "Name" and "AdapterRAM". Windows is asked
 * through PowerShell, whose JSON is parsed, and a failure there throws. Elsewhere the cards come
 * from sysfs, and lspci, if present, only supplies better names, matched by PCI slot. There a
 * missing folder or tool means an empty list or plainer names instead of an error. The parsers
 * take text or a root folder as arguments, so they can run without the real hardware.
 */
#include "core/platform/gpu_query.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace mirvalto::gpu_query {

namespace fs = std::filesystem;

namespace {

// Runs a program with a fixed argument list (never through a shell) and
// returns its standard output; throws when it cannot start, fails or does not
// end in time (it is killed then).
std::string run_program(const QString& program, const QStringList& args, int timeout_ms) {
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(args);
    // Keeps error text out of the output, which the callers parse.
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    // setProcessEnvironment replaces the whole environment, so it starts from a copy of the
    // current one. LC_ALL=C keeps the output untranslated for the text matching done later.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    proc.setProcessEnvironment(env);
#ifdef Q_OS_WIN
    proc.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
#endif
    proc.start();
    // The limit applies to starting and to finishing separately, so a call can take about twice
    // timeout_ms, plus the second allowed after a kill.
    if (!proc.waitForStarted(timeout_ms)) throw std::runtime_error(program.toStdString() + " did not start");
    if (!proc.waitForFinished(timeout_ms)) {
        proc.kill();
        // Gives the killed process time to end before the QProcess object is destroyed.
        proc.waitForFinished(1000);
        throw std::runtime_error(program.toStdString() + " timed out");
    }
    // Both tests are needed because the exit code means nothing after a crash.
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed with exit code " +
                                 std::to_string(proc.exitCode()));
    return proc.readAllStandardOutput().toStdString();
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string read_small_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return {};
    // Reads at most 256 bytes and cuts to what arrived, without asking for the file size, which
    // sysfs does not report as the content's length. A missing file gives an empty string, which
    // parse_hex_id turns into -1.
    std::string s(256, '\0');
    f.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<std::size_t>(f.gcount()));
    return trim(s);
}

// "0x10de" -> 0x10de; anything else -> -1.
long parse_hex_id(const std::string& text) {
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return -1;
    try {
        std::size_t used = 0;
        const long v = std::stol(text.substr(2), &used, 16);
        // Rejects trailing characters: for "0x10dezz" stol uses 4 of the 6 characters, so the
        // result is -1. Overflow or no digits at all throws and ends the same way.
        return used == text.size() - 2 ? v : -1;
    } catch (...) {
        return -1;
    }
}

// The null result also serves as a filter: adapters_from_drm skips cards whose vendor is not
// listed here.
const char* maker_name(long vendor) {
    switch (vendor) {
        case 0x10de: return "NVIDIA";
        case 0x1002: return "AMD";
        case 0x8086: return "Intel";
        default: return nullptr;
    }
}

bool is_card_node(const std::string& name) {
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0) return false;
    // Accepts "card0" but not connector entries such as "card0-HDMI-A-1", which sit in the same
    // folder.
    return std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

#ifndef Q_OS_WIN
std::map<std::string, std::string> lspci_names(int timeout_ms) {
    const QString lspci = QStandardPaths::findExecutable("lspci", {"/usr/bin", "/usr/sbin", "/bin", "/sbin"});
    if (lspci.isEmpty()) return {};
    try {
        // -mm quotes the fields for the parser, and -D prints the PCI domain so that slots match
        // the sysfs folder names, as in 0000:01:00.0.
        return detail::parse_lspci_display_names(run_program(lspci, {"-mm", "-D"}, timeout_ms));
    } catch (...) {
        // Names are a nicety: the adapters themselves come from sysfs.
        return {};
    }
}
#endif

}  // namespace

namespace detail {

Value parse_adapter_json(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return Value::array();
    Value v;
    try {
        v = parse_outside_json(t);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("unreadable adapter list: ") + e.what());
    }
    // ConvertTo-Json writes a single adapter as a bare object, so it is wrapped to give callers a
    // list either way.
    if (v.is_object()) return Value::array({v});
    if (v.is_array()) return v;
    throw std::runtime_error("unreadable adapter list: " + t.substr(0, 80));
}

std::map<std::string, std::string> parse_lspci_display_names(const std::string& text) {
    std::map<std::string, std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> quoted;
        std::string slot;
        std::size_t i = 0;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) slot += line[i++];
        while (i < line.size()) {
            if (line[i] == '"') {
                const std::size_t end = line.find('"', i + 1);
                // An unclosed quote ends the line's scan; fields already collected still count if
                // there are three.
                if (end == std::string::npos) break;
                quoted.push_back(line.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                // Steps over spaces and unquoted options between the fields.
                ++i;
            }
        }
        if (slot.empty() || quoted.size() < 3) continue;
        const std::string& cls = quoted[0];
        if (cls.find("VGA") == std::string::npos && cls.find("3D") == std::string::npos &&
            cls.find("Display") == std::string::npos)
            continue;
        std::string name = trim(quoted[1] + " " + quoted[2]);
        if (!name.empty()) names[slot] = name;
    }
    return names;
}

Value adapters_from_drm(const fs::path& drm_root, const std::map<std::string, std::string>& names) {
    Value adapters = Value::array();
    std::error_code ec;
    if (!fs::is_directory(drm_root, ec)) return adapters;
    std::vector<std::pair<int, fs::path>> cards;
    // An error while listing ends the loop and keeps the cards found so far.
    for (fs::directory_iterator it(drm_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_card_node(name)) cards.emplace_back(std::atoi(name.c_str() + 4), it->path());
    }
    // Directory order is unspecified. Sorting by number gives a stable result and puts card2
    // before card10.
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> seen_slots;
    for (const auto& [number, card] : cards) {
        const fs::path device = card / "device";
        const long vendor = parse_hex_id(read_small_file(device / "vendor"));
        const long device_id = parse_hex_id(read_small_file(device / "device"));
        // The base class is in the top byte: 0x030200 >> 16 is 0x03. An unreadable class is -1 and
        // passes the test below, leaving the decision to the vendor.
        const long pci_class = parse_hex_id(read_small_file(device / "class"));
        const char* maker = maker_name(vendor);
        // Only display controllers (PCI class 0x03) of the real GPU makers.
        if (!maker || (pci_class >= 0 && (pci_class >> 16) != 0x03)) continue;
        std::error_code cec;
        // The device entry is a link; its resolved folder is named after the PCI slot, the key
        // used in names. If it cannot be resolved the slot is empty, and the card is kept without
        // a duplicate check.
        const std::string slot = fs::canonical(device, cec).filename().string();
        if (!slot.empty() && std::find(seen_slots.begin(), seen_slots.end(), slot) != seen_slots.end()) continue;
        seen_slots.push_back(slot);

        Value adapter = Value::object();
        const auto named = names.find(slot);
        if (named != names.end()) {
            adapter["Name"] = named->second;
        } else {
            char ids[32];
            // An unreadable device id is printed as 0000.
            std::snprintf(ids, sizeof ids, " [%04lx:%04lx]", vendor, device_id < 0 ? 0L : device_id);
            adapter["Name"] = std::string(maker) + ids;
        }
        const std::string vram = read_small_file(device / "mem_info_vram_total");
        // Null stands for an unknown size, and stays when the driver offers no such file or the
        // number overflows.
        adapter["AdapterRAM"] = nullptr;
        // stoull alone would accept a sign or stop at trailing text, so only pure digits get
        // through.
        if (!vram.empty() && std::all_of(vram.begin(), vram.end(), [](unsigned char c) { return std::isdigit(c); })) {
            try {
                adapter["AdapterRAM"] = std::stoull(vram);
            } catch (...) {
            }
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace detail

Value list_video_adapters(int timeout_ms) {
#ifdef Q_OS_WIN
    const std::string out = run_program(
        "powershell",
        {"-NoProfile", "-Command",
         "Get-CimInstance Win32_VideoController | Select-Object Name, AdapterRAM | ConvertTo-Json -Compress"},
        timeout_ms);
    return detail::parse_adapter_json(out);
#else
    const fs::path drm = "/sys/class/drm";
    // The first pass runs without names, so no process is started on a machine with no matching
    // card. When lspci gives names, the whole list is built again with them.
    Value adapters = detail::adapters_from_drm(drm, {});
    if (adapters.empty()) return adapters;
    const auto names = lspci_names(timeout_ms);
    return names.empty() ? adapters : detail::adapters_from_drm(drm, names);
#endif
}

}  // namespace mirvalto::gpu_query
