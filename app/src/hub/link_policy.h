#pragma once
// What the hub hands to the desktop or the voice library on a peer's word. Links reach the hub
// from the chat, which peers fill, and sound names come from peers' voice tags: neither may make
// the desktop run a program or the voice library read an arbitrary file.
#include <string>
#include <string_view>

namespace kvo::app {

// Only http, https and mailto links are opened (the scheme compared without regard to case).
bool isOpenableLink(std::string_view url);
// Whether path names an existing regular file inside the system's sound folder, once every
// "..", "." and link in it is resolved.
bool isSystemSound(const std::string& path, const std::string& soundFolder);

} // namespace kvo::app
