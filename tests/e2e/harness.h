// What end-to-end tests use to run the real player: a virtual display (Xvfb, optionally with openbox and
// picom), the station-list server on a free port, the player in a folder of its own, and the means to
// drive it (xdotool) and to look at it (screenshots, window geometry, its audio capture).
// Every object stops, in its destructor, only the processes it started.
#pragma once

#include "capture.h"
#include "display.h"
#include "player.h"
#include "processes.h"
#include "servers.h"
