#pragma once

// Both kinds of data port.
#include "rtt/InputPort.hpp"
#include "rtt/OutputPort.hpp"
