/*
 * Checks printers that cannot be reached and reports a verdict, a detail and a remedy for each
 * step. DoctorTarget picks the route by kind: USB devices and device files are first judged by
 * what the system tells of them, and the printer is asked just when none of those checks failed,
 * while a TCP target is asked straight away. The checks of one target collect in a single
 * DoctorReport, whose order is the order of the calls. RunDoctor surveys the machine when no
 * target is given, writes each report as it ends and turns the outcomes into the exit status.
 */
#include "cli/Doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/CRecordingPort.h"
#include "cli/CRunSummary.h"
#include "cli/CTarget.h"
#include "cli/DeviceFacts.h"
#include "cli/MachineSurvey.h"
#include "cli/Platform.h"
#include "cli/PrinterCheck.h"
#include "cli/ResultOutput.h"
#include "cli/TestRunner.h"
#include "common/ChoiceList.h"
#include "port/CTcpPort.h"
#include "port/DeviceAccess.h"
#include "port/Sysfs.h"
#include "port/UsbSelection.h"

namespace morvane::cli {
namespace {

// The rates a serial printer is asked at when the given one brings no
// answer: the ones printers leave the factory with, slowest first.
constexpr uint32_t kUsualRates[] = {9600, 19200, 38400, 57600, 115200};

// The cause is passed on as a pointer to its row. Checks without one, such as passes, leave it
// null.
void Add(DoctorReport* report, const char* name, CheckVerdict verdict, std::string detail, std::string remedy = {},
         const CauseRow* cause = nullptr) {
    report->checks.push_back({name, verdict, std::move(detail), std::move(remedy), cause});
}

// A check that fails for `cause`, with its row's words for what to do.
void Fail(DoctorReport* report, const char* name, std::string detail, Cause cause, std::string remedy = {}) {
    // An empty remedy means the row's own advice; callers pass one where the situation allows more
    // exact words.
    const CauseRow& row = CauseOf(cause);
    Add(report, name, CheckVerdict::kFail, std::move(detail),
        remedy.empty() ? std::string(row.check) : std::move(remedy), &row);
}

// What the printer said to the four status requests, judged as the status
// command judges them, over the link a test would take.
struct PrinterAnswer {
    TargetResult result;
    bool oneWay = false;  // the link carries no replies
};

// Makes, opens and asks a target of its own on each call, so the serial search can repeat it with
// another rate. Callers must look at result.opened first: after a failed open the rest of the
// answer holds its defaults, and oneWay is false whatever the link is.
PrinterAnswer AskPrinter(const TargetRequest& request, const Invocation& asking) {
    PrinterAnswer answer;
    TargetResult& result = answer.result;
    result.test = Command::kStatus;
    const std::unique_ptr<CTarget> target = MakeTarget(request, asking, 0, 1, &result.openError);
    if (target == nullptr || !target->Open(&result.openError)) {
        // The cause is worked out from the error text, so that text has to be set before this
        // line.
        result.openCause = OpenFailureCause(result.openError);
        return answer;
    }
    result.opened = true;
    CRecordingPort port(target->Port(), target->Label(), nullptr, "");
    CheckAfterTest(port, *target, asking, &result);
    // Read from the opened target, because the caller has to tell a link that cannot reply from a
    // printer that did not.
    answer.oneWay = !target->CarriesReplies();
    return answer;
}

void AddOpenFailure(const TargetResult& result, const char* name, DoctorReport* report) {
    Fail(report, name, result.openError, result.openCause);
}

// Why the answers could not be had or trusted: the last problem the status
// read found, after any of the printer's own.
const Finding& NoAnswer(const TargetResult& result) {
    // Static, because the function returns a reference. In the other case the reference points
    // into the result and is good just as long as that result lives.
    static const Finding kSilent = Find(Cause::kNoReply);
    return result.problems.empty() ? kSilent : result.problems.back();
}

// Compares addresses, not contents: this works as long as CauseOf gives the same row object for
// the same cause.
bool Is(const Finding& finding, Cause cause) { return finding.cause == &CauseOf(cause); }

// Two bytes 0x12 and 0x16 become "0x12 0x16". The longest piece, a space and four characters, fits
// the buffer with its terminator.
std::string StatusBytes(const PrinterStatus& status) {
    std::string text;
    for (const uint8_t byte : status.bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : " ", unsigned{byte});
        text += hex;
    }
    return text;
}

// The printer's answers as checks: whether it answered, then what it says
// of itself, in the status command's words.
void AddAnswerChecks(const PrinterAnswer& answer, TargetKind kind, DoctorReport* report) {
    const TargetResult& result = answer.result;
    // Tested before the confirmation, since a link without replies cannot confirm anything and
    // would otherwise be reported as a failed printer. A note leaves the report's verdict free of
    // a failure.
    if (answer.oneWay) {
        const CauseRow& row = CauseOf(Cause::kNoReplies);
        Add(report, "status reply", CheckVerdict::kNote,
            "the link carries no replies, so the printer's status cannot be read", std::string(row.check), &row);
        return;
    }
    if (result.confirmed != true) {
        const Finding& why = NoAnswer(result);
        // The finding's own advice is the default; the two TCP cases below replace it, and other
        // kinds of link keep it.
        std::string remedy(why.Check());
        // A network port that takes connections but says nothing, or says
        // something else, is most often no receipt printer at all.
        if (kind == TargetKind::kTcp && Is(why, Cause::kNoReply)) {
            remedy =
                "the port is open but nothing answers: another kind of device on that port, or a print server that "
                "passes no replies back";
        } else if (kind == TargetKind::kTcp && Is(why, Cause::kNotStatus)) {
            remedy = "something other than a receipt printer answers on that port, or it speaks another command set";
        }
        Add(report, "status reply", CheckVerdict::kFail, std::string(why.Sentence()), std::move(remedy), why.cause);
        return;
    }
    // Set just here, after the one-way and unconfirmed cases have returned.
    report->answered = true;
    // The dereference relies on a confirmed result carrying its printerStatus.
    Add(report, "status reply", CheckVerdict::kPass,
        "the printer answered the four status requests (status bytes " + StatusBytes(*result.printerStatus) + ")");
    // A printer that answers can still fail the report: its problems count as failures and its
    // warnings as notes, each in a check of its own under the same name.
    for (const Finding& finding : result.problems) {
        Add(report, "printer status", CheckVerdict::kFail, std::string(finding.Sentence()),
            std::string(finding.Check()), finding.cause);
    }
    for (const Finding& finding : result.warnings) {
        Add(report, "printer status", CheckVerdict::kNote, std::string(finding.Sentence()),
            std::string(finding.Check()), finding.cause);
    }
    // Without this check a healthy printer would show that it answered but not what it said of its
    // state.
    if (result.problems.empty() && result.warnings.empty()) {
        Add(report, "printer status", CheckVerdict::kPass, "online, and it reports no problem");
    }
}

// Asks the printer once the checks before found nothing in the way.
void AskAndAdd(const TargetRequest& request, const Invocation& asking, DoctorReport* report) {
    // A failed check, such as missing access or a process holding the device, means the device is
    // not opened at all. Notes do not stop the question.
    if (report->Failed()) return;
    const PrinterAnswer answer = AskPrinter(request, asking);
    if (!answer.result.opened) {
        AddOpenFailure(answer.result, "open", report);
        return;
    }
    AddAnswerChecks(answer, request.kind, report);
}

// "9600", "9600 or 19200", "9600, 19200 or 38400".
std::string Rates(const std::vector<uint32_t>& rates) {
    std::string text;
    for (size_t i = 0; i < rates.size(); ++i) {
        // With three rates the separators are nothing, then ", ", then " or ". With two, the
        // second is already the last and gets " or ".
        text += (i == 0 ? "" : i + 1 == rates.size() ? " or " : ", ") + std::to_string(rates[i]);
    }
    return text;
}

// A serial printer is asked at the given rate, then at the usual ones
// until one brings its answers: a wrong rate brings nothing or garbage.
void AskOverSerial(const TargetRequest& request, const Invocation& asking, DoctorReport* report) {
    // Set before the early return, so the report is marked as serial even when the port is never
    // asked.
    report->serial = true;
    if (report->Failed()) return;
    // A rate of 0 in the request means that this target named none, and the link's general rate
    // applies.
    const uint32_t given = request.baud != 0 ? request.baud : asking.link.baud;
    std::vector<uint32_t> rates{given};
    for (const uint32_t rate : kUsualRates) {
        // The given rate is already first and is not tried twice. With 19200 given the order is
        // 19200, 9600, 38400, 57600, 115200; with 4800 given all five usual rates follow it.
        if (rate != given) rates.push_back(rate);
    }
    std::vector<uint32_t> silent;
    std::vector<uint32_t> garbled;
    for (const uint32_t rate : rates) {
        TargetRequest atRate = request;
        atRate.baud = rate;
        const PrinterAnswer answer = AskPrinter(atRate, asking);
        // An open failure ends the search, and the rates left are not tried. What earlier rates
        // brought is dropped, and the report shows the open failure instead.
        if (!answer.result.opened) {
            AddOpenFailure(answer.result, "open", report);
            return;
        }
        // Silence and unreadable bytes are what a wrong rate looks like, so they lead on to the
        // next rate. Any other finding, and a one-way link, falls through and is reported from
        // this attempt.
        if (answer.result.confirmed != true && !answer.oneWay) {
            const Finding& why = NoAnswer(answer.result);
            if (Is(why, Cause::kNoReply)) {
                silent.push_back(rate);
                continue;
            }
            if (Is(why, Cause::kNotStatus) || Is(why, Cause::kExtraBytes)) {
                garbled.push_back(rate);
                continue;
            }
        }
        // Not every attempt that gets here was confirmed: a one-way link or another kind of
        // problem skips the baud check and leaves report->baud alone.
        if (answer.result.confirmed == true) {
            report->baud = rate;
            const std::string answers = "the printer answers at " + std::to_string(rate) + " baud";
            if (rate == given) {
                Add(report, "baud rate", CheckVerdict::kPass, answers);
            } else {
                // The printer works, yet this is a failure, because a test at the given rate would
                // not reach it. With 9600 given and an answer at 19200, the detail reads "the
                // printer answers at 19200 baud, not at 9600" and the remedy starts with "give
                // --baud 19200".
                Fail(report, "baud rate", answers + ", not at " + std::to_string(given), Cause::kWrongBaud,
                     "give --baud " + std::to_string(rate) + " (serial:" + request.address + "@" +
                         std::to_string(rate) + " in a targets file)");
            }
        }
        // Added after the baud check, so that the rate comes first in the report and the printer's
        // own status follows.
        AddAnswerChecks(answer, TargetKind::kSerial, report);
        return;
    }
    // Reached when no rate ended the search, so every rate is in one of the two lists and the
    // detail below cannot stay empty.
    const std::string wait = tool::FormatSeconds(std::chrono::milliseconds(asking.link.timeoutMilliseconds));
    std::string detail;
    if (!silent.empty())
        detail = "no answer to the status requests at " + Rates(silent) + " baud within " + wait + " each";
    if (!garbled.empty()) {
        // If 9600 was silent and 19200 garbled, the two parts join as "no answer ... at 9600 baud
        // within ... each, and bytes that are no status answer at 19200 baud".
        detail += (detail.empty() ? "" : ", and ") + std::string("bytes that are no status answer at ") +
                  Rates(garbled) + " baud";
    }
    // A single garbled rate decides the cause: bytes came in, so something is sending on the line
    // and plain silence would be the wrong finding.
    Fail(report, "status reply", detail, garbled.empty() ? Cause::kNoReply : Cause::kNotStatus,
         "check that a printer is connected to this port and switched on, its cable (a null-modem cable where the "
         "printer needs one) and the rate its self-test page shows (--baud)");
}

void CheckAccess(DoctorReport* report, const std::string& path, const std::string& udevMatch) {
    // Asks the system for both rights at once without opening the file, so the check does not
    // disturb a program that is using the device.
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        Add(report, "access", CheckVerdict::kPass, "you may read and write " + path);
        return;
    }
    Fail(report, "access", "you may not open " + path + " for reading and writing", Cause::kPermissionDenied,
         tool::PermissionAdvice(path, udevMatch));
    // The full advice stays with the check, while the headline gets the row's shorter words. This
    // must directly follow Fail, since back() has to be the check just added.
    report->checks.back().headlineRemedy = CauseOf(Cause::kPermissionDenied).check;
}

