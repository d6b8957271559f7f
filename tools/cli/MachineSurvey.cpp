#include "cli/MachineSurvey.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "cli/CTarget.h"
#include "cli/ResultOutput.h"
#include "cli/TargetsFile.h"
#include "common/ChoiceList.h"
#include "port/CTcpPort.h"
#include "port/Sysfs.h"
#include "port/UsbSelection.h"

namespace morvane::cli {
namespace {

bool MayOpen(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

// "KIND:ADDRESS", kept only when the targets file reads it back as the same
// printer.
std::string TargetsLine(TargetKind kind, const std::string& kindName, const std::string& address) {
    const std::string line = kindName + ":" + address;
    std::optional<TargetRequest> request;
    std::string error;
    if (!ParseTargetLine(line, &request, &error) || !request || request->kind != kind || request->address != address) {
        return {};
    }
    return line;
}

FoundPrinter DeviceFile(TargetKind kind, const std::string& name, const std::string& sysfs) {
    FoundPrinter found;
    found.kind = kind;
    found.path = (kind == TargetKind::kDevice ? "/dev/usb/" : "/dev/") + name;
    found.target = (kind == TargetKind::kDevice ? "--device " : "--serial ") + found.path;
    found.targetsLine = TargetsLine(kind, kind == TargetKind::kDevice ? "device" : "serial", found.path);
    found.driver = tool::LinkedName(sysfs + "/device/driver");
    found.mayOpen = MayOpen(found.path);
    return found;
}

}  // namespace

std::vector<FoundPrinter> UsbPrinters(const std::vector<tool::UsbDeviceInfo>& devices) {
    std::vector<FoundPrinter> found;
    for (const tool::UsbDeviceInfo& device : devices) {
        const std::optional<tool::UsbPrinterLink> link = tool::FindPrinterInterface(device);
        if (!link) continue;
        FoundPrinter printer;
        printer.kind = TargetKind::kUsb;
        printer.target = "--usb " + tool::UsbTargetId(device);
        printer.targetsLine = TargetsLine(TargetKind::kUsb, "usb", tool::UsbTargetId(device));
        printer.path = device.DevicePath();
        printer.usb = UsbFacts{tool::FormatUsbId(device.vendor, device.product), device.maker, device.productName,
                               device.serial, link->interface->interfaceClass, link->in != nullptr};
        printer.driver = link->interface->driver;
        printer.mayOpen = MayOpen(printer.path);
        found.push_back(std::move(printer));
    }
    return found;
}

std::vector<FoundPrinter> PrinterDeviceFiles() {
    std::vector<FoundPrinter> found;
    for (const std::string& name : tool::DirectoryEntries("/sys/class/usbmisc")) {
        if (name.rfind("lp", 0) == 0) found.push_back(DeviceFile(TargetKind::kDevice, name, "/sys/class/usbmisc/" + name));
    }
    return found;
}

std::vector<FoundPrinter> SerialPorts() {
    std::vector<FoundPrinter> found;
    for (const std::string& name : tool::DirectoryEntries("/sys/class/tty")) {
        const std::string sysfs = "/sys/class/tty/" + name;
        // The kernel makes ttyS entries for ports that may not exist; type
        // 0 says no UART answered.
        const bool uart = name.rfind("ttyS", 0) == 0 && tool::SysfsLine(sysfs + "/type") != "0" &&
                          !tool::SysfsLine(sysfs + "/type").empty();
        if (uart || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            found.push_back(DeviceFile(TargetKind::kSerial, name, sysfs));
        }
    }
    return found;
}

std::vector<FoundPrinter> NetworkPrinters(const std::vector<std::string>& hosts, std::chrono::milliseconds timeout) {
    std::vector<FoundPrinter> found;
    for (const std::string& host : hosts) {
        FoundPrinter printer;
        printer.kind = TargetKind::kTcp;
        tool::HostPort address;
        if (!tool::ParseHostPort(host, kRawPrintPort, &address)) continue;  // refused when the command line was read
        printer.path = tool::FormatHostPort(address);
        printer.target = "--tcp " + printer.path;
        printer.targetsLine = TargetsLine(TargetKind::kTcp, "tcp", printer.path);
        printer.answers = tool::CTcpPort::Open(address, "", tool::PortTiming{}, timeout, &printer.error) != nullptr;
        found.push_back(std::move(printer));
    }
    return found;
}

bool SurveyMachine(const std::vector<std::string>& tcpHosts, std::chrono::milliseconds timeout,
                   std::vector<FoundPrinter>* found, std::string* error) {
    std::vector<tool::UsbDeviceInfo> devices;
    const bool usbSeen = UsbDevices().List(&devices, error);
    *found = UsbPrinters(devices);
    for (auto* more : {&PrinterDeviceFiles, &SerialPorts}) {
        for (FoundPrinter& printer : more()) found->push_back(std::move(printer));
    }
    for (FoundPrinter& printer : NetworkPrinters(tcpHosts, timeout)) found->push_back(std::move(printer));
    return usbSeen;
}

int RunList(const Invocation& invocation) {
    std::vector<std::string> hosts;
    for (const TargetRequest& request : invocation.targets.requests) {
        tool::HostPort address;
        if (!tool::ParseHostPort(request.address, kRawPrintPort, &address)) {
            std::fprintf(stderr, "morvane: bad --tcp %s: give HOST or HOST:PORT\n", tool::Excerpt(request.address).c_str());
            return 2;
        }
        hosts.push_back(request.address);
    }
    std::vector<FoundPrinter> found;
    std::string error;
    const bool usbSeen =
        SurveyMachine(hosts, std::chrono::milliseconds(invocation.link.timeoutMilliseconds), &found, &error);
    if (!usbSeen) std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
    for (const FoundPrinter& printer : found) WriteFound(printer, invocation.output.json, stdout);
    if (!invocation.output.json && found.empty()) std::fputs("no printer found\n", stdout);
    std::fflush(stdout);
    return usbSeen ? 0 : 1;
}

}  // namespace morvane::cli
