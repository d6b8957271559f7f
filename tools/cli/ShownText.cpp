/*
 * Copies a printer's or a report's facts and passes text fields of the copy through
 * tool::Printable, so the caller's original keeps its raw text.
 */
#include "cli/ShownText.h"

#include "common/Printable.h"

namespace morvane::cli {
namespace {

void Escape(std::string* text) { *text = tool::Printable(*text); }

}  // namespace

FoundPrinter Shown(const FoundPrinter& printer) {
    FoundPrinter shown = printer;
    Escape(&shown.target);
    Escape(&shown.path);
    // An unset optional holds no strings, and reaching into it would be undefined.
    if (shown.usb) {
        Escape(&shown.usb->id);
        Escape(&shown.usb->maker);
        Escape(&shown.usb->product);
        Escape(&shown.usb->serial);
    }
    Escape(&shown.driver);
    Escape(&shown.error);
    return shown;
}

DoctorReport Shown(const DoctorReport& report) {
    DoctorReport shown = report;
    Escape(&shown.target);
    // By reference, so that the copy's own checks change.
    for (DoctorCheck& check : shown.checks) {
        Escape(&check.name);
        Escape(&check.detail);
        Escape(&check.remedy);
        Escape(&check.headlineRemedy);
    }
    return shown;
}

}  // namespace morvane::cli
