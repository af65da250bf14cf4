#include "platform/SerialPorts.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The names in `dir` that are not directories (device nodes, links, files), sorted by `less`.
template <typename Less>
std::vector<std::string> EntryNames(const fs::path& dir, const std::string& prefix, Less less) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::directory)
            continue;
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), less);
    return names;
}

// The path a device is known by, for spotting the same device under two names; "" when it
// leads nowhere.
std::string Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& devRoot) {
    std::vector<SerialPortInfo> ports;
    std::set<std::string> seen;

    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    for (const std::string& link : EntryNames(byId, "", std::less<std::string>())) {
        const std::string device = Canonical(byId / link);
        if (device.empty())  // a link left behind by an adapter that has gone
            continue;
        ports.push_back({link + " (" + device + ")", device});
        seen.insert(device);
    }

    // Device names in the order of their numbers: ttyUSB2 before ttyUSB10.
    auto byNumber = [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : EntryNames(devRoot, prefix, byNumber)) {
            const std::string path = (fs::path(devRoot) / name).string();
            const std::string canonical = Canonical(path);
            const std::string& identity = canonical.empty() ? path : canonical;
            if (!seen.insert(identity).second)
                continue;
            ports.push_back({path, path});
        }
    }
    return ports;
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsUnder("/dev"); }
