#pragma once
// An automation hook for end-to-end tests of the whole program. When the environment variable
// VOKRA_DRIVER_SOCKET names a path, the engine listens on a Unix socket there (owner-only) and answers
// one-line JSON requests with one-line JSON replies:
//   {"cmd":"find","name":N}      the first widget named N (or with "text":T, the first label or entry
//                                reading T): found, shown, sensitive, focused (has the keyboard
//                                focus), its place on the screen (x, y, width, height in root
//                                coordinates) and its visible texts
//   {"cmd":"texts"}              every visible text of the app's windows (tooltips left out, as in
//                                every request but the next)
//   {"cmd":"tooltips"}           the places of the shown tooltips (x, y, width, height)
//   {"cmd":"snapshot","path":P}  a PNG of the app's window
//   {"cmd":"controls"}           every shown, sensitive control of the app's windows whose centre
//                                shows (buttons, list rows, tap areas and cards that answer presses):
//                                name, type, label, the centre's place on the screen (x, y), the size
//                                and, for one inside another listed control, "within": that one's
//                                index in the list
//   {"cmd":"busy_drawing","ms":M} from now on work at drawing's priority takes M ms of every pass of
//                                the main loop, as a scene that repaints on a machine too loaded to
//                                keep up: what is queued below drawing waits (0 ends it)
//   {"cmd":"stall"}              the longest the main loop stood still since the previous "stall"
//                                request, as "worstMs" (the first request starts the meter: 0)
//   {"cmd":"data","name":N}      what the app's handler N returns; "args" (an object) is handed to it
// Every reply has "ok"; a failed request has "error". Without the variable nothing listens.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace vokra::engine::driver {

inline constexpr const char* kSocketVariable = "VOKRA_DRIVER_SOCKET";

bool enabled();
// Starts listening when the variable is set (once per process); the binding calls it.
void startIfRequested();
// Registers the answer to {"cmd":"data","name":name}; runs on the main loop.
void setDataHandler(const std::string& name, std::function<nlohmann::json()> handler);
void setDataHandler(const std::string& name, std::function<nlohmann::json(const nlohmann::json& args)> handler);

// A widget that paints its own text (no label inside) names it here, so that "texts" and a find by
// text read it as a person reads the screen.
void setDrawnText(void* gtkWidget, const std::string& text);

// Answers one request (exposed for tests of the protocol).
nlohmann::json handle(const nlohmann::json& request);

}  // namespace vokra::engine::driver
