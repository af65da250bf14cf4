// The serial ports the system has now, for the user to pick from: adapters come and go, so the
// list is asked for anew each time it is shown.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
    std::string label;   // what the user knows the port by
    std::string device;  // what the line layer opens
};

// Linux: the adapters named in /dev/serial/by-id (by that name, opened through the device it
// links to), then ttyUSB* and ttyACM* not already listed, each in number order.
// Windows: the COM ports of the registry's HARDWARE\DEVICEMAP\SERIALCOMM in number order, by the
// friendly name the system gives the device where it has one, opened as \\.\COMn.
std::vector<SerialPortInfo> ListSerialPorts();

#ifndef _WIN32
// The same below another root than /dev, for tests.
std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& devRoot);
#endif
