// The message queue: SDL events are turned into messages when the queue is
// read, posted messages join them in order, and WM_QUIT comes last.
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <condition_variable>
#include <chrono>
#include <deque>

namespace WinApiStandIn
{
void NoteWindowMoved(Window& window, int x, int y);

namespace
{
const size_t PostedLimit = 10000;

// A condition variable for the queue's recursive lock. The standard's
// condition_variable_any keeps its own mutex in a shared block taken from
// the program's heap; this one allocates nothing.
class Arrivals
{
public:
    void notify_all()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++generation;
        }
        changed.notify_all();
    }

    // `outer` is released while waiting; a notify between its release and
    // the wait is not lost, as the inner lock is taken first.
    void wait_for(std::unique_lock<std::recursive_mutex>& outer, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> inner(mutex);
        const uint64_t seen = generation;
        outer.unlock();
        changed.wait_for(inner, timeout, [&] { return generation != seen; });
        inner.unlock();
        outer.lock();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
};

struct Queue
{
    std::deque<QueuedMessage, SystemAllocator<QueuedMessage>> messages;
    size_t posted = 0; // of them, by PostMessageA
    uint64_t nextSerial = 1;
    uint64_t lastKeySerial = 0; // the last key message queued, when it was a key-down
    bool quit = false;
    int quitCode = 0;
    // The key-down last taken from the queue with the text it stands for.
    bool translatable = false;
    QueuedMessage lastKeyDown;
    Arrivals arrived;
};

Queue& TheQueue()
{
    static auto* queue = SystemNew<Queue>();
    return *queue;
}

// SDL's queue holds 65535 events: a stalled frame under a fast mouse would
// overflow it and lose key changes. Events become messages as SDL reads them
// from the window system instead, and SDL's copies are dropped.
int SDLCALL TranslateAsRead(void*, SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKeyEvent(event->key);
        break;
    case SDL_TEXTINPUT:
        TranslateTextEvent(event->text);
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        TranslateMouseEvent(*event);
        break;
    default:
        break; // SDL_QUIT among them: closing is the window's WM_CLOSE
    }
    return 1;
}

} // namespace

void WatchSdlEvents()
{
    SDL_AddEventWatch(TranslateAsRead, nullptr);
}

namespace
{
void Pump()
{
    // SDL's events are read on the thread that owns the windows.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PlaceWindowsAgain();
}

bool Matches(const MSG& msg, HWND hwnd, UINT first, UINT last)
{
    if (hwnd == reinterpret_cast<HWND>(intptr_t(-1)))
    {
        if (msg.hwnd)
            return false;
    }
    else if (hwnd && msg.hwnd != hwnd)
    {
        return false;
    }
    if (first == 0 && last == 0)
        return true;
    return msg.message >= first && msg.message <= last;
}

bool QuitMatches(HWND hwnd, UINT first, UINT last)
{
    (void)hwnd;
    return first == 0 && last == 0 ? true : (WM_QUIT >= first && WM_QUIT <= last);
}

// With the lock held: the first matching message, removed when asked.
bool Take(LPMSG out, HWND hwnd, UINT first, UINT last, bool remove)
{
    Queue& queue = TheQueue();
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it)
    {
        if (!Matches(it->msg, hwnd, first, last))
            continue;
        *out = it->msg;
        if (remove)
        {
            UINT kind = it->msg.message;
            queue.translatable = (kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN) && !it->characters.empty();
            if (queue.translatable)
                queue.lastKeyDown = *it;
            if (it->posted)
                --queue.posted;
            queue.messages.erase(it);
        }
        return true;
    }
    if (queue.quit && QuitMatches(hwnd, first, last))
    {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = WPARAM(queue.quitCode);
        out->time = MessageTime();
        if (remove)
            queue.quit = false;
        return true;
    }
    return false;
}

bool ValidFilterWindow(HWND hwnd)
{
    if (!hwnd || hwnd == reinterpret_cast<HWND>(intptr_t(-1)))
        return true;
    return FindWindow(hwnd) != nullptr;
}

QueuedMessage MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueuedMessage queued;
    queued.msg.hwnd = hwnd;
    queued.msg.message = message;
    queued.msg.wParam = wParam;
    queued.msg.lParam = lParam;
    queued.msg.time = MessageTime();
    // Any thread may post: the position comes from the queue's own record,
    // never from the window system.
    queued.msg.pt = LastMousePosition();
    return queued;
}
} // namespace

DWORD MessageTime()
{
    DWORD time = GetTickCount();
    return time ? time : 1; // 0 marks nothing; keep times non-zero
}

