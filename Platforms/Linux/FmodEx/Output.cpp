// Output devices, tried in table order: SDL audio, then a silent clock that
// consumes the mix in real time so that sounds still end, then capture,
// where nothing runs until the caller mixes. A worker thread decodes
// voices ahead for the real-time devices, never under the system's lock,
// and sleeps while no voice wants it.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace
{
uint64_t Nanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Decodes ahead for the real-time devices; the only thread that waits on files.
void* Worker(void* argument)
{
    FMOD_SYSTEM* system = static_cast<FMOD_SYSTEM*>(argument);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(system->workerLock);
            system->workerWake.wait(guard, [&] { return system->refillCalled || system->stopWorker.load(); });
            if (system->stopWorker.load())
                return nullptr;
            system->refillCalled = false;
        }
        ++system->refillPasses;
        FmodEx::RefillVoices(system);
    }
}

// The silent device: consumes the mix in real time so that sounds still end.
void* Clock(void* argument)
{
    FMOD_SYSTEM* system = static_cast<FMOD_SYSTEM*>(argument);
    uint64_t start = Nanoseconds();
    uint64_t mixed = 0;
    while (!system->stopWorker.load())
    {
        usleep(20000); // nobody hears it: a coarse step is enough, and cheap
        uint64_t due = (Nanoseconds() - start) * FmodStandIn::kOutputRate / 1000000000u;
        // After a long stall the clock jumps rather than racing to catch up.
        if (due - mixed > FmodStandIn::kOutputRate)
            mixed = due - FmodEx::kBlockFrames;
        if (due > mixed)
        {
            std::lock_guard<std::mutex> guard(system->lock);
            FmodEx::MixLocked(system, nullptr, static_cast<unsigned>(due - mixed));
            system->delivered += due - mixed;
            mixed = due;
        }
    }
    return nullptr;
}

void SdlCallback(void* userdata, Uint8* stream, int length)
{
    FMOD_SYSTEM* system = static_cast<FMOD_SYSTEM*>(userdata);
    float* out = reinterpret_cast<float*>(stream);
    unsigned frames = static_cast<unsigned>(length) / (2 * sizeof(float));
    std::lock_guard<std::mutex> guard(system->lock);
    FmodEx::MixLocked(system, out, frames);
    FmodEx::SoftClip(out, 2 * frames);
    system->delivered += frames;
}

// Without a sound card ALSA writes every failed step of SDL's device probe
// to standard error. SDL has loaded the library by then; we borrow it by
// name and mute its error handler for the probe only.
extern "C" void MuteAlsa(const char*, int, const char*, int, const char*, ...) {}

class QuietAlsa
{
public:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);

    QuietAlsa()
    {
        library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (library)
            setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
        if (setHandler)
            setHandler(MuteAlsa);
    }

    ~QuietAlsa()
    {
        if (setHandler)
            setHandler(nullptr); // the library's own again
        if (library)
            dlclose(library);
    }

    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    void* library = nullptr;
    int (*setHandler)(Handler) = nullptr;
};

// Why SDL audio did not open, for the one line that says sound is off.
std::string sdlFailure;

bool StartWorker(FMOD_SYSTEM* system)
{
    system->stopWorker = false;
    // Voices made before the device opened get their first pass.
    system->refillCalled = true;
    system->workerRunning = pthread_create(&system->worker, nullptr, Worker, system) == 0;
    return system->workerRunning;
}

bool OpenSdl(FMOD_SYSTEM* system)
{
    // Audio starts SDL's event loop, which would turn Ctrl+C and SIGTERM into
    // a quit event that no window may be there to see; the game may open its
    // sound before its window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        sdlFailure = SDL_GetError();
        return false;
    }
    system->sdlInitialised = true;
    SDL_AudioSpec want{}, have{};
    want.freq = FmodStandIn::kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = SdlCallback;
    want.userdata = system;
    // SDL converts to whatever the device takes, so the mixer keeps one format.
    {
        QuietAlsa quiet;
        system->sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (system->sdlDevice == 0)
        sdlFailure = SDL_GetError();
    if (system->sdlDevice == 0 || !StartWorker(system))
        return false;
    SDL_PauseAudioDevice(system->sdlDevice, 0);
    return true;
}

