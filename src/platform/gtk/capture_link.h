#pragma once
// A connection of the capture's own to the X server: the frame travels from the server to the
// calling thread without the main loop, which keeps serving the windows meanwhile. Its
// shared-memory segment (MIT-SHM) is kept and grown, never made per capture; a server that
// cannot share memory is read with plain requests instead.
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::platform::gtk {

class CaptureLink {
 public:
  // The connection is opened at the first capture.
  explicit CaptureLink(std::string display_name);
  ~CaptureLink();
  CaptureLink(const CaptureLink&) = delete;
  CaptureLink& operator=(const CaptureLink&) = delete;

  // The monitor's pixels, clipped to the screen, as RGBA. Any thread; one capture at a time.
  Result<RgbaImage> capture(const Monitor& monitor);

 private:
  struct Connection;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace ovix::platform::gtk
