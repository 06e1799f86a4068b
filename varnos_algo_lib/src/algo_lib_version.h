#pragma once

namespace Planning {

// Version text of the motion library in this build (four- or six-axis configuration).
const char* AlgoLibVersion();

}  // namespace Planning