void CheckHolders(DoctorReport* report, const std::vector<std::string>& paths) {
    std::string held;
    bool unseen = false;
    for (const std::string& path : paths) {
        // HoldersOf clears its flag on entry, so each path needs a fresh one that is then merged;
        // passing unseen itself would forget what an earlier path found.
        bool partly = false;
        for (const Holder& holder : HoldersOf(path, &partly)) {
            // Ends without "open", which the detail adds once after the last holder: "process 812
            // (cat) has /dev/usb/lp0 open".
            held += (held.empty() ? "" : ", ") + std::to_string(holder.pid) + " (" + holder.command + ") has " + path;
        }
        unseen = unseen || partly;
    }
    if (!held.empty()) {
        // A holder that was found fails the check whether or not other processes stayed hidden,
        // and so keeps the printer from being asked.
        Fail(report, "held open", "process " + held + " open", Cause::kDeviceBusy,
             "stop that program (a print spooler's backend?) or let it finish, then retry");
    } else {
        // Finding nobody is a pass just when every process could be looked at; otherwise it proves
        // too little and becomes a note.
        Add(report, "held open", unseen ? CheckVerdict::kNote : CheckVerdict::kPass,
            unseen ? "no process of yours holds it open; other users' processes cannot be looked at without root"
                   : "no process holds it open");
    }
}

