#include "app/session.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "app/data_location.h"
#include "common/exit_status.h"
#include "common/log.h"
#include "common/output_guard.h"
#include "outputs/output_file.h"

namespace hsim {
namespace {

// The recording as the run goes, at its place all along (see LiveOutput).
class JournalFile final : public Recording::Journal {
public:
    bool Open(const std::string& path, std::string* error) { return file_.Open(path, error); }
    void Append(std::string_view text) override {
        if (!file_.File()) return;
        const WriteSignalsHeld held;
        std::fwrite(text.data(), 1, text.size(), file_.File());
        std::fflush(file_.File());
    }
    void Restart() override {
        // Where no new file can be made, the journal stops: the whole still
        // comes at the end.
        if (std::string error; !file_.Restart(&error)) file_.Close(&error);
    }

private:
    LiveOutput file_;
};

// --devices FILE, else hsim's own profiles.
bool LoadProfiles(const Options& options, DeviceProfiles* profiles, std::string* error) {
    return LoadDeviceProfiles(options.devicesPath.empty() ? HsimData().devicesFile : options.devicesPath, profiles,
                              error);
}

// The check on naming keys comes first, so it can fail even when the built-in map would be used.
bool LoadKeys(const Options& options, KeyMap* keys, std::string* error) {
    if (!KeyMap::CanNameKeys(error)) return false;
    if (options.keymapPath.empty()) {
        *keys = KeyMap::Default();
        return true;
    }
    return KeyMap::Load(options.keymapPath, keys, error);
}

}  // namespace

// An empty result means no list was asked for and the caller should carry on; a value is the exit
// status. Text is gathered first and printed at the end, so a key map that fails to load leaves no
// half-finished list on stdout.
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
    config->UseDevice(*s->device_, s->screen_, s->heapLimit_);
    config->seed = options.seed ? options.seed : script.seed;
    config->logKeyEvents = options.logKeys;

    if (!options.recordPath.empty() || !options.replayPath.empty()) {
        // Only a replay checks the hashes; --input plays a recording's
        // events and ignores them.
        s->hasher_ = std::make_unique<FrameHasher>(options.replayPath.empty() ? std::vector<FrameHashLine>{}
                                                                              : script.hashes);
        if (!options.replayPath.empty()) config->replay = s->hasher_.get();
    }
    if (!options.recordPath.empty()) {
        // A recording counts its frames from its own life's start.
        Session* session = s.get();
        config->eventDelivered = [session](uint64_t frame, const InputEvent& event) {
            session->recording_->Event(frame - session->lifeStart_, event);
        };
        config->timerChosen = [session](uint64_t frame, uint64_t request) {
            session->recording_->Timer(frame - session->lifeStart_, request);
        };
        s->hasher_->SetHashTaken([session](const FrameHashLine& taken) {
            FrameHashLine line = taken;
            line.frame -= session->lifeStart_;
            session->lifeHashes_.push_back(line);
            session->recording_->Hash(line);
        });
    }
    // The window's F3 figures come from the same observer.
    s->stats_.KeepHistory(options.stats);
    if (options.stats || !options.headless) config->frameObservers.push_back(&s->stats_);
    return s;
}

bool Session::LoadWindowKeys(std::string* error) { return LoadKeys(options_, &keys_, error); }

// Puts the hasher in front of the given sink, or returns that sink unchanged when there is no
// hasher.
FrameSink* Session::Frames(FrameSink* next) {
    if (!hasher_) return next;
    hasher_->SetNext(next);
    return hasher_.get();
}

void Session::Attach(Simulator& simulator, uint64_t firstFrame) {
    stats_.SetHeap(&simulator.services().allocator);
    stats_.SetGraphics(simulator.graphics());
    stats_.SetInstructionCounter(
        [&simulator]() -> std::optional<RunStats::Instructions> {
            const ModuleLibrary* library = simulator.Library();
            const std::optional<ModuleInstructions> counted = library ? library->Instructions() : std::nullopt;
            if (!counted) return std::nullopt;
            return RunStats::Instructions{counted->module, counted->total};
        },
        device_->cpu);
    lifeStart_ = firstFrame;
}

