#include "port/CSerialPort.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "port/DeviceAccess.h"

namespace morvane::tool {
namespace {

struct BaudRow {
    uint32_t baud;
    speed_t speed;
};

constexpr std::array<BaudRow, 22> kBauds{{
    {300, B300},         {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
}};

const BaudRow* FindBaud(uint32_t baud) {
    for (const BaudRow& row : kBauds) {
        if (row.baud == baud) return &row;
    }
    return nullptr;
}

}  // namespace

bool IsSupportedBaud(uint32_t baud) { return FindBaud(baud) != nullptr; }

BaudRange SupportedBaudRange() { return {kBauds.front().baud, kBauds.back().baud}; }

std::unique_ptr<CSerialPort> CSerialPort::Open(const std::string& path, SerialLine line, const std::string& name,
                                               PortTiming timing, std::string* error) {
    const BaudRow* baud = FindBaud(line.baud);
    if (baud == nullptr) {
        *error = std::to_string(line.baud) + " baud is not a rate this system can set";
        return nullptr;
    }
    const int fd = OpenDevice(path, DeviceKind::kSerial, error);
    if (fd < 0) return nullptr;

    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        *error = path + " is not a serial port (" + std::strerror(errno) + "): use --device for a printer device file";
        close(fd);
        return nullptr;
    }
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (line.rtsCts) settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 0 a read without data returns 0, which would look like a
    // hang-up; with 1 the non-blocking read says EAGAIN instead.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, baud->speed);
    cfsetospeed(&settings, baud->speed);
    termios applied{};
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &applied) != 0 || cfgetospeed(&applied) != baud->speed) {
        *error = "the driver of " + path + " refused " + std::to_string(line.baud) + " baud 8N1: try another --baud";
        close(fd);
        return nullptr;
    }
    // What the printer sent before this run is no reply to our queries.
    tcflush(fd, TCIOFLUSH);

    // A slow line drains its buffer slowly: a write waits for at least the
    // time a few hundred bytes take before it says busy.
    const auto drain = std::chrono::milliseconds(512ull * 10 * 1000 / line.baud);
    if (timing.busyWait < drain) timing.busyWait = drain;
    // A reply ends when the line stays quiet for a few character times.
    const auto quiet = std::chrono::milliseconds(4ull * 10 * 1000 / line.baud + 1);
    if (timing.characterGap < quiet) timing.characterGap = quiet;
    return std::unique_ptr<CSerialPort>(new CSerialPort(fd, name.empty() ? path : name, timing));
}

}  // namespace morvane::tool
