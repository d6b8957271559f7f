/*
 * Turns a stream of printer bytes into a PNG, a command listing, notes and a cut count. Each call
 * runs the bytes through its own virtual printer, collects the text results, then writes the
 * picture to a numbered file in the scratch directory, reads it back into memory and deletes it.
 * The bounded file reader does that last read and is open to other callers too.
 */
#include "ui/PagePicture.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "virtualprinter/render/Bitmap.h"
#include "virtualprinter/server/StreamPrinter.h"

namespace morvane::ui {

bool ReadWholeFile(const std::string& path, size_t most, std::vector<uint8_t>* bytes, std::string* error) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = "reading " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "reading " + path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked before the append, so `bytes` never grows past `most`; a file of exactly `most`
        // bytes still passes.
        if (bytes->size() + size_t(n) > most) {
            *error = "reading " + path + ": larger than " + std::to_string(most) + " bytes";
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    return ok;
}

DrawnStream DrawStream(const std::vector<uint8_t>& bytes, std::shared_ptr<const vp::PrinterProfile> profile,
                       const vp::FaultPlan& faults, const std::string& scratch, size_t maxListing) {
    // Shared by all calls, so two that draw at once in one scratch directory use different file
    // names.
    static std::atomic<uint64_t> pictures{0};
    DrawnStream drawn;
    std::ostringstream listing;
    vp::CStreamPrinter printer(std::move(profile), {.listing = &listing, .page = true, .faults = faults});
    printer.Feed(bytes);
    printer.Finish();
    drawn.listing = listing.str();
    if (drawn.listing.size() > maxListing) {
        // Cuts after a whole line where there is one: with a limit of 10 and the last newline at
        // index 7, 8 bytes stay.
        const size_t cut = drawn.listing.rfind('\n', maxListing);
        drawn.listing.resize(cut == std::string::npos ? maxListing : cut + 1);
        drawn.listing += "... the rest is not shown\n";
    }
    drawn.notes = printer.Page()->Notes();
    drawn.cuts = printer.Page()->Cuts();
    const std::string path = scratch + "/picture-" + std::to_string(pictures.fetch_add(1)) + ".png";
    // The page is at most some metres of paper: a few megabytes of PNG.
    constexpr size_t kMostPng = 64u << 20;
    if (vp::WritePngFile(printer.Page()->Picture(), path, &drawn.error, tool::CSafeFile::Mode::kPublishNew)) {
        ReadWholeFile(path, kMostPng, &drawn.png, &drawn.error);
        unlink(path.c_str());
    }
    return drawn;
}

}  // namespace morvane::ui
