/*
 * Implements the open and close sequence shared by device links and log files, and the way traffic
 * takes into a log. Write and Read of a connection hand their bytes to Log, which calls the
 * logger's DoLog; there FormatText and WriteText turn them into lines and put them into the
 * stream. The file logger adds the file and its rotation by size. Formatting state stays in the
 * logger between calls, so one line can hold several messages. The connection's loggerLock_ is
 * taken before the logger's lock_.
 */
#include "server/link/Connect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace ondalink::server {

// --- TConnection ------------------------------------------------------------

void TConnection::SetActive(bool value) {
    if (value == active_.load()) {
        return;
    }
    if (value) {
        DoBeforeOpen();
        try {
            DoOpen();
        } catch (...) {
            try {
                DoClose();
            } catch (...) {
                // The open error is the one worth reporting.
            }
            throw;
        }
        // Set before DoAfterOpen, so an AfterOpen handler finds the connection active; if it
        // throws, the connection stays open.
        active_.store(true);
        DoAfterOpen();
    } else {
        if (!destroying_) {
            DoBeforeClose();
        }
        DoClose();
        active_.store(false);
        if (!destroying_) {
            DoAfterClose();
        }
    }
}

void TConnection::CheckInactive() const {
    if (Active()) {
        throw EConnectError(SConnectionActive);
    }
}

void TConnection::CheckActive() const {
    if (!Active()) {
        throw EConnectError(SConnectionInactive);
    }
}

void TConnection::DoBeforeOpen() {
    if (BeforeOpen) {
        BeforeOpen(*this);
    }
}

void TConnection::DoBeforeClose() {
    if (BeforeClose) {
        BeforeClose(*this);
    }
}

void TConnection::DoAfterOpen() {
    if (AfterOpen) {
        AfterOpen(*this);
    }
}

void TConnection::DoAfterClose() {
    if (AfterClose) {
        AfterClose(*this);
    }
}

void TConnection::CloseOnDestroy() {
    // Suppresses the close events: their handlers would get an object that is already being
    // destroyed.
    destroying_ = true;
    try {
        SetActive(false);
    } catch (...) {
        // Nothing can report it from a destructor.
    }
}

// --- TLogger ----------------------------------------------------------------

void TLogger::SetAutoOpen(bool value) {
    CheckInactive();
    autoOpen_ = value;
}

void TLogger::DoLog(const std::string& name, uint8_t channel, const std::string& data) {
    if (!Active() && !autoOpen_) {
        return;
    }
    bool accept = true;
    if (AcceptChannel) {
        AcceptChannel(*this, name, channel, accept);
    }
    if (!accept) {
        return;
    }
    std::lock_guard lock(lock_);
    // The state to return to: a logger that was active stays open, as Open and SetActive(true)
    // then do nothing; an inactive one is opened for this text and closed after it.
    const bool wasActive = Active();
    try {
        Open();
        Log(name, channel, data);
    } catch (const std::exception& e) {
        // Runs with lock_ held, so an OnException handler must not call DoLog of this logger.
        DoException(e, name, channel, data);
    }
    try {
        SetActive(wasActive);
    } catch (const std::exception& e) {
        DoException(e, name, channel, data);
    }
}

void TLogger::Log(const std::string& name, uint8_t channel, const std::string& data) {
    std::string text;
    FormatText(name, channel, text, data);
    WriteText(text);
}

void TLogger::DoException(const std::exception& e, const std::string& name, uint8_t channel, const std::string& data) {
    if (OnException) {
        OnException(*this, e, name, channel, data);
    }
}

// --- TStreamLogger ----------------------------------------------------------

TStreamLogger::TStreamLogger(platform::Clock& clock) : clock_(clock) {}

std::string TStreamLogger::Stamp() const {
    platform::LocalTime t = clock_.LocalNow();
    // The fields are zero-padded: with a four-digit year the stamp is 24 characters, which count
    // towards the line length in FormatText.
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}.{:03})", t.day, t.month, t.year, t.hour, t.minute, t.second,
                       t.millisecond);
}

bool TStreamLogger::DoDivideStream(const std::string& name, uint8_t channel, size_t& index, std::string& text) {
    bool divide = false;
    if (OnDivideStream) {
        OnDivideStream(*this, name, channel, text, index, divide);
    }
    return divide;
}

