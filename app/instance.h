// One copy per base folder: the port choice and the hand-over to a copy that
// already serves this folder.
#pragma once

#include <vector>

#include "library/paths.h"

namespace vyr {

// First port from `start` that a fresh socket can bind on 127.0.0.1; `start`
// when none can.
int free_port(int start = PORT_START);

// Ports of start..start+span-1 that accept a TCP connection within
// `timeout_s`, probed all at once, ascending.
std::vector<int> _open_ports(int start = PORT_START, int span = PORT_SPAN, double timeout_s = 0.3);

// True when the copy on `port` is VYR Library serving this base folder.
bool _instance_at(int port, double timeout_s = 1.5);

// True when a running copy serves this base folder and was asked to show its
// window; the caller then exits.
bool focus_existing_instance(int start = PORT_START, int span = PORT_SPAN);

}  // namespace vyr
