#include "cli/Doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/CTarget.h"
#include "cli/DeviceFacts.h"
#include "cli/MachineSurvey.h"
#include "cli/PrinterStatus.h"
#include "cli/ResultOutput.h"
#include "common/ChoiceList.h"
#include "port/CTcpPort.h"
#include "port/DeviceAccess.h"
#include "port/Sysfs.h"
#include "port/UsbSelection.h"

namespace morvane::cli {
namespace {

constexpr std::chrono::milliseconds kShortestConnectTimeout{2000};
// The real-time status request for the printer's status byte.
constexpr uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};

void Add(DoctorReport* report, const char* name, CheckVerdict verdict, std::string detail, std::string remedy = {}) {
    report->checks.push_back({name, verdict, std::move(detail), std::move(remedy)});
}

void CheckAccess(DoctorReport* report, const std::string& path, const std::string& udevMatch) {
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        Add(report, "access", CheckVerdict::kPass, "you may read and write " + path);
        return;
    }
    Add(report, "access", CheckVerdict::kFail, "you may not open " + path + " for reading and writing",
        tool::PermissionAdvice(path, udevMatch));
}

void CheckHolders(DoctorReport* report, const std::vector<std::string>& paths) {
    std::string held;
    bool unseen = false;
    for (const std::string& path : paths) {
        bool partly = false;
        for (const Holder& holder : HoldersOf(path, &partly)) {
            held += (held.empty() ? "" : ", ") + std::to_string(holder.pid) + " (" + holder.command + ") has " + path;
        }
        unseen = unseen || partly;
    }
    if (!held.empty()) {
        Add(report, "held open", CheckVerdict::kFail, "process " + held + " open",
            "stop that program (a print spooler's backend?) or let it finish, then retry");
    } else {
        Add(report, "held open", unseen ? CheckVerdict::kNote : CheckVerdict::kPass,
            unseen ? "no process of yours holds it open; other users' processes cannot be looked at without root"
                   : "no process holds it open");
    }
}

void CheckSpooler(DoctorReport* report, const std::vector<std::string>& keys) {
    std::string configuration;
    std::string path;
    if (!ReadSpoolerConfiguration(&configuration, &path)) {
        Add(report, "spooler queue", CheckVerdict::kNote,
            access(path.c_str(), F_OK) == 0 ? "cannot read " + path + " (root may)" : "no print spooler queues");
        return;
    }
    const std::vector<std::string> queues = QueuesPointingAt(configuration, keys);
    if (queues.empty()) {
        Add(report, "spooler queue", CheckVerdict::kPass, "no print spooler queue points at it");
        return;
    }
    std::string names;
    for (const std::string& queue : queues) names += (names.empty() ? "" : ", ") + queue;
    Add(report, "spooler queue", CheckVerdict::kNote, "print spooler queue " + names + " points at it",
        "the spooler opens it while it prints: pause the queue (cupsdisable QUEUE) during the test");
}

