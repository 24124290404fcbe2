#include "app/session.h"

#include <cstdio>

#include "app/data_location.h"
#include "common/log.h"

namespace hsim {
namespace {

// --devices FILE, else hsim's own profiles.
bool LoadProfiles(const Options& options, DeviceProfiles* profiles, std::string* error) {
    return LoadDeviceProfiles(options.devicesPath.empty() ? HsimData().devicesFile : options.devicesPath, profiles,
                              error);
}

bool LoadKeys(const Options& options, KeyMap* keys, std::string* error) {
    if (!KeyMap::CanNameKeys(error)) return false;
    if (options.keymapPath.empty()) {
        *keys = KeyMap::Default();
        return true;
    }
    return KeyMap::Load(options.keymapPath, keys, error);
}

}  // namespace

std::optional<int> ListIfAsked(const Options& options) {
    if (!options.listDevices && !options.listKeys) return std::nullopt;
    std::string error;
    std::string text;
    if (options.listDevices) {
        DeviceProfiles profiles;
        if (!LoadProfiles(options, &profiles, &error)) {
            Log::Get().Error(error);
            return kExitUsage;
        }
        text += "devices (" + profiles.path + "):\n" + DeviceListText(profiles);
    }
    if (options.listKeys) {
        KeyMap keys;
        if (!LoadKeys(options, &keys, &error)) {
            Log::Get().Error(error);
            return kExitUsage;
        }
        text += "keys:\n" + keys.ListText();
    }
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

std::unique_ptr<Session> Session::Open(const Options& options, RunConfig* config, std::string* error) {
    std::unique_ptr<Session> s(new Session(options));
    if (!LoadProfiles(options, &s->profiles_, error)) return nullptr;
    InputScript& script = config->script;
    const std::string& scriptPath = options.replayPath.empty() ? options.inputPath : options.replayPath;
    if (!scriptPath.empty() && !LoadInputScript(scriptPath, &script, error)) return nullptr;

    const std::string name = !options.device.empty() ? options.device
                             : !script.device.empty() ? script.device
                                                      : std::string(kDefaultDevice);
    s->device_ = s->profiles_.Find(name);
    if (!s->device_) {
        *error = (options.device.empty() ? script.path + ": device" : std::string("--device")) + ": no device '" +
                 name + "' in " + s->profiles_.path + " (see --list-devices)";
        return nullptr;
    }
    s->screen_ = options.screen ? *options.screen : script.screen ? *script.screen : s->device_->screen;
    s->heapLimit_ = options.heapLimit ? options.heapLimit : script.heapLimit ? script.heapLimit
                                                                               : s->device_->heapBytes;
    config->screen = {s->screen_.width, s->screen_.height};
    config->heapLimit = s->heapLimit_;
    config->seed = options.seed ? options.seed : script.seed;
    config->keys = s->device_->keys;
    config->logKeyEvents = options.logKeys;

    if (!options.recordPath.empty() || !options.replayPath.empty()) {
        // Only a replay checks the hashes; --input plays a recording's
        // events and ignores them.
        s->hasher_ = std::make_unique<FrameHasher>(options.replayPath.empty() ? std::vector<FrameHashLine>{}
                                                                              : script.hashes);
        if (!options.replayPath.empty()) config->replay = s->hasher_.get();
    }
    if (!options.recordPath.empty()) {
        Recording* recording = &s->recording_;
        config->eventDelivered = [recording](uint64_t frame, const InputEvent& event) {
            recording->Event(frame, event);
        };
        s->hasher_->SetHashTaken([recording](const FrameHashLine& line) { recording->Hash(line); });
    }
    // The window's F3 figures come from the same observer.
    s->stats_.KeepHistory(options.stats);
    if (options.stats || !options.headless) config->frameObservers.push_back(&s->stats_);
    return s;
}

bool Session::LoadWindowKeys(std::string* error) { return LoadKeys(options_, &keys_, error); }

FrameSink* Session::Frames(FrameSink* next) {
    if (!hasher_) return next;
    hasher_->SetNext(next);
    return hasher_.get();
}

void Session::Attach(Simulator& simulator) {
    stats_.SetHeap(&simulator.services().allocator);
    stats_.SetGraphics(simulator.graphics());
    // Written as the run goes; a failure here is said once, by Finish.
    std::string error;
    if (!options_.recordPath.empty()) recording_.Begin(options_.recordPath, RecordingSettings(simulator), &error);
}

Recording::Settings Session::RecordingSettings(Simulator& simulator) const {
    Recording::Settings settings;
    settings.seed = simulator.services().random.Seed();
    settings.device = device_->name;
    if (!(screen_ == device_->screen)) settings.screen = screen_;
    if (heapLimit_ != device_->heapBytes) settings.heapLimit = heapLimit_;
    settings.state = stateHash_;
    return settings;
}

void Session::CutRecording(Simulator& simulator, uint64_t keepThrough) {
    if (!hasher_) return;
    hasher_->CutAfter(keepThrough);
    if (!options_.recordPath.empty()) recording_.CutAfter(keepThrough, RecordingSettings(simulator), hasher_->Hashes());
}

bool Session::Finish(Simulator& simulator) {
    bool ok = true;
    if (!options_.recordPath.empty()) {
        std::string error;
        if (!recording_.Write(options_.recordPath, RecordingSettings(simulator), hasher_->Hashes(),
                              simulator.FramesRun(), &error)) {
            Log::Get().Line(error);
            ok = false;
        }
    }
    if (options_.stats)
        for (const std::string& line : stats_.Report()) std::printf("%s\n", line.c_str());
    return ok;
}

}  // namespace hsim
