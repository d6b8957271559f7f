/*
 * Builds the two targets in which a virtual printer answers: one that stands alone, and one for a
 * dry run, whose bytes go to a device path while the virtual printer supplies the replies. Both
 * factories make a profile through MakeConfiguredProfile first and return null when that fails.
 * The standalone target has its port from construction, so its Open does nothing, while the dry
 * run has a port only after Open has succeeded. When a command ends, Finish takes the drawer kicks
 * or the page picture straight from the standalone target's virtual printer.
 */
#include "cli/CTarget.h"

#include <cstdio>

#include "cli/VirtualProfile.h"
#include "common/SafeFile.h"
#include "port/CDevicePort.h"
#include "port/CWholeReplyPort.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::cli {
namespace {

constexpr char kStandardOutput[] = "standard output";

// "testpage.png" for the only target, "testpage-2.png" for the second of
// many; standard output ("-") takes the one virtual printer's page.
std::string NumberedPath(const std::string& path, size_t index, size_t count) {
    if (count <= 1 || path == "-") return path;
    const size_t slash = path.rfind('/');
    // A dot counts only after the last slash, so that a dot in a directory name is left alone:
    // "out.d/page" has no extension and becomes "out.d/page-2" for the second target.
    const size_t dot = path.rfind('.');
    const size_t split = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    // The index counts from 0 and the names from 1, so with three targets "testpage.png" becomes
    // "testpage-1.png" at index 0.
    return path.substr(0, split) + "-" + std::to_string(index + 1) + path.substr(split);
}

class CVirtualTarget final : public CTarget {
public:
    CVirtualTarget(std::string label, std::shared_ptr<vp::PrinterProfile> profile, vp::FaultPlan faults,
                   std::string pngPath)
        : CTarget(std::move(label)),
          port(std::move(profile), faults),
          wholeReplies(port),
          pngPath(std::move(pngPath)) {}

    bool Open(std::string*) override { return true; }
    bool Simulated() const override { return true; }
    // No path and "-" name no file, so there is nothing to check. Any other path is checked by
    // itself first and then entered in `files` under its option name.
    bool CheckOutputs(tool::COutputFiles* files, std::string* why) const override {
        if (pngPath.empty() || pngPath == "-") return true;
        if (!tool::CheckOutputFile(pngPath, why)) {
            *why = "bad --png: " + *why;
            return false;
        }
        return files->AddOutput("--png", pngPath, why);
    }
    // The host reads whole replies, however the printer hands them over.
    tool::CPortBackend& Port() override { return wholeReplies; }

    TargetFacts Finish(const Invocation& invocation) override {
        TargetFacts facts;
        if (invocation.command == Command::kDrawer) {
            // Set even when no kick follows: an empty list says that none was recorded, while
            // after other commands the field stays unset.
            facts.drawerKicks.emplace();
            for (const vp::DrawerKick& kick : port.DrawerKicks()) {
                facts.drawerKicks->push_back({kick.connector, kick.onMillis, kick.offMillis});
            }
        } else if (invocation.command == Command::kPrint && pngPath == "-") {
            // The page is named in the facts only once it has been written; on failure the path
            // keeps its default and facts.error is what was passed along for the reason.
            if (port.WritePng(kStandardOutput, &facts.error, tool::CSafeFile::Mode::kStandardOutput)) {
                facts.pagePath = kStandardOutput;
                facts.pageOnStandardOutput = true;
            }
        } else if (invocation.command == Command::kPrint && port.WritePng(pngPath, &facts.error)) {
            facts.pagePath = pngPath;
        }
        return facts;
    }

private:
    // Must stay declared above wholeReplies, which is constructed from it: members are built in
    // the order of declaration and destroyed in reverse.
    vp::CVirtualPort port;
    tool::CWholeReplyPort wholeReplies;
    std::string pngPath;
};

// The bytes of a dry run go to the device as to any printer's; the replies
// the library needs to lay out its page come from the virtual printer, as
// nothing answers there.
class CDryRunPort final : public tool::CPortBackend {
public:
    CDryRunPort(tool::CPortBackend& device, std::shared_ptr<vp::PrinterProfile> profile)
        : device(device), printer(std::move(profile), vp::FaultPlan{}), answers(printer) {}

