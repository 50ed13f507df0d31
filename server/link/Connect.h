#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace ondalink::server {

// Failures of the connection state and of the links built on it.
class EConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* SConnectionActive = "Connection is active";
inline constexpr const char* SConnectionInactive = "Connection is inactive";

// Something that is opened and closed: a device link or a log file.
class TConnection {
public:
    using TConnectionNotifyEvent = std::function<void(TConnection& dataSet)>;

    TConnection() = default;
    virtual ~TConnection() = default;
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool Active() const { return active_.load(); }
    // Opening runs DoBeforeOpen, DoOpen, then DoAfterOpen; when DoOpen throws,
    // DoClose runs, the connection stays inactive and the exception goes on.
    // Closing runs DoBeforeClose, DoClose, DoAfterClose.
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // Throw EConnectError "Connection is active" / "Connection is inactive".
    void CheckInactive() const;
    void CheckActive() const;

    TConnectionNotifyEvent BeforeOpen;
    TConnectionNotifyEvent BeforeClose;
    TConnectionNotifyEvent AfterOpen;
    TConnectionNotifyEvent AfterClose;

protected:
    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    virtual void DoBeforeOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterOpen();
    virtual void DoAfterClose();
    // Called by the destructor of every concrete class (a base destructor
    // cannot reach DoClose any more): closes without the Before/After events.
    void CloseOnDestroy();

private:
    std::atomic<bool> active_{false};
    bool destroying_ = false;
};

// Receives the byte strings of the logged connections (channel 1 written to
// the device, 2 read from it).
class TLogger : public TConnection {
public:
    using TAcceptChannelEvent =
        std::function<void(TLogger& sender, const std::string& logName, uint8_t channel, bool& accept)>;
    using TOnExceptionEvent = std::function<void(TLogger& sender, const std::exception& e, const std::string& name,
                                                 uint8_t channel, const std::string& originalMessage)>;

    bool AutoOpen() const { return autoOpen_; }
    // Refused while active ("Connection is active").
    void SetAutoOpen(bool value);
    TAcceptChannelEvent AcceptChannel;
    TOnExceptionEvent OnException;

    // Entry point of the logged connections. Does nothing unless the logger
    // is active or AutoOpen is set and the channel is accepted; an AutoOpen
    // logger opens, appends and closes again for every call. Errors go to
    // OnException and never reach the caller. Thread-safe.
    void DoLog(const std::string& name, uint8_t channel, const std::string& data);

protected:
    virtual void WriteText(const std::string& text) = 0;
    // FormatText, then WriteText.
    virtual void Log(const std::string& name, uint8_t channel, const std::string& data);
    virtual void FormatText(const std::string& name, uint8_t channel, std::string& text, const std::string& data) = 0;
    virtual void DoException(const std::exception& e, const std::string& name, uint8_t channel,
                             const std::string& data);

private:
    std::mutex lock_;
    bool autoOpen_ = false;
};

enum class TLogFormatFlag : uint8_t {
    lfInsertName,
    lfInsertChannel,
    lfDivideNames,
    lfDivideChannels,
    lfDivideStream,
    lfHexadecimal,
    lfStamp,
    lfAutoCR,
};

// A set of TLogFormatFlag.
class TLogFormatFlags {
public:
    constexpr TLogFormatFlags() = default;
    constexpr TLogFormatFlags(std::initializer_list<TLogFormatFlag> flags) {
        for (auto f : flags) {
            bits_ |= Bit(f);
        }
    }
    constexpr bool Contains(TLogFormatFlag f) const { return (bits_ & Bit(f)) != 0; }
    constexpr bool operator==(const TLogFormatFlags&) const = default;

private:
    static constexpr uint8_t Bit(TLogFormatFlag f) { return static_cast<uint8_t>(1u << static_cast<unsigned>(f)); }
    uint8_t bits_ = 0;
};

// Where a stream logger writes.
class LogStream {
public:
    virtual ~LogStream() = default;
    // Throws on a write error.
    virtual void Write(std::string_view text) = 0;
    virtual int64_t Size() const = 0;
    virtual void SeekToEnd() = 0;
};

// Formats the logged bytes into time-stamped text lines.
class TStreamLogger : public TLogger {
public:
    using TOnDivideStream = std::function<void(TLogger& sender, const std::string& logName, uint8_t channel,
                                               std::string& text, size_t& index, bool& divide)>;

    // clock gives the stamps.
    explicit TStreamLogger(platform::Clock& clock = platform::Clock::System());

    TLogFormatFlags LogFlags() const { return logFlags_; }
    void SetLogFlags(TLogFormatFlags flags) { logFlags_ = flags; }
    int MaxLineLength() const { return maxLineLength_; }
    void SetMaxLineLength(int value) { maxLineLength_ = value; }
    TOnDivideStream OnDivideStream;

