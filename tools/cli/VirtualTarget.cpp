#include "cli/CTarget.h"

#include <cstdio>

#include "cli/Json.h"
#include "cli/VirtualProfile.h"
#include "virtualprinter/Profile.h"
#include "virtualprinter/VirtualPrinter.h"

namespace morvane::cli {
namespace {

// "testpage.png" for the only target, "testpage-2.png" for the second of many.
std::string NumberedPath(const std::string& path, size_t index, size_t count) {
    if (count <= 1) return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t split = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, split) + "-" + std::to_string(index + 1) + path.substr(split);
}

class CVirtualTarget final : public CTarget {
public:
    CVirtualTarget(std::string label, std::shared_ptr<vp::PrinterProfile> profile, vp::FaultPlan faults,
                   std::string pngPath)
        : CTarget(std::move(label)), port(std::move(profile), faults), pngPath(std::move(pngPath)) {}

    bool Open(std::string*) override { return true; }
    tool::CPortBackend& Port() override { return port; }

    bool Finish(const Invocation& invocation, int32_t, TargetExtras* extras, std::string* error) override {
        if (invocation.command == Command::kDrawer) {
            std::string list;
            for (const vp::DrawerKick& kick : port.DrawerKicks()) {
                extras->lines.push_back("drawer kick seen on connector " + std::to_string(kick.connector) + ": on " +
                                        std::to_string(kick.onMillis) + " ms, off " + std::to_string(kick.offMillis) +
                                        " ms");
                if (!list.empty()) list += ",";
                list += "{\"connector\":" + std::to_string(kick.connector) +
                        ",\"onMillis\":" + std::to_string(kick.onMillis) +
                        ",\"offMillis\":" + std::to_string(kick.offMillis) + "}";
            }
            if (list.empty()) extras->lines.push_back("the virtual printer saw no drawer kick");
            extras->jsonFields.push_back("\"drawerKicks\":[" + list + "]");
            return true;
        }
        if (!port.WritePng(pngPath, error)) return false;
        extras->lines.push_back("page written to " + pngPath);
        extras->jsonFields.push_back("\"png\":" + JsonString(pngPath));
        return true;
    }

private:
    vp::CVirtualPort port;
    std::string pngPath;
};

}  // namespace

std::shared_ptr<vp::PrinterProfile> MakeConfiguredProfile(const std::string& name,
                                                          const std::vector<std::string>& settings,
                                                          std::string* error) {
    std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile(name.empty() ? "80mm" : name, error);
    if (!profile) return nullptr;
    for (const std::string& setting : settings) {
        std::string why;
        if (!vp::ApplyProfileSetting(*profile, setting, &why)) {
            *error = "bad --set " + setting + ": " + why;
            return nullptr;
        }
    }
    return profile;
}

std::unique_ptr<CTarget> MakeVirtualTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                           size_t count, std::string* error) {
    const std::string profileName = !request.address.empty() ? request.address : invocation.profile;
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile(profileName, invocation.settings, error);
    if (!profile) return nullptr;
    vp::FaultPlan faults;
    faults.busyEveryNthWrite = invocation.faults.busyEveryNthWrite;
    faults.splitReplies = invocation.faults.splitReplies;
    faults.silent = invocation.faults.silent;
    faults.baud = invocation.faults.baud;
    faults.unplugAfterBytes = invocation.faults.unplugAfterBytes;
    return std::make_unique<CVirtualTarget>("virtual:" + profile->profileName, std::move(profile), faults,
                                            NumberedPath(invocation.png, index, count));
}

}  // namespace morvane::cli

