#pragma once
// Raw operations on a serial line (termios), behind an interface so that the polling
// tests can script a port. The serial layer (serial/ComPort.h) builds the program's
// com_ routines, debug lines included, on top of these.
#include <string>

namespace tepora {

// Stop-bit value that stands for one and a half stop bits (valid with 5 data bits only).
inline constexpr int OneAndHalfStopBits = 15;

// A serial line's configuration as the program sets it.
struct LineSettings {
    int baud = 9600;
    char parity = 'N'; // 'N', 'E' or 'O'; also 'M' (mark) and 'S' (space)
    int dataBits = 8;  // 5..8
    int stopBits = 1;  // 1 or 2, or OneAndHalfStopBits
    bool operator==(const LineSettings&) const = default;
};

// The error convention of every call on a line: a failure returns -1 (false for the
// calls that answer yes or no) and leaves its cause in errno; "nothing there" is no
// failure (0 bytes waiting, 0 bytes read). Among the failures, DeviceGone(errno) picks
// out those that mean the device itself has gone away (an unplugged adapter, an
// instrument switched off behind a USB converter, a pseudo-terminal whose other end
// was closed): a hung-up line, reported as EIO, and EIO, ENXIO and ENODEV from the
// driver. Nothing on such a descriptor works again; it is only good for Close.
class ISerialIo {
public:
    virtual ~ISerialIo() = default;
    // Open the device read-write, exclusively, without becoming its controlling
    // terminal. Returns a descriptor (0 or more) or -1 with errno set: a device that
    // another exclusive open holds (of any program, this one included) is refused, and
    // so is a path that is no terminal (ENOTTY).
    virtual int Open(const std::string& path) = 0;
    // Current configuration of the line; false (errno set) when it cannot be read.
    virtual bool GetState(int fd, LineSettings& settings) = 0;
    // Apply settings in raw mode, receiver on, no modem control, no flow control,
    // reads that return at once. False with errno set on failure (EINVAL for settings
    // that no line can do or that the driver did not keep); the line then stays as it
    // was.
    virtual bool SetState(int fd, const LineSettings& settings) = 0;
    // Number of received bytes waiting (0: nothing waiting), or -1 with errno set.
    // A hang-up may take with it what had arrived before it.
    virtual int BytesWaiting(int fd) = 0;
    // Read up to n bytes without blocking. Returns bytes read (0: nothing waiting), or
    // -1 with errno set.
    virtual int Read(int fd, char* buffer, int n) = 0;
    // Write one byte without blocking. Returns 1, or -1 with errno set (EAGAIN when
    // the output queue is full).
    virtual int WriteByte(int fd, char c) = 0;
    // Wait until all output has been sent; false with errno set when the wait failed.
    virtual bool Drain(int fd) = 0;
    virtual void Close(int fd) = 0;
};

// True for the errno values that mean the device is gone (see ISerialIo).
bool DeviceGone(int error);

ISerialIo& SerialIo();
// Install a serial line (nullptr restores the termios implementation). Call it while no
// port is open and no polling timer runs; the object must outlive every use.
void SetSerialIo(ISerialIo* io);
// The termios implementation itself, whatever is installed (for wrappers in tests).
ISerialIo& TermiosSerialIo();

} // namespace tepora