    // The stamp: "dd/MM/yyyy hh:nn:ss.zzz)" of the logger's clock.
    std::string Stamp() const;

protected:
    // The handler's answer; false without a handler. index is the position
    // in the data; a handler may move it forward.
    virtual bool DoDivideStream(const std::string& name, uint8_t channel, size_t& index, std::string& text);
    void WriteText(const std::string& text) override;
    void FormatText(const std::string& name, uint8_t channel, std::string& text, const std::string& data) override;
    void DoOpen() override;

    std::unique_ptr<LogStream> stream_;  // opened and owned by the descendant

private:
    platform::Clock& clock_;
    TLogFormatFlags logFlags_{TLogFormatFlag::lfInsertName, TLogFormatFlag::lfInsertChannel,
                              TLogFormatFlag::lfDivideNames, TLogFormatFlag::lfDivideChannels,
                              TLogFormatFlag::lfHexadecimal};
    int maxLineLength_ = 80;
    uint8_t lastChannel_ = 0;
    std::string lastName_;
    int column_ = 0;
    char pendingLineEnd_ = 0;
};

// A stream logger on a file, with size-limited rotation.
class TFileLogger : public TStreamLogger {
public:
    using TStreamLogger::TStreamLogger;
    ~TFileLogger() override;

    const std::string& LogFile() const { return logFile_; }
    // While active: closes, stores the name and reopens when it is not empty.
    void SetLogFile(const std::string& name);
    int MaxFileSize() const { return maxFileSize_; }
    void SetMaxFileSize(int value) { maxFileSize_ = value; }
    uint16_t RotateCount() const { return rotateCount_; }
    void SetRotateCount(uint16_t value) { rotateCount_ = value; }

    // The file of rotation step k: logFile with k put into its integer
    // conversion ("%d", "%.3d", "%x", ...; "%%" is a percent sign); when
    // k > 0 and logFile has no conversion, logFile + "." + k.
    static std::string RotationFileName(const std::string& logFile, int k);

protected:
    // Creates the file of step 0 when missing, opens it for writing and moves
    // to its end. EConnectError when the name is a symbolic link, a FIFO or
    // anything else but a regular file: nothing is written through it and
    // the open never waits.
    void DoOpen() override;
    void DoClose() override;
    // Writes; when MaxFileSize is reached, rotates and reopens.
    void WriteText(const std::string& text) override;

private:
    void Rotate();

    std::string logFile_;
    int maxFileSize_ = 0;
    uint16_t rotateCount_ = 0;
};

// A connection whose traffic goes to an attached logger.
class TLogConnection : public TConnection {
public:
    using TFormatLogEvent = std::function<void(TLogConnection& sender, uint8_t channel, std::string& text)>;

    // The logger is not owned; it must outlive its use by this connection.
    TLogger* Logger() const;
    void SetLogger(TLogger* logger);
    std::string LogName() const;
    void SetLogName(const std::string& name);
    TFormatLogEvent OnFormatLog;

    // DoFormatLog, then the logger's DoLog (when one is attached).
    void Log(uint8_t channel, std::string text);
    // Logs text on channel 1 and writes all of it; result the bytes written.
    int Write(const std::string& text);
    // Reads up to count bytes into text (cut to the bytes read) and logs them
    // on channel 2 (nothing when none came); result the bytes read.
    int Read(int count, std::string& text);

    // Raw transfers of the descendants; results the bytes moved.
    virtual int WriteBuf(const char* buffer, int count) = 0;
    virtual int ReadBuf(char* buffer, int count) = 0;

protected:
    virtual void DoFormatLog(uint8_t channel, std::string& text);

private:
    mutable std::mutex loggerLock_;  // the logger is used by reader threads
    TLogger* logger_ = nullptr;
    std::string logName_;
};

// A byte link to a device with a received-data notification.
class TCommunicationConnection : public TLogConnection {
public:
    using TCommRxCharEvent = std::function<void(TCommunicationConnection& sender, int count)>;

    // Raised by the descendant's reader thread with the number of bytes
    // waiting. May be set or cleared at any time.
    void SetOnRxChar(TCommRxCharEvent handler);
    // Kept for the descendants' settings: the links of this system always
    // raise OnRxChar in their reader thread.
    bool DontSynchronize() const { return dontSynchronize_; }
    void SetDontSynchronize(bool value) { dontSynchronize_ = value; }

    // Bytes waiting; -1 when closed.
    virtual int InQueCount() = 0;
    virtual void PurgeIn() = 0;
    virtual void PurgeOut() = 0;

protected:
    virtual void DoRxChar(int count);

private:
    std::mutex rxLock_;
    TCommRxCharEvent onRxChar_;
    bool dontSynchronize_ = false;
};

}  // namespace ondalink::server