void CheckSpooler(DoctorReport* report, const std::vector<std::string>& keys) {
    std::string configuration;
    std::string path;
    if (!ReadSpoolerConfiguration(&configuration, &path)) {
        // The path is set even when the read fails, which lets this tell a file that exists but
        // cannot be read from one that is not there.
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
    // A note, not a failure: a queue that merely points at the device does not hold it, so the
    // printer is still asked afterwards.
    Add(report, "spooler queue", CheckVerdict::kNote, "print spooler queue " + names + " points at it",
        "the spooler opens it while it prints: pause the queue (cupsdisable QUEUE) during the test");
}

// False is kept for usage errors, with the words in error. A device that is absent or unsuitable
// is a finding: it goes into the report and the function returns true.
bool DoctorUsb(const TargetRequest& request, const Invocation& asking, DoctorReport* report, std::string* error) {
    tool::UsbId id;
    const bool named = !request.address.empty();
    if (named && !tool::ParseUsbId(request.address, &id)) {
        *error = "bad --usb " + tool::Excerpt(request.address) +
                 ": give VID:PID or VID:PID:SERIAL with the IDs in hex, such as 1234:5678";
        return false;
    }
    // A provisional name for the reports that end early; once one device is settled on, its full
    // ID replaces it.
    report->target = named ? "usb:" + request.address : "usb";
    std::vector<tool::UsbDeviceInfo> devices;
    std::string listError;
    if (!UsbDevices().List(&devices, &listError)) {
        Fail(report, "exists", listError, Cause::kOpenFailed,
             "check that this machine has USB and that /sys is mounted");
        return true;
    }
    std::vector<tool::UsbDeviceInfo> fitting;
    for (const tool::UsbDeviceInfo& device : devices) {
        // A named target is matched by ID even if it does not look like a printer, so the checks
        // below can say why it is none. Without a name, just devices that look like receipt
        // printers are considered.
        if (named ? !tool::MatchingDevices({device}, id).empty() : tool::LooksLikeReceiptPrinter(device)) {
            fitting.push_back(device);
        }
    }
    if (fitting.empty()) {
        Fail(report, "exists",
             named ? "no USB device " + request.address + " is attached" : "no USB receipt printer is attached",
             Cause::kNoDevice, "connect the printer and switch it on; morvane list shows what this machine sees");
        return true;
    }
    // The checks describe a single device, so the choice is left to the user instead of taking the
    // first.
    if (fitting.size() > 1) {
        *error =
            "more than one USB device fits --usb " + tool::Excerpt(request.address) + ": name one by VID:PID:SERIAL";
        return false;
    }
    const tool::UsbDeviceInfo& device = fitting[0];
    // From here on the report names the device that was found, also when the user gave no ID.
    report->target = "usb:" + tool::UsbTargetId(device);
    Add(report, "exists", CheckVerdict::kPass,
        tool::FormatUsbId(device.vendor, device.product) + " on bus " + std::to_string(device.bus) + ", address " +
            std::to_string(device.address) +
            (device.productName.empty() ? "" : " (" + device.maker + " " + device.productName + ")"));
    const std::optional<tool::UsbPrinterLink> link = tool::FindPrinterInterface(device);
    // Without such an interface there is nothing to send to, so access, drivers and holders are
    // not looked at.
    if (!link) {
        Fail(report, "printer interface", "no printer or vendor-class interface with a bulk OUT endpoint",
             Cause::kNotADevice, "this device is not a printer the command can reach; morvane list shows the printers");
        return true;
    }
    // Anything but the printer class is called a vendor class, which holds because the search is
    // for these two kinds.
    const uint8_t interfaceClass = link->interface->interfaceClass;
    Add(report, "printer interface", CheckVerdict::kPass,
        "interface " + std::to_string(link->interface->number) +
            (interfaceClass == tool::kUsbPrinterClass ? ", printer class" : ", vendor class") +
            (link->in != nullptr ? ", bulk OUT and IN (replies come back)"
                                 : ", bulk OUT only (no replies: a one-way link)"));
    CheckAccess(report, device.DevicePath(), tool::UsbUdevMatch(device.vendor, device.product));
    const std::string& driver = link->interface->driver;
    // No outcome here is a failure: --usb takes the interface from a driver for the test, so a
    // driver does not stop the printer from being asked.
    if (driver.empty()) {
        Add(report, "kernel driver", CheckVerdict::kPass, "no kernel driver holds the interface");
    } else if (driver == "usblp") {
        Add(report, "kernel driver", CheckVerdict::kNote,
            "the kernel's printer driver holds the interface: --device /dev/usb/lpN reaches it as well, and --usb "
            "detaches the driver for the test and gives it back");
    } else {
        Add(report, "kernel driver", CheckVerdict::kNote, "kernel driver " + driver + " holds the interface",
            "it may be no printer (a serial adapter's driver?); --usb takes the interface from that driver for the "
            "test");
    }
    CheckHolders(report, {device.DevicePath()});
    // A queue may name the device by its path or by its serial number, as in a URI ending in
    // "?serial=ABC123". A device without a serial number adds no second key, because a bare
    // "serial=" would fit the queue of any printer that has one.
    std::vector<std::string> keys{device.DevicePath()};
    if (!device.serial.empty()) keys.push_back("serial=" + device.serial);
    CheckSpooler(report, keys);
    // Asks by the ID of the device just checked, not by the user's words, so the answer belongs to
    // the same printer even when no ID was given.
    AskAndAdd({.kind = TargetKind::kUsb, .address = tool::UsbTargetId(device)}, asking, report);
    return true;
}

// The udev match for a printer device file: by the printer's IDs when sysfs
// tells them.
std::string DeviceFileMatch(const std::string& path) {
    // For "/dev/usb/lp0" this is "lp0". A path without a slash is kept whole, since npos + 1 wraps
    // to 0.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The device link leads to the USB interface; the vendor and product IDs belong to the USB
    // device one level above it.
    const std::string usb = "/sys/class/usbmisc/" + name + "/device/..";
    const std::string vendor = tool::SysfsLine(usb + "/idVendor");
    const std::string product = tool::SysfsLine(usb + "/idProduct");
    // Both IDs are needed for a rule that fits this printer, so if either is missing the general
    // match for printer files is used.
    if (vendor.empty() || product.empty()) return tool::UdevMatch(path, tool::DeviceKind::kPrinter);
    return "SUBSYSTEM==\"usbmisc\", KERNEL==\"lp[0-9]*\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" +
           product + "\"";
}

// Has no usage errors of its own, hence no return value: the caller has already refused an empty
// path. The first two checks end the report, as the later ones make no sense without a character
// device.
void DoctorFile(const TargetRequest& request, const Invocation& asking, DoctorReport* report) {
    const bool serial = request.kind == TargetKind::kSerial;
    const std::string& path = request.address;
    const std::string name = path.substr(path.rfind('/') + 1);
    report->target = (serial ? "serial:" : "device:") + path;
    struct stat info {};
    // stat() follows links, so a by-id link to the device passes as the device itself.
    if (stat(path.c_str(), &info) != 0) {
        Fail(report, "exists", "no such file " + path, Cause::kNoDevice,
             serial ? "check the name (morvane list shows the serial ports)"
                    : "check that the printer is connected and switched on (morvane list shows the printers)");
        return;
    }
    // A regular file would accept the bytes as readily as a printer, so it is turned away before
    // anything is asked.
    if (!S_ISCHR(info.st_mode)) {
        Fail(report, "exists", path + " is not a character device", Cause::kNotADevice,
             "give the printer's device file");
        return;
    }
    const std::string sysfs = (serial ? "/sys/class/tty/" : "/sys/class/usbmisc/") + name;
    Add(report, "exists", CheckVerdict::kPass, path + " is there");
    // The kernel can keep ttyS names for ports that have no hardware, so the file being there
    // proves little. A type of "0" tells of that case. The other checks still run, but this
    // failure keeps the port from being asked.
    if (serial && name.rfind("ttyS", 0) == 0 && tool::SysfsLine(sysfs + "/type") == "0") {
        Fail(report, "uart", "no UART is behind " + path, Cause::kNoDevice,
             "this port has no hardware; a USB adapter shows as /dev/ttyUSBN or /dev/ttyACMN");
    }
    CheckAccess(report, path, serial ? tool::UdevMatch(path, tool::DeviceKind::kSerial) : DeviceFileMatch(path));
    const std::string driver = tool::LinkedName(sysfs + "/device/driver");
    // A driver that cannot be found out adds no check at all, as that says nothing for or against
    // the port.
    if (!driver.empty()) Add(report, "kernel driver", CheckVerdict::kPass, "kernel driver " + driver);
    CheckHolders(report, {path});
    if (serial) {
        std::string lockFile;
        const Holder locker = SerialLockHolder(path, &lockFile);
        // Three outcomes by pid: above 0 a living process, which fails the report; below 0 a stale
        // lock, which is just a note, so the port is still asked; 0 for no lock file.
        if (locker.pid > 0) {
            Fail(report, "lock file",
                 "locked by process " + std::to_string(locker.pid) + " (" + locker.command + ") in " + lockFile,
                 Cause::kDeviceBusy, "stop that program (a terminal program or modem manager?) and retry");
        } else if (locker.pid < 0) {
            Add(report, "lock file", CheckVerdict::kNote, "stale lock file " + lockFile + " (its process is gone)",
                "remove it: rm " + lockFile);
        } else {
            Add(report, "lock file", CheckVerdict::kPass, "no lock file for " + name);
        }
    }
    CheckSpooler(report, {path});
    // Both routes ask just when no check so far has failed. The serial one also searches for the
    // rate.
    if (serial) {
        AskOverSerial(request, asking, report);
    } else {
        AskAndAdd(request, asking, report);
    }
}

// A network printer has no device file, driver or holders to look at, so the connection itself is
// the first check. False means the address could not be parsed.
bool DoctorTcp(const TargetRequest& request, const Invocation& asking, DoctorReport* report, std::string* error) {
    tool::HostPort address;
    // An address without a port gets kRawPrintPort.
    if (!tool::ParseHostPort(request.address, kRawPrintPort, &address)) {
        *error = "bad --tcp " + tool::Excerpt(request.address) + ": give HOST or HOST:PORT";
        return false;
    }
    report->target = "tcp:" + tool::FormatHostPort(address);
    // Asks directly instead of through AskAndAdd, so that an open failure is listed as "port
    // answers" and a connection that was taken gets its own pass before the status checks.
    const PrinterAnswer answer = AskPrinter(request, asking);
    if (!answer.result.opened) {
        AddOpenFailure(answer.result, "port answers", report);
        return true;
    }
    Add(report, "port answers", CheckVerdict::kPass, "port " + std::to_string(address.port) + " took the connection");
    AddAnswerChecks(answer, TargetKind::kTcp, report);
    return true;
}

}  // namespace

