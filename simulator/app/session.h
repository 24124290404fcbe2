// What a run is set up from beyond the command line itself: the device
// profile, the key map, the events of --input or --replay with the settings a
// recording carries, and what --record, --replay and --stats gather.
//
// Settings: the command line wins over a replay file's, which wins over the
// device profile's.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "inputs/device_profiles.h"
#include "inputs/key_map.h"
#include "inputs/replay.h"
#include "loop/run_stats.h"
#include "loop/simulator.h"

namespace hsim {

// --list-devices and --list-keys: the listing on standard output and exit
// status 0, or one log line and 2; nothing when neither was asked for.
std::optional<int> ListIfAsked(const Options& options);

class Session {
public:
    // Reads the profiles, the key map and the script, and fills in `config`
    // (screen, heap, seed, keys, script, the recording's and the stats'
    // hooks). Null with `error` set to one line when something is wrong.
    static std::unique_ptr<Session> Open(const Options& options, RunConfig* config, std::string* error);

    ScreenSize Screen() const { return screen_; }
    // The handset the run is (its GL and EGL are what the applet is told).
    const DeviceProfile& Device() const { return *device_; }
    // The window's key map (the default one changed by --keymap). Only the
    // window has keys, so a headless run never loads SDL; loaded once the
    // graphics are up, since SDL's own start meanwhile holds SDL's loading.
    bool LoadWindowKeys(std::string* error);
    // The run starts from the state file with this hash: its recording
    // says so, and replays only from it.
    void StartsFromState(std::string hash) { stateHash_ = std::move(hash); }
    const KeyMap& Keys() const { return keys_; }
    bool WantsGLStats() const { return options_.stats || options_.glStats; }
    // The figures as the run goes on (kept for --stats and the window).
    const LiveStats& Live() const { return stats_.Live(); }

    // The sink the graphics get: hashes frames on to `next` when recording
    // or replaying, else `next` itself.
    FrameSink* Frames(FrameSink* next);

    // Once each life's simulator exists (its heap feeds the stats); its
    // frames are the session's after `firstFrame`.
    void Attach(Simulator& simulator, uint64_t firstFrame);
    // Once it has started: the life's recording begins (the module is
    // known by then).
    void StartRecording(Simulator& simulator);
    // A life is over and another follows (a restart, a reload): its
    // recording is written whole, and the next life's goes to a file of
    // its own, FILE-2.txt, FILE-3.txt, ..., so that each replays alone. False
    // after one log line when the recording could not be written.
    bool EndLife(Simulator& simulator);
    // After the run, with the simulator still there: writes the recording
    // and prints the stats. False after one log line when the recording
    // could not be written.
    bool Finish(Simulator& simulator);
    // The run went back to frame `keepThrough`: the recording forgets what
    // came after it.
    void CutRecording(Simulator& simulator, uint64_t keepThrough);

private:
    explicit Session(const Options& options) : options_(options) {}
    Recording::Settings RecordingSettings(Simulator& simulator) const;
    // The life's whole recording over its journal; false with `error` set.
    bool WriteRecording(Simulator& simulator, std::string* error);

    const Options& options_;
    DeviceProfiles profiles_;
    const DeviceProfile* device_ = nullptr;
    ScreenSize screen_;
    std::optional<uint64_t> heapLimit_;
    KeyMap keys_;
    std::string stateHash_;
    std::unique_ptr<FrameHasher> hasher_;
    std::string RecordingPath() const;

    std::unique_ptr<Recording> recording_ = std::make_unique<Recording>();
    std::unique_ptr<Recording::Journal> journal_;  // the recording's file as the run goes; null: none
    std::vector<FrameHashLine> lifeHashes_;  // the recording's, its frames from 1
    uint64_t lifeStart_ = 0;
    int life_ = 0;  // how many lives' recordings were written
    RunStats stats_;
};

}  // namespace hsim