bool DoctorUsb(const TargetRequest& request, DoctorReport* report, std::string* error) {
    tool::UsbId id;
    const bool named = !request.address.empty();
    if (named && !tool::ParseUsbId(request.address, &id)) {
        *error = "bad --usb " + tool::Excerpt(request.address) + ": give VID:PID or VID:PID:SERIAL with the IDs in hex, such as 1234:5678";
        return false;
    }
    report->target = named ? "usb:" + request.address : "usb";
    std::vector<tool::UsbDeviceInfo> devices;
    std::string listError;
    if (!UsbDevices().List(&devices, &listError)) {
        Add(report, "exists", CheckVerdict::kFail, listError, "check that this machine has USB and that /sys is mounted");
        return true;
    }
    std::vector<tool::UsbDeviceInfo> fitting;
    for (const tool::UsbDeviceInfo& device : devices) {
        if (named ? !tool::MatchingDevices({device}, id).empty() : tool::LooksLikeReceiptPrinter(device)) {
            fitting.push_back(device);
        }
    }
    if (fitting.empty()) {
        Add(report, "exists", CheckVerdict::kFail,
            named ? "no USB device " + request.address + " is attached" : "no USB receipt printer is attached",
            "connect the printer and switch it on; morvane list shows what this machine sees");
        return true;
    }
    if (fitting.size() > 1) {
        *error = "more than one USB device fits --usb " + tool::Excerpt(request.address) + ": name one by VID:PID:SERIAL";
        return false;
    }
    const tool::UsbDeviceInfo& device = fitting[0];
    report->target = "usb:" + tool::UsbTargetId(device);
    Add(report, "exists", CheckVerdict::kPass,
        tool::FormatUsbId(device.vendor, device.product) + " on bus " + std::to_string(device.bus) + ", address " +
            std::to_string(device.address) + (device.productName.empty() ? "" : " (" + device.maker + " " + device.productName + ")"));
    const std::optional<tool::UsbPrinterLink> link = tool::FindPrinterInterface(device);
    if (!link) {
        Add(report, "printer interface", CheckVerdict::kFail, "no printer or vendor-class interface with a bulk OUT endpoint",
            "this device is not a printer the command can reach; morvane list shows the printers");
        return true;
    }
    const uint8_t interfaceClass = link->interface->interfaceClass;
    Add(report, "printer interface", CheckVerdict::kPass,
        "interface " + std::to_string(link->interface->number) +
            (interfaceClass == tool::kUsbPrinterClass ? ", printer class" : ", vendor class") +
            (link->in != nullptr ? ", bulk OUT and IN (replies come back)" : ", bulk OUT only (no replies: a one-way link)"));
    CheckAccess(report, device.DevicePath(), tool::UsbUdevMatch(device.vendor, device.product));
    const std::string& driver = link->interface->driver;
    if (driver.empty()) {
        Add(report, "kernel driver", CheckVerdict::kPass, "no kernel driver holds the interface");
    } else if (driver == "usblp") {
        Add(report, "kernel driver", CheckVerdict::kNote,
            "the kernel's printer driver holds the interface: --device /dev/usb/lpN reaches it as well, and --usb "
            "detaches the driver for the test and gives it back");
    } else {
        Add(report, "kernel driver", CheckVerdict::kNote, "kernel driver " + driver + " holds the interface",
            "it may be no printer (a serial adapter's driver?); --usb takes the interface from that driver for the test");
    }
    CheckHolders(report, {device.DevicePath()});
    std::vector<std::string> keys{device.DevicePath()};
    if (!device.serial.empty()) keys.push_back("serial=" + device.serial);
    CheckSpooler(report, keys);
    return true;
}

// The udev match for a printer device file: by the printer's IDs when sysfs
// tells them.
std::string DeviceFileMatch(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string usb = "/sys/class/usbmisc/" + name + "/device/..";
    const std::string vendor = tool::SysfsLine(usb + "/idVendor");
    const std::string product = tool::SysfsLine(usb + "/idProduct");
    if (vendor.empty() || product.empty()) return tool::UdevMatch(path, tool::DeviceKind::kPrinter);
    return "SUBSYSTEM==\"usbmisc\", KERNEL==\"lp[0-9]*\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" +
           product + "\"";
}

void DoctorFile(const TargetRequest& request, DoctorReport* report) {
    const bool serial = request.kind == TargetKind::kSerial;
    const std::string& path = request.address;
    const std::string name = path.substr(path.rfind('/') + 1);
    report->target = (serial ? "serial:" : "device:") + path;
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        Add(report, "exists", CheckVerdict::kFail, "no such file " + path,
            serial ? "check the name (morvane list shows the serial ports)"
                   : "check that the printer is connected and switched on (morvane list shows the printers)");
        return;
    }
    if (!S_ISCHR(info.st_mode)) {
        Add(report, "exists", CheckVerdict::kFail, path + " is not a character device", "give the printer's device file");
        return;
    }
    const std::string sysfs = (serial ? "/sys/class/tty/" : "/sys/class/usbmisc/") + name;
    Add(report, "exists", CheckVerdict::kPass, path + " is there");
    if (serial && name.rfind("ttyS", 0) == 0 && tool::SysfsLine(sysfs + "/type") == "0") {
        Add(report, "uart", CheckVerdict::kFail, "no UART is behind " + path,
            "this port has no hardware; a USB adapter shows as /dev/ttyUSBN or /dev/ttyACMN");
    }
    CheckAccess(report, path, serial ? tool::UdevMatch(path, tool::DeviceKind::kSerial) : DeviceFileMatch(path));
    const std::string driver = tool::LinkedName(sysfs + "/device/driver");
    if (!driver.empty()) Add(report, "kernel driver", CheckVerdict::kPass, "kernel driver " + driver);
    CheckHolders(report, {path});
    if (serial) {
        std::string lockFile;
        const Holder locker = SerialLockHolder(path, &lockFile);
        if (locker.pid > 0) {
            Add(report, "lock file", CheckVerdict::kFail,
                "locked by process " + std::to_string(locker.pid) + " (" + locker.command + ") in " + lockFile,
                "stop that program (a terminal program or modem manager?) and retry");
        } else if (locker.pid < 0) {
            Add(report, "lock file", CheckVerdict::kNote, "stale lock file " + lockFile + " (its process is gone)",
                "remove it: rm " + lockFile);
        } else {
            Add(report, "lock file", CheckVerdict::kPass, "no lock file for " + name);
        }
    }
    CheckSpooler(report, {path});
}