bool DoctorTarget(const TargetRequest& request, const LinkOptions& link, DoctorReport* report, std::string* error) {
    *report = DoctorReport{};
    // The printer is asked as the status command asks it, with no trace.
    Invocation asking;
    asking.command = Command::kStatus;
    asking.link = link;
    // Cleared on the copy, so the caller's link options keep their trace.
    asking.link.trace.clear();
    switch (request.kind) {
    case TargetKind::kUsb: return DoctorUsb(request, asking, report, error);
    case TargetKind::kTcp: return DoctorTcp(request, asking, report, error);
    case TargetKind::kDevice:
    case TargetKind::kSerial:
        // Refused here for both kinds, because DoctorFile takes a path for granted.
        if (request.address.empty()) {
            *error = "a device path is empty";
            return false;
        }
        DoctorFile(request, asking, report);
        return true;
    // A virtual printer has nothing to diagnose and leaves the switch for the usage error below.
    case TargetKind::kVirtual: break;
    }
    *error = "doctor checks real printers only";
    return false;
}

// Finding nothing is itself reported as a failed check, so it goes through the same output as
// other reports and makes the exit status 1.
DoctorReport NoPrinterFound(const std::string& usbError) {
    DoctorReport report;
    report.target = "this machine";
    std::string detail =
        "morvane list finds no printer here: no USB printer, printer device file or serial port with a "
        "device behind it";
    // Tells an empty machine from one where USB could not be searched, in which case a printer may
    // be attached after all.
    if (!usbError.empty()) detail += " (USB could not be looked at: " + usbError + ")";
    Fail(&report, "printers found", detail, Cause::kNoPrinterFound);
    return report;
}