    // The caller sees the device's status and count; the virtual printer's own result is dropped.
    // It gets only what the device accepted, so both have seen the same bytes: if the device takes
    // 40 of 100, the printer gets those 40, and the rest follows when the caller writes it again.
    // The count is capped so that no more than the caller's buffer is read.
    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override {
        const uint32_t status = device.Write(bytes, count, accepted);
        uint32_t taken = 0;
        if (*accepted != 0) printer.Write(bytes, *accepted < count ? *accepted : count, &taken);
        return status;
    }
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override {
        return answers.Read(area, capacity, received);
    }
    uint32_t Check() override { return device.Check(); }
    std::u16string PrinterName() override { return device.PrinterName(); }

private:
    // Not owned: the device port has to outlive this object.
    tool::CPortBackend& device;
    vp::CVirtualPort printer;
    tool::CWholeReplyPort answers;
};

class CDryRunTarget final : public CRealLinkTarget {
public:
    CDryRunTarget(const TargetRequest& request, const Invocation& invocation,
                  std::shared_ptr<vp::PrinterProfile> profile)
        : CRealLinkTarget("device:" + request.address),
          path(request.address),
          invocation(invocation),
          profile(std::move(profile)) {
        timing.replyTimeout = std::chrono::milliseconds(invocation.link.timeoutMilliseconds);
    }

    bool Open(std::string* error) override {
        // On failure dryRun stays null, so Port() may be called only after this has returned true.
        port = tool::CDevicePort::Open(path, invocation.test.name, timing, error);
        if (!port) return false;
        dryRun = std::make_unique<CDryRunPort>(*port, profile);
        return true;
    }
    tool::CPortBackend& Port() override { return *dryRun; }
    // What is read during a dry run comes from the virtual printer and tells nothing about the
    // device.
    bool CarriesReplies() const override { return false; }
    bool DryRun() const override { return true; }

private:
    std::string path;
    // Held by reference, so the invocation must outlive the target; Open still reads the test name
    // from it.
    const Invocation& invocation;
    std::shared_ptr<vp::PrinterProfile> profile;
    tool::PortTiming timing;
    // Refers to the port that the base class holds. A derived class's members are destroyed before
    // its base, so this goes first.
    std::unique_ptr<CDryRunPort> dryRun;
};

}  // namespace

std::shared_ptr<vp::PrinterProfile> MakeConfiguredProfile(const std::string& name,
                                                          const std::vector<vp::ProfileSetting>& settings,
                                                          std::string* error) {
    std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile(name.empty() ? "80mm" : name, error);
    if (!profile) return nullptr;
    // Applied in the order given, on top of the built-in values.
    for (const vp::ProfileSetting& setting : settings) vp::ApplySetting(*profile, setting);
    return profile;
}

std::unique_ptr<CTarget> MakeDryRunTarget(const TargetRequest& request, const Invocation& invocation,
                                          std::string* error) {
    // A dry run lays out for the default profile without overrides; the invocation's printer
    // settings are not used here.
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile("", {}, error);
    if (!profile) return nullptr;
    return std::make_unique<CDryRunTarget>(request, invocation, std::move(profile));
}

std::unique_ptr<CTarget> MakeVirtualTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                           size_t count, std::string* error) {
    // The address given with the target wins over the profile option; if both are empty,
    // MakeConfiguredProfile falls back to "80mm".
    const std::string profileName = !request.address.empty() ? request.address : invocation.printer.profile;
    std::shared_ptr<vp::PrinterProfile> profile =
        MakeConfiguredProfile(profileName, invocation.printer.settings, error);
    if (!profile) return nullptr;
    // The label can still read the profile here: std::move only casts, and the pointer is emptied
    // inside make_unique, after all the arguments have been evaluated.
    return std::make_unique<CVirtualTarget>("virtual:" + profile->profileName, std::move(profile),
                                            invocation.printer.faults,
                                            NumberedPath(invocation.printer.png, index, count));
}

}  // namespace morvane::cli
