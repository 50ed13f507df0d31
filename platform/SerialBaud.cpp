// The line settings go through the kernel's termios2 interface: it takes
// any baud rate (BOTHER), and unlike the C library's tcsetattr it does not
// fail when a device adjusts a setting it cannot do (a pty keeps 8N).
// Kept apart from SerialPort.cpp: these kernel headers cannot be included
// together with the C library's <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

#include "platform/SerialPort.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace ondalink::platform {

int ApplySerialSettings(int fd, const SerialSettings& s) {
    if (s.baudRate <= 0) {
        return EINVAL;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (s.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            return EINVAL;  // Linux has no 4-bit characters
    }
    switch (s.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            tio.c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SerialParity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (s.stopBits != SerialStopBits::One) {
        tio.c_cflag |= CSTOPB;
    }
    if (s.parityCheck) {
        tio.c_iflag |= INPCK;
    } else {
        tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    }
    switch (s.flow) {
        case SerialFlow::None:
        case SerialFlow::DtrDsr:
            tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
            break;
        case SerialFlow::RtsCts:
            tio.c_cflag |= CRTSCTS;
            break;
        case SerialFlow::XonXoff:
            tio.c_iflag |= IXON | IXOFF;
            break;
        case SerialFlow::Keep:
            break;
    }
    tio.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(s.baudRate);
    tio.c_ospeed = static_cast<speed_t>(s.baudRate);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return errno;
    }
    return 0;
}

int GetSerialBaudRate(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return -1;
    }
    return static_cast<int>(tio.c_ospeed);
}

bool GetSerialStopBitsTwo(int fd) {
    struct termios2 tio {};
    return ioctl(fd, TCGETS2, &tio) == 0 && (tio.c_cflag & CSTOPB) != 0;
}

}  // namespace ondalink::platform