void TStreamLogger::WriteText(const std::string& text) {
    if (stream_) {
        stream_->Write(text);
    }
}

void TStreamLogger::DoOpen() {
    if (stream_) {
        stream_->SeekToEnd();
    }
}

// With the default flags on a new logger, name "UPS", channel 1 and bytes 05 06 give a line end
// and "UPS-01)05 06 "; a reply 07 on channel 2 gives a line end and "UPS-02)07 ". More bytes of
// the same name and channel go on in the current line. column_ counts the characters of that line,
// and 0 makes the next byte get its prefixes again.
void TStreamLogger::FormatText(const std::string& name, uint8_t channel, std::string& out, const std::string& data) {
    using F = TLogFormatFlag;
    const bool hex = logFlags_.Contains(F::lfHexadecimal);
    const std::string channelText = fmt::format("{:02X})", channel) + (hex ? "" : " ");
    auto append = [&](const std::string& s) {
        out += s;
        column_ += static_cast<int>(s.size());
    };
    for (size_t i = 0; i < data.size(); ++i) {
        bool atLineStart = column_ == 0;
        // The tests stop at the first hit, so the handler is asked only when neither name nor
        // channel divides. It gets i by reference: bytes it steps over are not logged, and
        // stepping past the end stops the loop.
        if ((logFlags_.Contains(F::lfDivideNames) && name != lastName_) ||
            (logFlags_.Contains(F::lfDivideChannels) && channel != lastChannel_) ||
            (logFlags_.Contains(F::lfDivideStream) && DoDivideStream(name, channel, i, out))) {
            column_ = 0;
            atLineStart = false;
            if (i >= data.size()) {
                break;
            }
        }
        const char c = data[i];
        const bool startOfLine = column_ == 0;
        if (startOfLine) {
            if (!atLineStart) {
                out += "\r\n";
            }
            // The second half of a CR LF or LF CR pair gets no stamp: the first half has set
            // column_ to 0, and the pair would otherwise be stamped twice.
            const bool secondHalf =
                ((c == '\n' && pendingLineEnd_ == '\r') || (c == '\r' && pendingLineEnd_ == '\n')) &&
                name == lastName_ && channel == lastChannel_;
            if (logFlags_.Contains(F::lfStamp) && !secondHalf) {
                append(Stamp());
            }
        }
        if ((name != lastName_ || startOfLine) && logFlags_.Contains(F::lfInsertName)) {
            append(name + "-");
            if (logFlags_.Contains(F::lfInsertChannel)) {
                append(channelText);
            }
        } else if ((channel != lastChannel_ || startOfLine) && logFlags_.Contains(F::lfInsertChannel)) {
            append(channelText);
        }
        // Stored with the byte: without this the next byte of the same message would divide again.
        lastChannel_ = channel;
        lastName_ = name;
        if (hex) {
            append(fmt::format("{:02X} ", static_cast<unsigned char>(c)));
        } else {
            append(std::string(1, c));
        }
        if (c == '\r' || c == '\n') {
            column_ = 0;
            // A completed pair is used up: CR LF CR leaves only the last CR pending. Two equal
            // line ends do not pair.
            const bool completesPair = (pendingLineEnd_ == '\r' || pendingLineEnd_ == '\n') && pendingLineEnd_ != c;
            pendingLineEnd_ = completesPair ? 0 : c;
        } else {
            pendingLineEnd_ = 0;
        }
        // Tested after the byte, so a line may run over: with the limit 80, "UPS-01)" takes 7
        // columns and a hex byte 3, and the line ends after 25 bytes at column 82. 0 turns the
        // limit off. After the last byte no line end is written, as lfAutoCR would double it.
        if (maxLineLength_ != 0 && column_ >= maxLineLength_) {
            if (i + 1 < data.size()) {
                out += "\r\n";
            }
            column_ = 0;
        }
    }
    if (logFlags_.Contains(F::lfAutoCR)) {
        out += "\r\n";
        column_ = 0;
    }
    lastChannel_ = channel;
    lastName_ = name;
}

// --- TFileLogger ------------------------------------------------------------

