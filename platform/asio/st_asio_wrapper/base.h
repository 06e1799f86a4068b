#pragma once

#include <cstddef>

// Limits and timings every link shares.
#define ST_ASIO_MSG_BUFFER_SIZE 65536            // a framed message is shorter than this [bytes]
#define ST_ASIO_MAX_SEND_BUF (1024 * 1024)       // a send is refused while this much is queued [bytes]
#define ST_ASIO_RECONNECT_INTERVAL 500           // pause before the next connect attempt [ms]
#define ST_ASIO_MSG_HANDLING_INTERVAL 50         // pause after a message its handler refused [ms]

namespace st_asio_wrapper {

// Largest framed message (prefix + text + suffix) a packer builds or an unpacker accepts.
constexpr std::size_t kMaxFrameBytes = ST_ASIO_MSG_BUFFER_SIZE - 1;

}  // namespace st_asio_wrapper