bool DoctorTcp(const TargetRequest& request, std::chrono::milliseconds timeout, DoctorReport* report, std::string* error) {
    tool::HostPort address;
    if (!tool::ParseHostPort(request.address, kRawPrintPort, &address)) {
        *error = "bad --tcp " + tool::Excerpt(request.address) + ": give HOST or HOST:PORT";
        return false;
    }
    report->target = "tcp:" + tool::FormatHostPort(address);
    tool::PortTiming timing;
    timing.replyTimeout = timeout;
    std::string why;
    const std::unique_ptr<tool::CTcpPort> port =
        tool::CTcpPort::Open(address, "", timing, std::max(kShortestConnectTimeout, timeout), &why);
    if (!port) {
        Add(report, "port answers", CheckVerdict::kFail, why,
            "check the address, that the printer is switched on and on this network, and that " +
                std::to_string(address.port) + " is its raw printing port");
        return true;
    }
    Add(report, "port answers", CheckVerdict::kPass, "port " + std::to_string(address.port) + " took the connection");
    uint32_t accepted = 0;
    uint8_t reply = 0;
    uint32_t received = 0;
    const uint32_t written = port->Write(kStatusRequest, sizeof kStatusRequest, &accepted);
    if (written == MORVANE_PORT_OK && port->Read(&reply, 1, &received) == MORVANE_PORT_OK && received == 1) {
        char text[96];
        std::snprintf(text, sizeof text, "the printer sent 0x%02x to the status request 10 04 01", unsigned{reply});
        if (IsStatusByte(reply)) {
            Add(report, "status reply", CheckVerdict::kPass, text);
        } else {
            Add(report, "status reply", CheckVerdict::kFail, std::string(text) + ", which is no status byte",
                "something other than a receipt printer answers on that port, or it speaks another command set");
        }
    } else {
        Add(report, "status reply", CheckVerdict::kFail,
            port->LastError().empty() ? "no reply to the status request 10 04 01" : port->LastError(),
            "the port is open but nothing answers: another kind of device on that port, or a print server that "
            "passes no replies back");
    }
    return true;
}

}  // namespace

bool DoctorTarget(const TargetRequest& request, std::chrono::milliseconds timeout, DoctorReport* report,
                  std::string* error) {
    *report = DoctorReport{};
    switch (request.kind) {
        case TargetKind::kUsb:
            return DoctorUsb(request, report, error);
        case TargetKind::kTcp:
            return DoctorTcp(request, timeout, report, error);
        case TargetKind::kDevice:
        case TargetKind::kSerial:
            if (request.address.empty()) {
                *error = "a device path is empty";
                return false;
            }
            DoctorFile(request, report);
            return true;
        case TargetKind::kVirtual:
            break;
    }
    *error = "doctor checks real printers only";
    return false;
}

int RunDoctor(const Invocation& invocation) {
    std::vector<TargetRequest> requests = invocation.targets.requests;
    if (requests.empty()) {
        std::vector<FoundPrinter> found;
        std::string error;
        const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
        if (!SurveyMachine({}, timeout, &found, &error)) std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        for (const FoundPrinter& printer : found) {
            const std::string value = printer.target.substr(printer.target.find(' ') + 1);
            requests.push_back({printer.kind, value});
        }
        if (found.empty()) std::fputs(invocation.output.json ? "" : "no printer found: morvane list shows none either\n", stdout);
    }
    std::vector<DoctorReport> reports;
    for (const TargetRequest& request : requests) {
        DoctorReport report;
        std::string error;
        if (!DoctorTarget(request, std::chrono::milliseconds(invocation.link.timeoutMilliseconds), &report, &error)) {
            std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
            return 2;
        }
        reports.push_back(std::move(report));
    }
    bool failed = false;
    for (const DoctorReport& report : reports) {
        WriteDoctor(report, invocation.output.json, stdout);
        failed = failed || report.Failed();
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace morvane::cli
