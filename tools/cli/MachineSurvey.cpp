/*
 * Finds the printers this machine can reach, through the USB device list, the kernel's class
 * directories in sysfs and trial TCP connections. Each source turns what it finds into
 * FoundPrinter entries that carry both the option to type and the line for a targets file. RunList
 * joins all sources through SurveyMachine and prints them, so a printer with a device file may be
 * listed under USB as well. ChooseOnlyPrinter instead merges those two views, because it has to
 * count physical printers before it can pick one.
 */
#include "cli/MachineSurvey.h"

#include <unistd.h>

#include <algorithm>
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

// Asks for reading and writing together without opening the device, so the survey does not disturb
// a printer in use. access() judges by the real user id, not the effective one.
bool MayOpen(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

// The USB device a printer device file belongs to, by its name in sysfs:
// "1-3" for lp0, whose class link is .../1-3/1-3:1.0/usbmisc/lp0.
std::string UsbDeviceOf(const std::string& file) {
    char target[1024];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // missing entry or one that is no link gives -1 and an empty answer.
    const ssize_t length = readlink(("/sys/class/usbmisc/" + file).c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    const std::string link(target, static_cast<size_t>(length));
    const size_t misc = link.rfind("/usbmisc/");
    // Position 0 is refused because misc - 1 below would wrap around to the largest size_t.
    if (misc == std::string::npos || misc == 0) return {};
    const size_t start = link.rfind('/', misc - 1);
    // The directory just before /usbmisc/ is the interface, such as 1-3:1.0; the part before its
    // colon is the device. With no slash found, start + 1 wraps to 0, so the length is still
    // right.
    const std::string interface = link.substr(start == std::string::npos ? 0 : start + 1, misc - (start + 1));
    const size_t colon = interface.find(':');
    return colon == std::string::npos ? std::string() : interface.substr(0, colon);
}

// "KIND:ADDRESS", kept only when the targets file reads it back as the same
// printer.
std::string TargetsLine(TargetKind kind, const std::string& kindName, const std::string& address) {
    const std::string line = kindName + ":" + address;
    std::optional<TargetRequest> request;
    std::string error;
    // Reads the line back through the targets file's own parser and compares kind and address. A
    // line that parses but yields no request is refused too, and the printer is then reported with
    // an empty targetsLine.
    if (!ParseTargetLine(line, &request, &error) || !request || request->kind != kind || request->address != address) {
        return {};
    }
    return line;
}

// Both kinds of device file share this: the kind picks the directory under /dev, the option and
// the targets file keyword, while `sysfs` is the entry's class directory, whose device/driver link
// names the driver.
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
        // Devices without a printer interface, such as hubs and keyboards, drop out here.
        if (!link) continue;
        FoundPrinter printer;
        printer.kind = TargetKind::kUsb;
        printer.target = "--usb " + tool::UsbTargetId(device);
        printer.targetsLine = TargetsLine(TargetKind::kUsb, "usb", tool::UsbTargetId(device));
        printer.path = device.DevicePath();
        printer.usb = UsbFacts{tool::FormatUsbId(device.vendor, device.product),
                               device.maker,
                               device.productName,
                               device.serial,
                               link->interface->interfaceClass,
                               link->in != nullptr};
        printer.driver = link->interface->driver;
        printer.mayOpen = MayOpen(printer.path);
        found.push_back(std::move(printer));
    }
    return found;
}

std::vector<FoundPrinter> PrinterDeviceFiles() {
    std::vector<FoundPrinter> found;
    for (const std::string& name : tool::DirectoryEntries("/sys/class/usbmisc")) {
        // rfind from position 0 is a prefix test. The usbmisc class also holds files that are no
        // printers, such as hiddev0.
        if (name.rfind("lp", 0) == 0)
            found.push_back(DeviceFile(TargetKind::kDevice, name, "/sys/class/usbmisc/" + name));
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
        // An empty type counts as no UART, just like "0". The ttyUSB and ttyACM entries need no
        // such test, since the kernel makes them only when an adapter or modem device is attached.
        if (uart || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            found.push_back(DeviceFile(TargetKind::kSerial, name, sysfs));
        }
    }
    return found;
}