namespace {

// The log file: an fd opened for writing.
class FileLogStream final : public LogStream {
public:
    explicit FileLogStream(int fd) : fd_(fd) {}
    ~FileLogStream() override { close(fd_); }
    FileLogStream(const FileLogStream&) = delete;
    FileLogStream& operator=(const FileLogStream&) = delete;

    void Write(std::string_view text) override {
        size_t done = 0;
        while (done < text.size()) {
            // write may take only a part of the text; the loop goes on from there, and an
            // interrupting signal just repeats the call.
            ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw EConnectError(fmt::format("cannot write the log file: {}", std::strerror(errno)));
            }
            done += static_cast<size_t>(n);
        }
    }
    int64_t Size() const override {
        struct stat st {};
        return fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    void SeekToEnd() override { lseek(fd_, 0, SEEK_END); }

private:
    int fd_;
};

bool IsIntegerConversion(char c) {
    return c == 'd' || c == 'D' || c == 'u' || c == 'U' || c == 'x' || c == 'X';
}

}  // namespace

TFileLogger::~TFileLogger() {
    CloseOnDestroy();
}

// "ups%.3d.log" with k 2 gives "ups002.log"; "ups.log" stays "ups.log" for k 0 and becomes
// "ups.log.2" for k 2.
std::string TFileLogger::RotationFileName(const std::string& logFile, int k) {
    std::string out;
    const size_t n = logFile.size();
    for (size_t i = 0; i < n; ++i) {
        if (logFile[i] != '%') {
            out += logFile[i];
            continue;
        }
        if (i + 1 < n && logFile[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // % [index:] [-] [width] [.precision] type
        size_t j = i + 1;
        auto digits = [&](size_t& pos) {
            int v = 0;
            while (pos < n && logFile[pos] >= '0' && logFile[pos] <= '9') {
                v = v * 10 + (logFile[pos] - '0');
                if (v > 255) {
                    v = 255;  // a file name needs no wider field
                }
                ++pos;
            }
            return v;
        };
        // These digits may be an index or already the width. Without a colon they are read again:
        // in "%5d" j goes back to the 5. An index is skipped, as k is the only argument.
        size_t save = j;
        digits(j);
        if (j < n && logFile[j] == ':') {
            ++j;
        } else {
            j = save;
        }
        bool left = false;
        if (j < n && logFile[j] == '-') {
            left = true;
            ++j;
        }
        int width = digits(j);
        int precision = 0;
        if (j < n && logFile[j] == '.') {
            ++j;
            precision = digits(j);
        }
        if (j >= n || !IsIntegerConversion(logFile[j])) {
            // Not a conversion this name can take: kept as written.
            out += logFile.substr(i, (j < n ? j + 1 : n) - i);
            i = (j < n ? j : n - 1);
            continue;
        }
        const bool isHex = logFile[j] == 'x' || logFile[j] == 'X';
        std::string number = isHex ? fmt::format("{:X}", static_cast<unsigned>(k)) : std::to_string(k);
        bool negative = !isHex && k < 0;
        if (negative) {
            // The sign is set aside so that the zeros go between it and the digits: -5 with
            // precision 3 gives -005.
            number.erase(0, 1);
        }
        if (static_cast<int>(number.size()) < precision) {
            number.insert(0, static_cast<size_t>(precision) - number.size(), '0');
        }
        if (negative) {
            number.insert(0, "-");
        }
        if (static_cast<int>(number.size()) < width) {
            std::string pad(static_cast<size_t>(width) - number.size(), ' ');
            number = left ? number + pad : pad + number;
        }
        out += number;
        i = j;
    }
    if (k > 0 && out == logFile) {
        return logFile + "." + std::to_string(k);
    }
    return out;
}

void TFileLogger::SetLogFile(const std::string& name) {
    if (Active()) {
        Close();
        logFile_ = name;
        if (!name.empty()) {
            Open();
        }
    } else {
        logFile_ = name;
    }
}

void TFileLogger::DoOpen() {
    const std::string name = RotationFileName(logFile_, 0);
    // O_NOFOLLOW: a link planted in place of the log is never written
    // through; O_NONBLOCK: a FIFO there fails the open instead of holding the
    // link until a reader comes. Only a regular file is written.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        throw EConnectError(fmt::format("cannot open the log file {}: {}", name, std::strerror(errno)));
    }
    struct stat st {};
    // Asks the open fd, not the name, so the answer holds for the very file that will be written.
    // It also catches a FIFO that could be opened because it had a reader.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw EConnectError(fmt::format("cannot open the log file {}: not a regular file", name));
    }
    stream_ = std::make_unique<FileLogStream>(fd);
    TStreamLogger::DoOpen();
}

