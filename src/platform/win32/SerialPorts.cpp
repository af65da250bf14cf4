/*
 * Lists the serial ports for display. The port names come from the registry's SERIALCOMM device
 * map, each kept once, and are sorted with COMn ports in number order ahead of the rest. A second
 * pass asks SetupAPI for the present devices of the ports class, reads each one's PortName and
 * friendly name, and keys the friendly names by upper-cased port name. ListSerialPorts joins the
 * two lists, so an announced port with no friendly name still appears under its bare name. Each
 * entry carries a UTF-8 label and a device path of the form \\.\COMn.
 */
#include "platform/SerialPorts.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace {

// The device class of serial and parallel ports.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Upper-cases each UTF-16 unit on its own with towupper, so "com3" and "COM3" give the same key.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// A REG_SZ value's text; "" when it is missing or of another type.
std::wstring StringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query only learns the type and the size in bytes; a value of any other type, such
    // as REG_MULTI_SZ, gives an empty string.
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // One character more than the reported size, so the text ends in a terminator even if the
    // stored value has none: 10 bytes give 10 / 2 + 1 = 6 characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS)
        return {};
    // Cuts at the first terminator, which drops the stored terminator and the spare character.
    text.resize(::wcsnlen(text.c_str(), text.size()));
    return text;
}

// The port names (COM3, ...) that the serial drivers have announced.
std::vector<std::wstring> AnnouncedPorts() {
    std::vector<std::wstring> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return ports;
    // Values are enumerated by index until RegEnumValueW fails; any failure, not only the end of
    // the list, stops the loop.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::wstring port = StringValue(key, name);
        // Several values may name the same port; each name is kept once, in first-seen order.
        if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    }
    ::RegCloseKey(key);
    return ports;
}

// The friendly names of the ports present ("USB Serial Port (COM7)"), by upper-case port name.
std::map<std::wstring, std::wstring> FriendlyNames() {
    std::map<std::wstring, std::wstring> names;
    HDEVINFO devices = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // SetupDiEnumDeviceInfo fails after the last device, which ends the loop.
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        std::wstring port = StringValue(key, L"PortName");
        ::RegCloseKey(key);
        wchar_t friendly[256] = {};
        // The size passed is one character short of the array, so the zero-initialised last
        // character stays a terminator even for a name that fills the rest: 512 bytes allow 255
        // characters.
        if (port.empty() || !::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                                 reinterpret_cast<BYTE*>(friendly),
                                                                 sizeof friendly - sizeof(wchar_t), nullptr))
            continue;
        // An empty friendly name is skipped, and that port falls back to its bare name.
        if (friendly[0])
            names[Upper(port)] = friendly;
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

// COMn ports by their number, others after them by name.
unsigned long PortNumber(const std::wstring& port) {
    std::wstring upper = Upper(port);
    // Only "COM" followed by digits alone counts: "COM12" gives 12, while "COM" alone or "COMX1"
    // gives ~0ul, which sorts after every numbered port.
    if (upper.size() > 3 && upper.compare(0, 3, L"COM") == 0 &&
        upper.find_first_not_of(L"0123456789", 3) == std::wstring::npos)
        return std::wcstoul(upper.c_str() + 3, nullptr, 10);
    return ~0ul;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<std::wstring> ports = AnnouncedPorts();
    std::sort(ports.begin(), ports.end(), [](const std::wstring& a, const std::wstring& b) {
        unsigned long na = PortNumber(a), nb = PortNumber(b);
        // Equal numbers, such as two non-COM names (both ~0ul) or "COM3" and "COM03" (both 3),
        // fall back to plain string order, so the sort has a strict ordering.
        return na != nb ? na < nb : a < b;
    });
    const std::map<std::wstring, std::wstring> friendly = FriendlyNames();
    std::vector<SerialPortInfo> result;
    for (const std::wstring& port : ports) {
        std::wstring label = port;
        // Looked up by the upper-cased name, as FriendlyNames keyed it.
        auto it = friendly.find(Upper(port));
        if (it != friendly.end()) {
            // The system's name mostly ends in the port's own, "(COM7)"; otherwise it is added.
            label = it->second;
            if (Upper(label).find(Upper(port)) == std::wstring::npos)
                label += L" (" + port + L")";
        }
        result.push_back({win32::Narrow(label), win32::Narrow(L"\\\\.\\" + port)});
    }
    return result;
}
