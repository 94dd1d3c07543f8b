// What the main window's pages get of the web platform beyond the engine's defaults, so that a
// game the service ships finds in the window what it finds in a browser: the engine's finished
// web features that it leaves to the program, storage a game can count on, and sound that starts
// when the game starts it.
#pragma once

#include <string_view>

#include "lib/window_records.h"
#include "runtime/engine_features.h"
#include "runtime/web_view.h"

namespace tessaryn {

struct GameFeature {
    std::string_view identifier;  // the engine's
    std::string_view use;         // what a game uses it for
};

// Turned on by identifier in the engine's list of features, where this engine has it as
// finished work. Looked at and left off: CanvasColorSpace (a canvas asking for "display-p3"
// then throws a TypeError, where without it the request is ignored), WebGPU (a preview, with no
// adapter on this engine), WebTransport (for the engine's tests only: its connections never
// become ready), UseGPUProcessForWebGL (an engine-internal switch; its process does not start
// here and the page waits for ever).
inline constexpr GameFeature game_features[] = {
    {"StorageAPI", "navigator.storage, persisted() and persist(): whether its data is kept"},
    {"StorageAPIEstimate", "navigator.storage.estimate(): how much it may cache"},
    {"FileSystem",
     "the origin private file system, navigator.storage.getDirectory(): save files, asset caches"},
    {"FileSystemWritableStream", "createWritable(): writing those files"},
    {"AccessHandle",
     "createSyncAccessHandle() in a worker (WebAssembly file systems, SQLite); the engine's "
     "Linux back-end has none yet, so the call fails with NotSupportedError"},
    {"AllowWebGLInWorkers", "WebGL on an OffscreenCanvas handed to a worker: off-thread rendering"},
    {"ScreenOrientationAPI", "screen.orientation: the screen's orientation type and angle"},
    {"GamepadVibrationActuator", "a gamepad's vibrationActuator: rumble"},
};

// The share of the data directory's volume that the website data of one origin of the service
// may fill. The engine's default stops a game at 1 GiB, where Chromium gives a site 10 GiB on the
// same disk. The engine applies the share to the volume's size as it rounds it (a volume of 32 GiB
// or more counts as 16 GiB on WebKitGTK 2.50), so three quarters make 12 GiB on the disks players
// have, and three quarters of a smaller disk. A write past it fails with a QuotaExceededError and
// changes nothing.
inline constexpr double origin_storage_share = 0.75;

// Sound as in a browser that the player has already played in: the player installed the program
// to play this service, so its pages may start sound without waiting for an input. Under the
// engine's default a game's music started after the click that took it full screen stays silent
// for good, since going full screen uses up the click.
inline constexpr runtime::Autoplay game_autoplay = runtime::Autoplay::Allowed;

// The main window's options for the above; features this engine has not, or not finished, are
// written as DEBUG records.
void use_game_platform(runtime::WindowOptions& options);

// The DEBUG record of a feature left off.
WindowRecord engine_feature_skipped_record(std::string_view identifier,
                                           runtime::EngineFeatureSkip why);

}  // namespace tessaryn
