#pragma once
// The program's one name on the desktop: a reverse-DNS application id shared by
// the menu entry (<id>.desktop), the icon (<id>.svg, <id>.png), the AppStream
// metainfo (<id>.metainfo.xml) and the window program, which gives it to Qt as
// the desktop file name (the Wayland app id) and as the application name (the
// class of the X11 WM_CLASS). Docks and software centres match a running window
// to its menu entry and icon by it. CMake's TONOLAD_APP_ID names it for the
// files it installs.
namespace tonolad::userfiles {

inline constexpr const char* kApplicationId = TONOLAD_APP_ID;

} // namespace tonolad::userfiles