bool OpenSilent(FMOD_SYSTEM* system)
{
    if (!StartWorker(system))
        return false;
    system->clockRunning = pthread_create(&system->clock, nullptr, Clock, system) == 0;
    return system->clockRunning;
}

bool OpenCapture(FMOD_SYSTEM*)
{
    return true;
}

struct Device
{
    const char* name;
    FmodStandIn::Output output;
    bool (*open)(FMOD_SYSTEM*);
};

const Device kDevices[] = {
    {"sdl", FmodStandIn::Output::Sdl, OpenSdl},
    {"silent", FmodStandIn::Output::Silent, OpenSilent},
    {"capture", FmodStandIn::Output::Capture, OpenCapture},
};
} // namespace

namespace FmodEx
{
FMOD_RESULT OpenOutput(FMOD_SYSTEM* system)
{
    FmodStandIn::Output wanted = system->output;
    for (const Device& device : kDevices)
    {
        bool automatic =
            wanted == FmodStandIn::Output::Automatic && device.output != FmodStandIn::Output::Capture;
        if (!automatic && device.output != wanted)
            continue;
        system->output = device.output;
        if (device.open(system))
        {
            system->outputName = device.name;
            if (wanted == FmodStandIn::Output::Automatic && device.output == FmodStandIn::Output::Silent)
                std::fprintf(stderr, "Sound is off: no audio device opened (%s)\n", sdlFailure.c_str());
            return FMOD_OK;
        }
        CloseOutput(system);
    }
    system->output = wanted;
    return FMOD_ERR_OUTPUT_INIT;
}

void CallRefiller(FMOD_SYSTEM* system)
{
    {
        std::lock_guard<std::mutex> guard(system->workerLock);
        system->refillCalled = true;
    }
    system->workerWake.notify_one();
}

void CloseOutput(FMOD_SYSTEM* system)
{
    {
        std::lock_guard<std::mutex> guard(system->workerLock);
        system->stopWorker = true;
    }
    system->workerWake.notify_all();
    if (system->workerRunning)
        pthread_join(system->worker, nullptr);
    if (system->clockRunning)
        pthread_join(system->clock, nullptr);
    system->workerRunning = system->clockRunning = false;
    if (system->sdlDevice)
    {
        SDL_CloseAudioDevice(system->sdlDevice);
        system->sdlDevice = 0;
    }
    if (system->sdlInitialised)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        system->sdlInitialised = false;
    }
    system->outputName = "";
}
} // namespace FmodEx

namespace FmodStandIn
{
namespace
{
double ThreadSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0.0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}
} // namespace

FMOD_RESULT GetThreadTimes(FMOD_SYSTEM* system, double* mixer, double* decoder)
{
    if (!system || !mixer || !decoder)
        return FMOD_ERR_INVALID_PARAM;
    if (!system->clockRunning || !system->workerRunning)
        return FMOD_ERR_UNSUPPORTED;
    *mixer = ThreadSeconds(system->clock);
    *decoder = ThreadSeconds(system->worker);
    return FMOD_OK;
}

FMOD_RESULT GetRefillPasses(FMOD_SYSTEM* system, unsigned long long* passes)
{
    if (!system || !passes)
        return FMOD_ERR_INVALID_PARAM;
    *passes = system->refillPasses.load();
    return FMOD_OK;
}

FMOD_RESULT GetDeliveredFrames(FMOD_SYSTEM* system, unsigned long long* frames)
{
    if (!system || !frames)
        return FMOD_ERR_INVALID_PARAM;
    *frames = system->delivered.load();
    return FMOD_OK;
}
} // namespace FmodStandIn
