#include "image/workspace_pool.h"

#include <mutex>
#include <vector>

namespace ovix::image {
namespace {

// Two cover a capture that overlaps another; more would only hold memory that rare bursts used.
constexpr std::size_t kept_workspaces = 2;

struct Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<CaptureWorkspace>> idle;
};

Pool& pool() {
  static Pool* const instance = new Pool;  // never destroyed: leases may end during exit
  return *instance;
}

}  // namespace

WorkspaceLease::~WorkspaceLease() {
  if (!workspace_) return;
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  if (p.idle.size() < kept_workspaces) p.idle.push_back(std::move(workspace_));
}

WorkspaceLease lease_capture_workspace() {
  auto& p = pool();
  {
    std::lock_guard lock(p.mutex);
    if (!p.idle.empty()) {
      auto workspace = std::move(p.idle.back());
      p.idle.pop_back();
      return WorkspaceLease(std::move(workspace));
    }
  }
  return WorkspaceLease(std::make_unique<CaptureWorkspace>());
}

}  // namespace ovix::image
