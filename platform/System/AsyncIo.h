#pragma once
#include <cstdint>
#include <string_view>

namespace NPlatform
{
// Overlapped reads. A read runs on a helper thread; its completion routine is
// queued for the thread that started it and runs only when that thread sleeps
// alertably (SleepEx with alertable set), never in parallel with its own code.

using AsyncHandle = intptr_t;
constexpr AsyncHandle kInvalidAsyncHandle = -1;
// What GetAsyncFileSize answers for an invalid handle.
constexpr uint32_t kInvalidFileSize = 0xffffffffu;
// SleepEx's result when completion routines ran.
constexpr uint32_t kWaitIoCompletion = 0xc0;

// Opens an existing file for reading, exactly as named. kInvalidAsyncHandle
// when it cannot be opened (or names a folder).
AsyncHandle OpenAsyncFile(std::string_view path);
// Reads already started still finish; the file closes after the last of them.
void CloseAsyncFile(AsyncHandle handle);
// The low 32 bits of the size.
uint32_t GetAsyncFileSize(AsyncHandle handle);

// Where a read starts, and a word of the caller's own, by which its completion
// routine finds its owner. Must stay in place until the completion has run or
// the read has been canceled.
struct SOverlapped
{
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
    void* context = nullptr;
};

// error: 0, or the system's error number when the read failed part way.
// bytesTransferred: bytes that arrived; fewer than asked at the end of the file.
using CompletionRoutine = void (*)(uint32_t error, uint32_t bytesTransferred, SOverlapped* overlapped);

// Starts reading `length` bytes into `buffer`. False, with nothing queued,
// when the handle is not open or an argument is missing.
bool ReadFileEx(AsyncHandle handle, void* buffer, uint32_t length, SOverlapped* overlapped,
                CompletionRoutine routine);

// Sleeps up to `milliseconds`. When alertable, runs the calling thread's
// completed reads' routines first, or as soon as one completes, and then
// returns kWaitIoCompletion at once; otherwise returns 0.
uint32_t SleepEx(uint32_t milliseconds, bool alertable);

// Withdraws the read of `overlapped`: a read not yet started never runs, one
// running is waited for, and a completion not yet run is dropped. Afterwards
// nothing writes to the read's buffer. True when there was such a read.
bool CancelAsyncRead(const SOverlapped* overlapped);

// Test hooks: holding keeps reads from starting (a read that never completes);
// WaitForAsyncReads blocks until every read started has finished and queued
// its completion, so that a test does not guess at timing.
void SetAsyncReadsHeld(bool held);
void WaitForAsyncReads();
} // namespace NPlatform
