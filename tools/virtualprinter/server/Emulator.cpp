/*
 * Passes the emulator's calls on to the one CServer it owns, adding no state or checks of its own.
 */
#include "virtualprinter/server/Server.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {

CEmulator::CEmulator(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options)
    : server(std::make_unique<CServer>(std::move(profile), std::move(options))) {}

// Defined here because deleting a CServer needs its full type, which Server.h provides.
CEmulator::~CEmulator() = default;

bool CEmulator::Start(std::string* error) { return server->Start(error); }

uint16_t CEmulator::Port() const { return server->Port(); }

unsigned CEmulator::ConnectionLimit() const { return server->ConnectionLimit(); }

void CEmulator::Serve() { server->Serve(); }

// Returns without waiting: it sets a flag and wakes the loop, and Serve returns later, once
// connections and pages are dealt with.
void CEmulator::Stop() { server->Stop(); }

void CEmulator::StopNow() { server->StopNow(); }

uint64_t CEmulator::ConnectionsServed() const { return server->ConnectionsServed(); }

uint64_t CEmulator::FileFailures() const { return server->FileFailures(); }

bool CEmulator::CapturesLost() const { return server->CapturesLost(); }

uint64_t CEmulator::PagesNotDrawn() const { return server->PagesNotDrawn(); }

}  // namespace morvane::vp
