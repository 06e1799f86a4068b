#pragma once

#include <string>

namespace varnos {
namespace test {

// Runs SQL on the controller database (under the current root) with the sqlcipher shell,
// the peer every integrator has at hand; the key goes in on its standard input only. The
// shell waits up to 10 s for the locks of a running controller.
// True when the shell succeeded; `output` (when given) receives what it printed.
bool RunControllerSql(const std::string& sql, std::string* output = nullptr);

}  // namespace test
}  // namespace varnos
