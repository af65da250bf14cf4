/*
 * Implements the Windows side of a byte channel. A manual-reset wake event lets Close break any
 * wait, a loss is recorded once and its data dropped, and WaitForLine keeps trying to reconnect
 * until the line is back or the channel closes. CHandleChannel builds reads and writes on
 * overlapped I/O with one record per direction. It reads only what the driver reports queued, so
 * reads do not block. A single byte that WaitForInput reads ahead is held in m_byte until
 * ReadQueued delivers it. Every public call runs between Enter and Leave, and Close hands
 * CloseWhenUnused a wake step and a release step.
 */
#include "platform/win32/Win32Channel.h"

#include "platform/win32/WideText.h"

#include <algorithm>

// Manual-reset and never reset here, so once Close sets it every later WaitFor returns Closed at
// once.
CWin32Channel::CWin32Channel() { m_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

CWin32Channel::~CWin32Channel() {
    if (m_wake)
        ::CloseHandle(m_wake);
}

// The first step wakes any thread blocked in WaitFor; the second releases the handles.
void CWin32Channel::Close() {
    CloseWhenUnused(
        [this] {
            if (m_wake)
                ::SetEvent(m_wake);
        },
        [this] {
            BeforeClose();
            ReleaseHandles();
        });
}

CWin32Channel::WaitResult CWin32Channel::WaitFor(HANDLE event, DWORD ms) {
    // m_wake comes first, so when both are signalled the wake is reported. A null event waits on
    // the wake alone, which gives a sleep that Close can interrupt.
    HANDLE handles[2] = {m_wake, event};
    DWORD n = ::WaitForMultipleObjects(event ? 2 : 1, handles, FALSE, ms);
    CountWakeup();
    // IsClosed is checked whatever the wait returned, so a close that happens during a ready
    // result still wins.
    if (n == WAIT_OBJECT_0 || IsClosed())
        return WaitResult::Closed;
    if (n == WAIT_OBJECT_0 + 1)
        return WaitResult::Ready;
    if (n == WAIT_TIMEOUT)
        return WaitResult::TimedOut;
    return WaitResult::Failed;
}

void CWin32Channel::Lose(const std::string& reason) {
    // The reader and the writer may both find the line gone; it is dropped once.
    std::lock_guard<std::mutex> lock(m_loseMutex);
    // The lock and this check make the drop happen once even when the reader and the writer fail
    // together.
    if (IsLost())
        return;
    MarkLost(reason);
    DropData();
}

// Returns true once the line is usable: at once if it was never lost, otherwise when TryReconnect
// succeeds. It retries after each signal of ReconnectEvent or after ReconnectIntervalMs, and
// returns false on close or on a failed wait.
bool CWin32Channel::WaitForLine() {
    if (!Enter())
        return false;
    bool back = false;
    for (;;) {
        if (IsClosed())
            break;
        {
            std::lock_guard<std::mutex> lock(m_loseMutex);
            // Under m_loseMutex, so a Lose on another thread cannot fall between the reconnect and
            // the clear.
            if (!IsLost() || TryReconnect()) {
                ClearLost();
                back = true;
                break;
            }
        }
        WaitResult r = WaitFor(ReconnectEvent(), ReconnectIntervalMs());
        if (r == WaitResult::Closed || r == WaitResult::Failed)
            break;
    }
    Leave();
    return back;
}

CHandleChannel::CHandleChannel() {
    m_readOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_writeOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CHandleChannel::~CHandleChannel() { ReleaseHandles(); }

void CHandleChannel::ReleaseHandles() {
    for (HANDLE* event : {&m_readOv.hEvent, &m_writeOv.hEvent}) {
        if (*event)
            ::CloseHandle(*event);
        *event = nullptr;
    }
}

std::string CHandleChannel::LossText(DWORD error) const { return win32::ErrorText(error); }

namespace {

// Readies an overlapped record for its next transfer.
void Rearm(OVERLAPPED* ov) {
    // Zeroes the offset and status left by the last transfer but keeps the event. The event is
    // reset so that a stale signal cannot end the next wait early.
    HANDLE event = ov->hEvent;
    *ov = OVERLAPPED{};
    ov->hEvent = event;
    ::ResetEvent(event);
}

}  // namespace

bool CHandleChannel::ReadNow(HANDLE handle, uint8_t* buffer, DWORD want, DWORD* got,
                             DWORD* error) {
    Rearm(&m_readOv);
    *got = 0;
    // The bytes are there already, so even a read that is pending ends at once.
    if ((::ReadFile(handle, buffer, want, nullptr, &m_readOv) ||
         ::GetLastError() == ERROR_IO_PENDING) &&
        ::GetOverlappedResult(handle, &m_readOv, got, TRUE))
        return true;
    *error = ::GetLastError();
    return false;
}

int CHandleChannel::BytesQueued() {
    if (!Enter())
        return -1;
    int queued = 0;
    HANDLE handle = DataHandle();
    if (IsLost()) {
        queued = -1;
    } else if (handle != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        DWORD error = 0;
        if (DriverQueued(handle, &n, &error)) {
            // The count is capped one below INT_MAX so that adding the held byte cannot overflow
            // int: 0x7FFFFFFE + 1 is 0x7FFFFFFF.
            queued = static_cast<int>(std::min<DWORD>(n, 0x7FFFFFFF - 1)) + (m_haveByte ? 1 : 0);
        } else if (m_haveByte) {
            queued = 1;  // the loss shows once that byte is delivered
        } else {
            Lose(LossText(error));
            queued = -1;
        }
    }
    Leave();
    return queued;
}

int CHandleChannel::ReadQueued(uint8_t* buffer, int max) {
    if (!Enter())
        return -1;
    int result = 0;
    HANDLE handle = DataHandle();
    if (IsLost()) {
        result = -1;
    } else if (handle != INVALID_HANDLE_VALUE && max > 0) {
        int got = 0;
        if (m_haveByte) {
            // The byte read ahead by WaitForInput goes first, which keeps arrival order.
            buffer[got++] = m_byte;
            m_haveByte = false;
        }
        DWORD queued = 0;
        DWORD error = 0;
        DWORD n = 0;
        // Only what is queued is read, so the read never waits.
        bool ok = DriverQueued(handle, &queued, &error);
        // With 10 bytes queued, max 8 and a held byte, got is 1 and want is 7, so the result is 8.
        DWORD want = std::min<DWORD>(queued, static_cast<DWORD>(max - got));
        if (ok && want > 0)
            ok = ReadNow(handle, buffer + got, want, &n, &error);
        if (ok) {
            result = got + static_cast<int>(n);
        } else if (got > 0) {
            result = got;  // the loss shows at the next read
        } else {
            Lose(LossText(error));
            result = -1;
        }
    }
    Leave();
    return result;
}

bool CHandleChannel::WaitForInput() {
    if (!Enter())
        return false;
    bool ok = false;
    for (;;) {
        if (IsClosed() || IsLost())
            break;
        if (m_haveByte) {
            ok = true;
            break;
        }
        HANDLE handle = DataHandle();
        if (handle == INVALID_HANDLE_VALUE) {
            HANDLE peer = PeerEvent();
            if (!peer)
                break;
            if (WaitFor(peer, INFINITE) != WaitResult::Ready)
                break;
            OnPeerEvent();
            continue;
        }
        // One byte: the read ends as soon as a byte arrives, or at once with one queued.
        Rearm(&m_readOv);
        DWORD n = 0;
        // Reads into m_byte so that the byte is still there for the next ReadQueued.
        BOOL done = ::ReadFile(handle, &m_byte, 1, nullptr, &m_readOv);
        DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
        bool woken = false;
        if (done || error == ERROR_IO_PENDING) {
            if (!done) {
                // A wake from Close cancels the read, and woken ends the loop after the result is
                // collected.
                woken = WaitFor(m_readOv.hEvent, INFINITE) != WaitResult::Ready;
                if (woken)
                    ::CancelIoEx(handle, &m_readOv);
            }
            // Waits for a cancelled read too: its record and byte must outlive it.
            done = ::GetOverlappedResult(handle, &m_readOv, &n, TRUE);
            error = done ? ERROR_SUCCESS : ::GetLastError();
            // A device's read that its time limit ended: Windows says so with fewer bytes,
            // Wine with this error.
            if (!done && error == ERROR_TIMEOUT && n == 0)
                done = true;
        }
        // A byte that completed despite a cancel is still kept.
        if (done && n == 1)
            m_haveByte = true;
        if (woken || IsClosed())
            break;
        if (m_haveByte) {
            ok = true;
            break;
        }
        if (!done) {
            Lose(LossText(error));
            break;
        }
        // No byte and no error: a device's read timed out; wait again.
    }
    Leave();
    return ok;
}

// Writes in chunks of at most 1 MiB, waiting up to WriteTimeoutMs(chunk) for each. A timeout or a
// wake cancels the transfer and stops the loop, with the bytes already written counted in sent.
bool CHandleChannel::Write(const uint8_t* data, size_t size) {
    if (!Enter())
        return false;
    size_t sent = 0;
    HANDLE handle = DataHandle();
    if (handle != INVALID_HANDLE_VALUE && !IsLost()) {
        while (sent < size) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - sent, 1u << 20));
            Rearm(&m_writeOv);
            DWORD n = 0;
            BOOL done = ::WriteFile(handle, data + sent, chunk, nullptr, &m_writeOv);
            DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
            bool gaveUp = false;
            if (done || error == ERROR_IO_PENDING) {
                if (!done) {
                    gaveUp = WaitFor(m_writeOv.hEvent, WriteTimeoutMs(chunk)) != WaitResult::Ready;
                    if (gaveUp)
                        ::CancelIoEx(handle, &m_writeOv);
                }
                done = ::GetOverlappedResult(handle, &m_writeOv, &n, TRUE);
                error = done ? ERROR_SUCCESS : ::GetLastError();
            }
            sent += n;
            // A cancelled write (ERROR_OPERATION_ABORTED) or a timeout leaves the line alive; any
            // other failure loses it.
            if (!done && !gaveUp && error != ERROR_OPERATION_ABORTED)
                Lose(LossText(error));
            // A successful transfer of zero bytes also stops the loop, which would otherwise spin
            // without progress.
            if (!done || gaveUp || n == 0)
                break;
        }
    }
    Leave();
    return sent == size;
}