void QueueInput(const QueuedMessage& message)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Queue& queue = TheQueue();
    // Moves in a row collapse into the last, as Windows' do.
    if (message.msg.message == WM_MOUSEMOVE && !queue.messages.empty())
    {
        QueuedMessage& last = queue.messages.back();
        if (last.msg.message == WM_MOUSEMOVE && !last.posted && last.msg.hwnd == message.msg.hwnd &&
            last.msg.wParam == message.msg.wParam)
        {
            last.msg = message.msg;
            return;
        }
    }
    queue.messages.push_back(message);
    queue.messages.back().serial = queue.nextSerial++;
    UINT kind = message.msg.message;
    if (kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN)
        queue.lastKeySerial = queue.messages.back().serial;
    else if (kind == WM_KEYUP || kind == WM_SYSKEYUP)
        queue.lastKeySerial = 0;
    queue.arrived.notify_all();
}

void QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueueInput(MakeMessage(hwnd, message, wParam, lParam));
}

void ForgetWindowMessages(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Queue& queue = TheQueue();
    for (auto it = queue.messages.begin(); it != queue.messages.end();)
    {
        if (it->msg.hwnd != hwnd)
        {
            ++it;
            continue;
        }
        if (it->posted)
            --queue.posted;
        it = queue.messages.erase(it);
    }
}

QueuedMessage* LastQueuedKeyDown()
{
    Queue& queue = TheQueue();
    if (!queue.lastKeySerial)
        return nullptr;
    // Text follows its key closely: the search ends at once when the key is gone.
    for (auto it = queue.messages.rbegin(); it != queue.messages.rend() && it->serial >= queue.lastKeySerial;
         ++it)
        if (it->serial == queue.lastKeySerial)
            return &*it;
    return nullptr;
}

void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindowBySdlId(event.windowID);
    if (!window)
        return;
    switch (event.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Activate(window->handle);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Deactivate(window->handle);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        QueueInput(window->handle, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        NoteWindowMoved(*window, event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!window->fullscreen && (event.data1 != window->clientRect.right - window->clientRect.left ||
                                    event.data2 != window->clientRect.bottom - window->clientRect.top))
            window->sizeAgain = true;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        if (window->trackLeave)
        {
            window->trackLeave = false;
            QueueInput(window->handle, WM_MOUSELEAVE, 0, 0);
        }
        break;
    case SDL_WINDOWEVENT_ENTER:
        ApplyClassCursor(*window);
        break;
    default:
        break;
    }
}
} // namespace WinApiStandIn

using namespace WinApiStandIn;

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Pump();
    return Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    std::unique_lock<std::recursive_mutex> lock(UserLock());
    if (!lpMsg || !ValidFilterWindow(hWnd))
    {
        SetLastError(lpMsg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;)
    {
        Pump();
        if (Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // Posted messages wake the wait at once; window-system events are
        // looked for every few milliseconds.
        TheQueue().arrived.wait_for(lock, std::chrono::milliseconds(5));
    }
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg)
        return FALSE;
    UINT kind = lpMsg->message;
    if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYUP)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Queue& queue = TheQueue();
    const MSG& last = queue.lastKeyDown.msg;
    if (queue.translatable && last.hwnd == lpMsg->hwnd && last.message == kind &&
        last.wParam == lpMsg->wParam && last.lParam == lpMsg->lParam && last.time == lpMsg->time)
    {
        // The characters are read next, before anything queued after the key.
        UINT charKind = kind == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        const SystemString& characters = queue.lastKeyDown.characters;
        for (auto it = characters.rbegin(); it != characters.rend(); ++it)
        {
            QueuedMessage message;
            message.msg = last;
            message.msg.message = charKind;
            message.msg.wParam = WPARAM(static_cast<unsigned char>(*it));
            queue.messages.push_front(message);
        }
        queue.translatable = false;
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(UserLock());
        Window* window = FindWindow(hWnd);
        if (!window)
            return 0;
        procedure = window->procedure;
    }
    return procedure(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    if (hWnd && !FindWindow(hWnd))
        return FALSE;
    Queue& queue = TheQueue();
    if (queue.posted >= PostedLimit)
    {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    QueuedMessage message = MakeMessage(hWnd, Msg, wParam, lParam);
    message.posted = true;
    message.serial = queue.nextSerial++;
    ++queue.posted;
    queue.messages.push_back(message);
    queue.arrived.notify_all();
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    TheQueue().quit = true;
    TheQueue().quitCode = nExitCode;
    TheQueue().arrived.notify_all();
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg)
    {
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the window to close.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack)
{
    // The engine's 32-bit record is 16 bytes; ours is larger.
    if (!lpEventTrack || (lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT) && lpEventTrack->cbSize != 16))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(UserLock());
    Window* window = FindWindow(lpEventTrack->hwndTrack);
    if (!window)
        return FALSE;
    if (!(lpEventTrack->dwFlags & TME_LEAVE))
        return TRUE;
    if (lpEventTrack->dwFlags & TME_CANCEL)
    {
        window->trackLeave = false;
        return TRUE;
    }
    bool inside = window->sdl ? SDL_GetMouseFocus() == window->sdl : true;
    if (inside)
    {
        window->trackLeave = true;
    }
    else
    {
        window->trackLeave = false;
        QueueInput(window->handle, WM_MOUSELEAVE, 0, 0);
    }
    return TRUE;
}
