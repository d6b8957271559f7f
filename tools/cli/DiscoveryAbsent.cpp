// A build without Linux's device tree (Windows): finding printers, the
// doctor and USB targets say they are not part of it, as usage errors.
#include <cstdio>

#include "cli/CTarget.h"
#include "cli/Doctor.h"
#include "cli/MachineSurvey.h"

namespace morvane::cli {
namespace {

constexpr char kRealPrinters[] = "give a network printer with --tcp HOST[:PORT] or a COM port with --serial PORT";

}  // namespace

int RunList(const Invocation&) {
    std::fprintf(stderr, "morvane: list is not part of this build: %s\n", kRealPrinters);
    return 2;
}

int RunDoctor(const Invocation&) {
    std::fprintf(stderr, "morvane: doctor is not part of this build: %s\n", kRealPrinters);
    return 2;
}

bool ChooseOnlyPrinter(TargetRequest*, std::string* error) {
    *error = std::string("no target given: ") + kRealPrinters;
    return false;
}

std::unique_ptr<CTarget> MakeUsbTarget(const TargetRequest&, const Invocation&, std::string* error) {
    *error = std::string("USB targets are not part of this build: ") + kRealPrinters;
    return nullptr;
}

}  // namespace morvane::cli
