#include "support/process_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnos {
namespace test {

bool ClaimForThisProcess(const std::string& kind, int number) {
  const std::string dir = "/tmp/varnos-test-" + kind + "-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/" + std::to_string(number);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock ends with the process
}

}  // namespace test
}  // namespace varnos
