// Qel::Win32::Thread: Qel::Thread over Windows threads. Derive and supply Run.
#pragma once
#include "Common/Thread.h"
#include "Platforms/Win32/Win32Mutex.h"
#include "Platforms/Win32/WinApi.h"
#include <atomic>
#include <memory>
#include <mutex>

namespace Qel
{
namespace Win32
{
class Thread : public Qel::Thread
{
public:
    Thread();
    ~Thread() override;

    void Create(int stackSize = 0, bool suspended = false, int priority = 0) override;
    void Terminate() override;
    void Hook() override {}
    int Wait(int timeout = 0) override;
    void SetTimerResolution(int ms) override;
    int GetProcessorCount() override;
    float GetCpuUsage() override;
    double GetThreadTime() override;
    int GetPriority() override { return priority.load(); }
    int SetPriority(int priority) override;
    void Resume() override;
    void Exit(int exitCode) override;

    int GetExitCode() const { return exitCode.load(); }
    HANDLE GetHandle() const { return handle; }

    // Stack size that Create asks for: 0 stays 0, 1 to 65535 becomes 65536,
    // larger sizes are rounded up to a multiple of 4096.
    static SIZE_T GetStackSize(int stackSize);
    // The Windows priority of an engine priority (clamped to -3..3).
    static int GetWindowsPriority(int priority);
    static int ClampPriority(int priority);

    // How long Terminate waits for a killed thread to end.
    static const DWORD TerminateWaitMs = 2000;

protected:
    // Under lock.
    HANDLE handle = nullptr;
    HANDLE finishedHandle = nullptr;
    // Written under lock; read without it too.
    std::atomic<int> priority{0};
    std::atomic<int> exitCode{0};
    Qel::Win32::CriticalSection lock;

private:
    // What a thread knows of its object: cleared when Terminate gives up
    // waiting, so that a thread let go never comes back to the object.
    struct Link
    {
        std::mutex mutex;
        Thread* object = nullptr;
    };

    static DWORD WINAPI EntryRoutine(LPVOID parameter);
    void ReleaseAfterEnd();
    bool isMainThread = false;
    std::shared_ptr<Link> link; // under lock
    // Terminate gave up waiting: the thread may never end, so Wait does not
    // wait for it. Under lock.
    bool letGo = false;
};
} // namespace Win32
} // namespace Qel
