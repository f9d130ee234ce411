#pragma once

// Talvex's one application id, in reverse-DNS form under the project's
// placeholder domain until it has one of its own: the name of its desktop
// file and icon, its AppStream id, its well-known D-Bus name and the
// DesktopEntry it gives the media controls and notifications, so desktops
// match all of them to one app.
namespace ApplicationId {

inline constexpr char id[] = "org.example.Talvex";
// The D-Bus object path that goes with the id (org.freedesktop.Application).
inline constexpr char objectPath[] = "/org/example/Talvex";

} // namespace ApplicationId