int RunDoctor(const Invocation& invocation) {
    TextStyle style;
    style.colour = TerminalCodesWanted(invocation.output.color, platform::OutputGoesToTerminal(),
                                       platform::Environment("NO_COLOR"), platform::Environment("TERM"));
    bool failed = false;
    size_t written = 0;
    CRunSummary summary;
    // Everything that follows from a finished report happens here, so reports from the survey and
    // from the targets count alike.
    const auto write = [&](const DoctorReport& report) {
        WriteDoctor(report, invocation.output.json, style, stdout);
        // A serial port asked at every rate takes a while: each target's
        // lines show as it ends.
        std::fflush(stdout);
        ++written;
        failed = failed || report.Failed();
        // There may be no headline check, and the summary then gets neither cause nor remedy.
        const DoctorCheck* first = HeadlineCheck(report);
        summary.Add(DoctorWord(report), first != nullptr ? first->cause : nullptr,
                    first != nullptr ? std::string_view(first->HeadlineRemedy()) : std::string_view(), report.target);
    };
    // A copy, since the survey below adds the printers it finds.
    std::vector<TargetRequest> requests = invocation.targets.requests;
    if (requests.empty()) {
        std::vector<FoundPrinter> found;
        std::string error;
        const std::chrono::milliseconds timeout(invocation.link.timeoutMilliseconds);
        const bool usbSeen = SurveyMachine({}, timeout, &found, &error);
        // A failed USB search does not end the run: printers found by other means are still
        // checked.
        if (!usbSeen) std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        for (const FoundPrinter& printer : found) {
            // Keeps what follows the first space, so "--device /dev/usb/lp0" gives "/dev/usb/lp0".
            // A target without a space is kept whole.
            const std::string value = printer.target.substr(printer.target.find(' ') + 1);
            requests.push_back({printer.kind, value});
        }
        // The requests are empty as well in this case, so the loop below does nothing and this
        // report is the whole output.
        if (found.empty()) write(NoPrinterFound(usbSeen ? std::string() : error));
    }
    for (const TargetRequest& request : requests) {
        DoctorReport report;
        std::string error;
        // A usage error ends the run with status 2 at once. Reports already written stay, but
        // later targets are not checked and no summary follows.
        if (!DoctorTarget(request, invocation.link, &report, &error)) {
            std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
            return 2;
        }
        write(report);
    }
    // The summary is text and would spoil JSON output; for a single report it would just repeat
    // it.
    if (!invocation.output.json && written > 1) std::fputs(summary.Text().c_str(), stdout);
    std::fflush(stdout);
    // 1 when at least one report failed, 0 when notes and passes were all there was.
    return failed ? 1 : 0;
}

}  // namespace morvane::cli
