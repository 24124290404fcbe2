// What the log and the reports call an event and an entry point into the
// applet: the same in every build, whatever contains the applet's calls.
#include "inputs/input_script.h"
#include "loop/applet_calls.h"
#include "platform/platform.h"

namespace hsim {

std::string EventText(const InputEvent& event) {
    switch (event.code) {
        case PF_EVT_START: return "start (0)";
        case PF_EVT_STOP: return "stop (1)";
        case PF_EVT_SUSPEND: return "suspend (2)";
        case PF_EVT_RESUME: return "resume (3)";
        default: break;
    }
    std::string action = ScriptAction(event);
    return action.starts_with("event ") ? action.substr(6) : action;
}

std::string CallSiteText(const CallSite& site) {
    switch (site.entry) {
        case EntryPoint::kModuleLoad: return "module load";
        case EntryPoint::kCreate: return "applet creation";
        case EntryPoint::kEvent: return "the event " + EventText(site.event);
        case EntryPoint::kTimer: return "the frame timer";
        case EntryPoint::kAppletRelease: return "the applet's release";
        case EntryPoint::kModuleRelease: return "the module's release";
        case EntryPoint::kModuleCode: return "the module's load";
        case EntryPoint::kModuleUnload: return "the module's unload";
    }
    return "a call into the applet";
}

}  // namespace hsim
