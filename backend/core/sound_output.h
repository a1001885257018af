#pragma once
// Whether this machine has somewhere for sound to go: a sound server or a
// playback device. Without one the web engines play into nothing and tell
// the page nothing of it, so the page asks here before it claims to play.
// The platform's file (platform/*/sound_output_*.cc) is picked by the build.
namespace kittora {

bool sound_output_available();

}  // namespace kittora
