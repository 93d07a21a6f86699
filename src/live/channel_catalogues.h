#pragma once
// The two channel catalogues held by SystemSettings: the system catalogue
// (resource/channel_meta/system_channels.json) and the runtime catalogue built
// from what the connected logger reports.
#include "live/runtime_channels.h"
#include "live/system_channels.h"