// Hosts are tried one after another, so silent ones can add up to the timeout times their number.
// A host that refuses or stays silent is still listed, with answers false and the reason in its
// error.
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
        // Only whether a port came back matters; it is not kept for later use.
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
    // Both functions have the same signature, so one loop runs them in order. Results stay
    // grouped: USB, device files, serial ports, network.
    for (auto* more : {&PrinterDeviceFiles, &SerialPorts}) {
        for (FoundPrinter& printer : more()) found->push_back(std::move(printer));
    }
    for (FoundPrinter& printer : NetworkPrinters(tcpHosts, timeout)) found->push_back(std::move(printer));
    return usbSeen;
}

bool ChooseOnlyPrinter(TargetRequest* chosen, std::string* error) {
    std::vector<tool::UsbDeviceInfo> devices;
    std::string usbError;
    const bool usbSeen = UsbDevices().List(&devices, &usbError);
    struct Candidate {
        TargetRequest request;
        std::string option;  // as the user gives it
        std::string what;
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> claimed;  // the USB devices a device file stands for
    // Device files go first so that each can claim its USB device. A printer at 1-3 with lp0 gives
    // one --device candidate and puts "1-3" in `claimed`; the USB loop then skips it, and the
    // count stays at one.
    for (const FoundPrinter& file : PrinterDeviceFiles()) {
        const std::string owner = UsbDeviceOf(file.path.substr(file.path.rfind('/') + 1));
        std::string what = "a printer device file";
        for (const tool::UsbDeviceInfo& device : devices) {
            // Without an owner from sysfs nothing can be matched, and the file stays a candidate
            // under its general description.
            if (owner.empty() || device.sysName != owner) continue;
            claimed.push_back(device.sysName);
            what = "USB " + tool::UsbTargetId(device) + (device.productName.empty() ? "" : " " + device.productName);
        }
        candidates.push_back({{.kind = TargetKind::kDevice, .address = file.path}, "--device " + file.path, what});
    }
    for (const tool::UsbDeviceInfo& device : devices) {
        // This test applies to USB devices alone; a printer device file counts as a candidate
        // whatever its device looks like.
        if (!tool::LooksLikeReceiptPrinter(device)) continue;
        if (std::find(claimed.begin(), claimed.end(), device.sysName) != claimed.end() && !device.sysName.empty())
            continue;
        candidates.push_back({{.kind = TargetKind::kUsb, .address = tool::UsbTargetId(device)},
                              "--usb " + tool::UsbTargetId(device),
                              device.productName.empty() ? "a USB printer" : device.productName});
    }
    // A failed USB listing does not prevent the choice: a single device file is enough, and
    // `error` is then left untouched.
    if (candidates.size() == 1) {
        *chosen = candidates.front().request;
        // Targets are numbered from 1, as AddTarget numbers those given as options.
        chosen->index = 1;
        return true;
    }
    constexpr char kVirtual[] = "--virtual for the built-in virtual printer";
    if (candidates.empty()) {
        std::string ports;
        // Serial ports are never chosen, as a port does not tell what is connected to it; they are
        // only offered in the message.
        for (const FoundPrinter& port : SerialPorts()) ports += (ports.empty() ? "" : ", ") + port.target;
        *error = "no target given, and this machine has no receipt printer on USB" +
                 (usbSeen ? std::string() : " that it can see (" + usbError + ")") +
                 ": give one with --tcp HOST[:PORT], --serial PATH, --device PATH or --usb VID:PID" +
                 (ports.empty() ? std::string() : "; serial ports here: " + ports) + "; or " + kVirtual;
        return false;
    }
    std::string found;
    for (const Candidate& candidate : candidates) {
        found += (found.empty() ? "" : ", ") + candidate.option + " (" + candidate.what + ")";
    }
    *error = "no target given, and this machine has " + std::to_string(candidates.size()) +
             " receipt printers: name one: " + found + "; or " + kVirtual;
    return false;
}

// Checks every host before surveying, so a bad one ends the run with status 2 and no partial list.
// Otherwise the status is 1 when USB could not be looked at and 0 when it could, even if no
// printer was found.
int RunList(const Invocation& invocation) {
    std::vector<std::string> hosts;
    for (const TargetRequest& request : invocation.targets.requests) {
        tool::HostPort address;
        if (!tool::ParseHostPort(request.address, kRawPrintPort, &address)) {
            std::fprintf(stderr, "morvane: bad --tcp %s: give HOST or HOST:PORT\n",
                         tool::Excerpt(request.address).c_str());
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
    // With JSON output an empty survey prints nothing, so a reader of the lines never meets plain
    // text.
    if (!invocation.output.json && found.empty()) std::fputs("no printer found\n", stdout);
    std::fflush(stdout);
    return usbSeen ? 0 : 1;
}

}  // namespace morvane::cli