void Session::StartRecording(Simulator& simulator) {
    // Written as the run goes; a failure here is said once, by Finish.
    if (options_.recordPath.empty()) return;
    std::string error;
    // A FIFO or a device, opened twice, would give its reader two
    // recordings (or wait for a second reader): it gets the whole once, at
    // the end.
    const std::string path = FromStartFolder(RecordingPath());
    if (struct stat target{}; stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        journal_.reset();
    } else {
        auto journal = std::make_unique<JournalFile>();
        if (journal->Open(RecordingPath(), &error)) journal_ = std::move(journal);
    }
    recording_->Begin(journal_.get(), RecordingSettings(simulator));
}

// The first life uses the path as given and later ones add their number, counted from one: for
// run.txt, life_ 1 gives run-2.txt.
std::string Session::RecordingPath() const {
    if (life_ == 0) return options_.recordPath;
    const std::filesystem::path path(options_.recordPath);
    std::filesystem::path next = path;
    next.replace_filename(path.stem().string() + "-" + std::to_string(life_ + 1) + path.extension().string());
    return next.string();
}

bool Session::EndLife(Simulator& simulator) {
    if (options_.recordPath.empty()) return true;
    std::string error;
    const bool ok = WriteRecording(simulator, &error);
    if (!ok) Log::Get().Line(error);
    else Log::Get().Printf("--record: %s written", RecordingPath().c_str());
    recording_ = std::make_unique<Recording>();
    lifeHashes_.clear();
    ++life_;
    return ok;
}

bool Session::WriteRecording(Simulator& simulator, std::string* error) {
    recording_->EndJournal();
    journal_.reset();
    const std::string path = RecordingPath();
    const std::string text =
        recording_->Text(RecordingSettings(simulator), lifeHashes_, simulator.FramesRun() - lifeStart_);
    if (WriteOutputFile(
            path,
            [&text](std::FILE* out, std::string*) {
                return std::fwrite(text.data(), 1, text.size(), out) == text.size();
            },
            error))
        return true;
    // Said as the recording's failures always were, with why.
    const std::string said = "cannot write " + path + ": ";
    *error = "--record: writing " + path + " failed: " + error->substr(error->starts_with(said) ? said.size() : 0);
    return false;
}

Recording::Settings Session::RecordingSettings(Simulator& simulator) const {
    Recording::Settings settings;
    settings.seed = simulator.services().random.Seed();
    settings.device = device_->name;
    if (const auto module = simulator.ModuleBytes()) {
        settings.module = std::filesystem::path(module->Path()).filename().string();
        settings.buildId = module->BuildId();
    }
    // Screen and heap limit are stored only where they differ from the device's own.
    if (!(screen_ == device_->screen)) settings.screen = screen_;
    if (heapLimit_ != device_->heapBytes) settings.heapLimit = heapLimit_;
    // Only the first life starts from the state; a restart starts afresh.
    if (life_ == 0) settings.state = stateHash_;
    return settings;
}

// Drops what was recorded after keepThrough, a frame of the whole run. The hasher takes that
// number as it is.
void Session::CutRecording(Simulator& simulator, uint64_t keepThrough) {
    if (!hasher_) return;
    hasher_->CutAfter(keepThrough);
    if (options_.recordPath.empty()) return;
    // The life's recording counts from the life's start.
    const uint64_t keep = keepThrough > lifeStart_ ? keepThrough - lifeStart_ : 0;
    std::erase_if(lifeHashes_, [keep](const FrameHashLine& line) { return line.frame > keep; });
    recording_->CutAfter(keep, RecordingSettings(simulator), lifeHashes_);
}

bool Session::Finish(Simulator& simulator) {
    bool ok = true;
    if (!options_.recordPath.empty()) {
        std::string error;
        if (!WriteRecording(simulator, &error)) {
            Log::Get().Line(error);
            ok = false;
        }
    }
    if (options_.stats) {
        // A reader of standard output that went away takes nothing from the run.
        const WriteSignalsHeld held;
        for (const std::string& line : stats_.Report()) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return ok;
}

}  // namespace hsim
