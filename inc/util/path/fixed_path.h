#pragma once

#include <string>

namespace util {
namespace path {

// The controller's fixed absolute paths. They are always resolved through
// FixedPath(), so that a root set in the environment (VARNOS_ROOT) can move the
// whole set somewhere else (tests, a development checkout).
constexpr const char* kLockFile = "/tmp/vos.lock";
// The running controller's state for those outside (scripts/status): written while it runs.
constexpr const char* kStatusFile = "/tmp/vos.status";
constexpr const char* kNfsSpace = "/home/tovik/nfs_space";
constexpr const char* kDatabase = "/home/tovik/nfs_space/varnos.db";
constexpr const char* kDatabaseBackupDir = "/home/tovik/nfs_space/.db_backup";
constexpr const char* kWorkspace = "/home/tovik/nfs_space/workspace/";
constexpr const char* kReplayDir = "/home/tovik/nfs_space/replay";
constexpr const char* kRobotModelDir = "/home/tovik/nfs_space/robot_model/";
constexpr const char* kSewParamFile = "/home/tovik/nfs_space/sewParam.csv";
constexpr const char* kRobotCfgDir = "/home/tovik/robotcfg/";
constexpr const char* kNetworkInterfaces = "/etc/network/interfaces";
constexpr const char* kResolverConfig = "/etc/resolv.conf";
// The kernel's IPv4 routing table, read for the default gateway: under a root a test's
// (or a checkout's) stand-in, so that the controller there reads nothing of the host's.
constexpr const char* kRouteTable = "/proc/net/route";
constexpr const char* kFstab = "/etc/fstab";
constexpr const char* kRtcDevice = "/dev/rtc";

// Name of the environment variable that holds the optional root.
constexpr const char* kRootVariable = "VARNOS_ROOT";

// The root from the environment, without a trailing '/'; empty when unset.
std::string Root();

// An absolute path prefixed with the root; relative paths are returned unchanged
// (they hang on the working directory).
std::string FixedPath(const std::string& absolute_path);

}  // namespace path
}  // namespace util
