// A build without the virtual printer (its libpng and FreeType are not to be
// had for every system, Windows among them): its commands and targets say
// so, as usage errors.
#include <cstdio>

#include "cli/CTarget.h"
#include "cli/VirtualCommands.h"
#include "cli/VirtualProfile.h"

namespace morvane::cli {
namespace {

// Ends all four messages below, so each refusal also says what can be done instead.
constexpr char kRealPrinters[] = "test a real printer with --tcp HOST[:PORT] or --serial PORT";

// Status 2 is the one the runner gives for usage errors too, so scripts can tell it from a failed
// test, which is 1.
int Absent(const Invocation& invocation) {
    std::fprintf(stderr, "morvane: %s is not part of this build, which has no virtual printer: %s\n",
                 CommandName(invocation.command), kRealPrinters);
    return 2;
}

}  // namespace

// These three have the same signatures as the ones in VirtualCommands.cpp, so a program links one
// of the two files, not both.
int RunEmulate(const Invocation& invocation) { return Absent(invocation); }
int RunRender(const Invocation& invocation) { return Absent(invocation); }
int RunDecode(const Invocation& invocation) { return Absent(invocation); }

// Null is the failure and the message its reason; the settings asked for are not looked at.
std::shared_ptr<vp::PrinterProfile> MakeConfiguredProfile(const std::string&, const std::vector<vp::ProfileSetting>&,
                                                          std::string* error) {
    *error = std::string("the virtual printer is not part of this build: ") + kRealPrinters;
    return nullptr;
}

std::unique_ptr<CTarget> MakeDryRunTarget(const TargetRequest&, const Invocation&, std::string* error) {
    *error = std::string(
                 "a dry run on /dev/null answers the test's queries with the virtual printer, which is not part "
                 "of this build: ") +
             kRealPrinters;
    return nullptr;
}

// RunFleet makes every target before it tests the first, so a null from here, passed on, ends the
// run with nothing tested.
std::unique_ptr<CTarget> MakeVirtualTarget(const TargetRequest&, const Invocation&, size_t, size_t,
                                           std::string* error) {
    *error = std::string("the virtual printer (--virtual, the target when none is given) is not part of this build: ") +
             kRealPrinters;
    return nullptr;
}

}  // namespace morvane::cli
