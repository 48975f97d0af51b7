// Which display the camera turns with: the built-in panel, where there is one.
#pragma once

#include <windows.h>

// The GDI name of the active built-in panel ("\\.\DISPLAY1"), or "" when
// there is none or the display configuration cannot be read: then the
// primary display is the one to read.
void FindBuiltInPanel(char (&device)[CCHDEVICENAME]);
