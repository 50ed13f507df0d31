// libFuzzer harness: the bounded line reader of the TCP services on a real
// socket pair, with the peer's bytes arriving in any pieces and the reader
// driven by any sequence of its calls, as the diagnostic service's poll loop
// (TakeLine, ReceiveWaiting), the blocking readers (ReadLine with a
// deadline), the upload block read (ReadBlock) and a client skipping
// overlong lines (DropOverlongLine) use it.
//
// Checked against a model of the byte stream: every line and block is the
// next part of what the peer sent, no line is longer than the limit, the
// bytes held by the reader never exceed what one line may take, the results
// say what the stream holds, and no call waits much past its deadline.
//
// Input: one byte for the line limit (1 to 64 bytes, or the services'
// default), then operations of one byte each, a send taking its length byte
// and its bytes from the input too (see corpus/README.md).
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Socket.h"
#include "platform/TcpLineReader.h"
#include "platform/UniqueFd.h"

namespace {

using namespace ondalink;
using platform::LineStatus;

// A call that waits may overrun its deadline by a scheduling delay, never by
// a loop that does not look at the clock.
constexpr int64_t kDeadlineSlackMs = 2000;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string_view Bytes(size_t count) {
        const size_t n = count < size_ - pos_ ? count : size_ - pos_;
        std::string_view bytes(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The stream as the peer sent it, the part the reader's caller has consumed,
// and from the socket's queue, the part the reader holds.
class StreamModel {
public:
    StreamModel(int readerFd, size_t maxLine) : readerFd_(readerFd), maxLine_(maxLine) {}

    void Sent(std::string_view bytes) { sent_.append(bytes); }
    size_t Unconsumed() const { return sent_.size() - consumed_; }
    // Bytes the reader took from the socket and has not handed out.
    size_t Held() const {
        int queued = 0;
        if (::ioctl(readerFd_, FIONREAD, &queued) != 0 || queued < 0) __builtin_trap();
        if (static_cast<size_t>(queued) > Unconsumed()) __builtin_trap();
        return Unconsumed() - static_cast<size_t>(queued);
    }
    bool Queued() const { return Held() < Unconsumed(); }
    // Whether what was sent holds the next line's end or more than a line may.
    bool LineDecided() const {
        return sent_.find('\n', consumed_) != std::string::npos || Unconsumed() >= maxLine_ + 2;
    }
    // Where the LF of the next line is among the held bytes.
    size_t HeldLineEnd() const {
        const size_t lf = sent_.find('\n', consumed_);
        return lf != std::string::npos && lf < consumed_ + Held() ? lf : std::string::npos;
    }

    void CheckBound() const {
        // The longest line, a CR and the LF.
        if (Held() > maxLine_ + 2) __builtin_trap();
    }
    void CheckLine(const std::string& line) {
        const size_t lf = HeldLineEnd();
        if (lf == std::string::npos) __builtin_trap();
        size_t end = lf;
        if (end > consumed_ && sent_[end - 1] == '\r') --end;
        if (line.size() > maxLine_ || std::string_view(sent_).substr(consumed_, end - consumed_) != line) {
            __builtin_trap();
        }
        consumed_ = lf + 1;
    }
    void CheckTooLong() const {
        const size_t lf = HeldLineEnd();
        if (lf == std::string::npos) {
            if (Held() < maxLine_ + 2) __builtin_trap();
            return;
        }
        size_t end = lf;
        if (end > consumed_ && sent_[end - 1] == '\r') --end;
        if (end - consumed_ <= maxLine_) __builtin_trap();
    }
    void CheckNoLine() const {
        if (HeldLineEnd() != std::string::npos || Held() >= maxLine_ + 2) __builtin_trap();
    }
    void CheckBlock(const std::string& block, size_t count) {
        if (block.size() != count || std::string_view(sent_).substr(consumed_, count) != block) __builtin_trap();
        consumed_ += count;
    }
    void Dropped(bool lineEndCame, size_t heldBefore) {
        const size_t lf = sent_.find('\n', consumed_);
        const bool lfHeld = lf != std::string::npos && lf < consumed_ + heldBefore;
        if (lineEndCame != lfHeld) __builtin_trap();
        consumed_ = lineEndCame ? lf + 1 : consumed_ + heldBefore;
    }

private:
    int readerFd_;
    size_t maxLine_;
    std::string sent_;
    size_t consumed_ = 0;
};

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Input input(data, size);
    const uint8_t limitByte = input.Byte();
    const size_t maxLine = limitByte == 0xFF ? platform::kMaxTcpLineBytes : 1 + limitByte % 64;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    platform::UniqueFd peer(fds[1]);
    platform::TcpSocket socket{platform::UniqueFd(fds[0])};
    platform::TcpLineReader reader(socket, maxLine);
    StreamModel model(socket.Fd(), maxLine);
    bool peerClosed = false;

    // Whether the reader may go on after a result: after Closed, Error or a
    // block that did not come whole the connection is of no further use.
    auto checkLineResult = [&](LineStatus status, const std::string& line) {
        switch (status) {
            case LineStatus::Line:
                model.CheckLine(line);
                return true;
            case LineStatus::TooLong:
                model.CheckTooLong();
                return true;
            case LineStatus::TimedOut:
                model.CheckNoLine();
                return true;
            case LineStatus::Closed:
                if (!peerClosed || model.Queued()) __builtin_trap();
                return false;
            case LineStatus::Error:
                __builtin_trap();
        }
        return false;
    };

    std::string line = "stale";
    std::string block;
    while (!input.Empty()) {
        const uint8_t op = input.Byte();
        bool goOn = true;
        switch (op % 8) {
            case 0: {  // the peer sends a piece
                const std::string_view bytes = input.Bytes(input.Byte());
                if (peerClosed || bytes.empty()) break;
                const long sent = ::send(peer.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent > 0) model.Sent(bytes.substr(0, static_cast<size_t>(sent)));
                break;
            }
            case 1:
                goOn = checkLineResult(reader.TakeLine(line), line);
                break;
            case 2: {
                const LineStatus status = reader.ReceiveWaiting();
                if (status == LineStatus::Closed) {
                    if (!peerClosed || model.Queued()) __builtin_trap();
                    goOn = false;
                } else if (status != LineStatus::Line) {
                    __builtin_trap();
                }
                break;
            }
            case 3:
            case 4: {
                // No wait, or one that the sent bytes end at once (a long
                // deadline) or that runs out (a short one): the receiving and
                // the deadline without slowing the run down.
                const int timeoutMs = op % 8 == 3 ? 0 : (peerClosed || model.LineDecided() ? 1000 : 2);
                const auto start = std::chrono::steady_clock::now();
                const LineStatus status = reader.ReadLine(line, timeoutMs);
                if (ElapsedMs(start) > timeoutMs + kDeadlineSlackMs) __builtin_trap();
                goOn = checkLineResult(status, line);
                break;
            }
            case 5: {
                const size_t count = input.Byte();
                const int timeoutMs = (op & 0x80) == 0 ? 0 : (peerClosed || model.Unconsumed() >= count ? 1000 : 2);
                const size_t heldBefore = model.Held();
                const size_t unconsumedBefore = model.Unconsumed();
                const auto start = std::chrono::steady_clock::now();
                const LineStatus status = reader.ReadBlock(block, count, timeoutMs);
                if (ElapsedMs(start) > timeoutMs + kDeadlineSlackMs) __builtin_trap();
                if (status == LineStatus::Line) {
                    model.CheckBlock(block, count);
                } else {
                    // Only a block that was not all there may fail.
                    if (status == LineStatus::Error || heldBefore >= count) __builtin_trap();
                    if (status == LineStatus::Closed && (!peerClosed || unconsumedBefore >= count)) __builtin_trap();
                    goOn = false;
                }
                break;
            }
            case 6: {
                const size_t heldBefore = model.Held();
                model.Dropped(reader.DropOverlongLine(), heldBefore);
                break;
            }
            case 7:
                if (!peerClosed) ::shutdown(peer.Get(), SHUT_WR);
                peerClosed = true;
                break;
        }
        if (!goOn) break;
        model.CheckBound();
        if (reader.HasPartialLine() != (model.Held() > 0)) __builtin_trap();
    }
    return 0;
}
