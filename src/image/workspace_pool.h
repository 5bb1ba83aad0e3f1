#pragma once
// The capture workspaces of the process: a capture borrows one for its encoding and gives it back,
// so the resampler's rows, the shrunk image and the encoder's buffer are made once and reused by
// later captures rather than allocated for each. Captures that run side by side get one each.
#include <memory>

#include "image/encode.h"

namespace ovix::image {

class WorkspaceLease {
 public:
  explicit WorkspaceLease(std::unique_ptr<CaptureWorkspace> workspace) : workspace_(std::move(workspace)) {}
  WorkspaceLease(WorkspaceLease&&) noexcept = default;
  WorkspaceLease& operator=(WorkspaceLease&&) = delete;
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  ~WorkspaceLease();

  CaptureWorkspace& operator*() const { return *workspace_; }
  CaptureWorkspace* operator->() const { return workspace_.get(); }

 private:
  std::unique_ptr<CaptureWorkspace> workspace_;
};

// A workspace from the pool, or a new one when every kept one is in use.
WorkspaceLease lease_capture_workspace();

}  // namespace ovix::image
