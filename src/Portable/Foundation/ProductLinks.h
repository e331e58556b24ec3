#pragma once

// The program's version and where it points people: its web site, the host
// its update check asks, and the developer's address for bug reports and
// contact. One place, so that the about box, the fatal-error message, the
// crash report and the update check never disagree. The example.org addresses stand in until the
// project has its own.
namespace velmora {

inline constexpr const char* productVersion = "2.2.3";
inline constexpr const char* productWebSite = "https://velmora.example.org/";
inline constexpr const char* productUpdateHost = "updates.velmora.example.org";
inline constexpr const char* developerEmailAddress = "support@velmora.example.org";

} // namespace velmora
