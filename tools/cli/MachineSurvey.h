// Every printer this machine can reach: USB printers, printer device files,
// serial ports with a device behind them, and the network printers named.
#pragma once

#include <string>
#include <vector>

#include "cli/SurveyResult.h"
#include "port/UsbDevices.h"

namespace morvane::cli {

// The USB printers `devices` lists, in a survey's terms.
std::vector<FoundPrinter> UsbPrinters(const std::vector<tool::UsbDeviceInfo>& devices);
// /dev/usb/lpN for each printer the kernel's printer driver has.
std::vector<FoundPrinter> PrinterDeviceFiles();
// ttyS ports with a UART, and every ttyUSB and ttyACM port.
std::vector<FoundPrinter> SerialPorts();
// Whether each network printer's port takes a connection within `timeout`.
std::vector<FoundPrinter> NetworkPrinters(const std::vector<std::string>& hosts, std::chrono::milliseconds timeout);

// All of them, each network printer given `timeout` to take a connection;
// false with a message when USB could not be looked at (the rest is still
// filled in).
bool SurveyMachine(const std::vector<std::string>& tcpHosts, std::chrono::milliseconds timeout,
                   std::vector<FoundPrinter>* found, std::string* error);

// The one receipt printer this machine has, for a test given no target: a
// USB printer by the rules --usb takes one by, through the device file the
// kernel's printer driver made for it where there is one, or a printer
// device file of its own. False with what was found and the target for
// each when there is none or more than one.
bool ChooseOnlyPrinter(TargetRequest* chosen, std::string* error);

// The commands' runs; each returns the exit status.
int RunList(const Invocation& invocation);

}  // namespace morvane::cli