void TFileLogger::DoClose() {
    stream_.reset();
}

void TFileLogger::WriteText(const std::string& text) {
    TStreamLogger::WriteText(text);
    // Checked after the write, so a text is not split between two files and a file may exceed the
    // limit by its last text. 0 means no limit.
    if (maxFileSize_ > 0 && stream_ && stream_->Size() >= maxFileSize_) {
        Rotate();
    }
}

void TFileLogger::Rotate() {
    // The stream is exchanged directly, not through Close and Open, so the logger stays active and
    // no events are raised.
    stream_.reset();
    if (rotateCount_ == 0) {
        std::remove(RotationFileName(logFile_, 0).c_str());
    } else {
        // From the oldest down, so a target is free before its rename: with count 3, 2 moves to 3,
        // 1 to 2 and 0 to 1. Upwards, the current file would be carried on to step 3 and the
        // others lost.
        for (int k = rotateCount_; k >= 1; --k) {
            // A step that fails leaves its files as they are.
            std::remove(RotationFileName(logFile_, k).c_str());
            std::rename(RotationFileName(logFile_, k - 1).c_str(), RotationFileName(logFile_, k).c_str());
        }
    }
    DoOpen();
}

// --- TLogConnection ---------------------------------------------------------

TLogger* TLogConnection::Logger() const {
    std::lock_guard lock(loggerLock_);
    return logger_;
}

void TLogConnection::SetLogger(TLogger* logger) {
    std::lock_guard lock(loggerLock_);
    logger_ = logger;
}

std::string TLogConnection::LogName() const {
    std::lock_guard lock(loggerLock_);
    return logName_;
}

void TLogConnection::SetLogName(const std::string& name) {
    std::lock_guard lock(loggerLock_);
    logName_ = name;
}

void TLogConnection::DoFormatLog(uint8_t channel, std::string& text) {
    if (OnFormatLog) {
        OnFormatLog(*this, channel, text);
    }
}

void TLogConnection::Log(uint8_t channel, std::string text) {
    // text is a copy, so OnFormatLog can change what is logged but not what Write sends.
    DoFormatLog(channel, text);
    // Held during DoLog: once SetLogger has returned, this connection no longer uses the former
    // logger. Handlers of the logger must therefore not call Logger, SetLogger or LogName of this
    // connection.
    std::lock_guard lock(loggerLock_);
    if (logger_) {
        logger_->DoLog(logName_, channel, text);
    }
}

int TLogConnection::Write(const std::string& text) {
    // Logged first, so the text goes to the logger even when WriteBuf then throws or writes only a
    // part.
    Log(1, text);
    return WriteBuf(text.data(), static_cast<int>(text.size()));
}

int TLogConnection::Read(int count, std::string& text) {
    // The count comes from the device side: one read takes at most this much.
    constexpr int kMaxRead = 65536;
    // A count of 100000 becomes 65536 and the rest is left for a later read. Zero or less reads
    // nothing and gives 0.
    count = count > kMaxRead ? kMaxRead : count;
    text.assign(count > 0 ? static_cast<size_t>(count) : 0, '\0');
    int n = text.empty() ? 0 : ReadBuf(text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (!text.empty()) {
        Log(2, text);  // an empty read would only log a bare line end
    }
    return n;
}

// --- TCommunicationConnection ----------------------------------------------

void TCommunicationConnection::SetOnRxChar(TCommRxCharEvent handler) {
    std::lock_guard lock(rxLock_);
    onRxChar_ = std::move(handler);
}

void TCommunicationConnection::DoRxChar(int count) {
    TCommRxCharEvent handler;
    {
        std::lock_guard lock(rxLock_);
        // The copy is called outside the lock, so the handler may itself call SetOnRxChar. A
        // handler just replaced can therefore still run once more.
        handler = onRxChar_;
    }
    if (handler) {
        handler(*this, count);
    }
}

}  // namespace ondalink::server
