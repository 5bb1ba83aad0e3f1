#pragma once
// One page command on its way through its adapter: the arguments, the reply end and what the
// commands that wait run on. Every entry of the command table is an adapter over a `Call`.
#include <string>

#include "commands/arguments.h"
#include "core/reachability.h"
#include "core/app.h"
#include "core/task_runtime.h"
#include "platform/commands.h"

namespace ovix::commands {

struct Call {
  const core::App& app;
  Arguments args;
  const platform::Responder& responder;
  core::TaskRuntime* runtime;  // set for the commands that wait only
  const core::ProbeOptions& probe;

  void reply_null() const { responder.resolve_json("null"); }
  void reply_json(std::string text) const { responder.resolve_json(std::move(text)); }
  void reject(std::string text) const { responder.reject(std::move(text)); }
  // A request's outcome: null on success, else its failure text.
  void reply_status(const Status& done) const {
    if (done) {
      reply_null();
    } else {
      reject(done.error());
    }
  }
};

using Adapter = void (*)(const Call&);

// Reads one argument into `name`, or sends the argument failure and leaves the adapter.
#define OVIX_READ_ARG(name, expr) \
  auto name = (expr);             \
  if (!name) return call.reject(name.error())

}  // namespace ovix::commands
