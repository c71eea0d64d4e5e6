/*
 * Answers the page's event and path commands. Each handle picks a branch by command name, checks
 * the arguments and answers the call with resolve or reject; an unknown command is rejected. The
 * event half changes the listener table, while the path half works only from its arguments and its
 * fixed identifier.
 */
#include "shell/builtin_plugins.hpp"

#include <vector>

#include "shell/bridge.hpp"
#include "shell/paths.hpp"

namespace shell::detail {

void EventPlugin::handle(const std::string& command, const Invoke& call) {
  const Json& args = call.payload().json();
  std::string event = args.value("event", "");
  if (!valid_event_name(event)) return call.reject("invalid event name");
  if (command == "listen") {
    // A missing handler counts as 0. The ids form a set, so a repeated one is kept once.
    long long id = args.value("handler", 0LL);
    listeners_[event].insert(id);
    return call.resolve(id);
  }
  if (command == "unlisten") {
    long long id = args.value("eventId", 0LL);
    // Unlike operator[], find adds no empty entry for an event without listeners; unlisten still
    // succeeds then.
    if (auto it = listeners_.find(event); it != listeners_.end()) it->second.erase(id);
    return call.resolve(nullptr);
  }
  call.reject("Command plugin:event|" + command + " not found");
}

void PathPlugin::handle(const std::string& command, const Invoke& call) {
  const Json& args = call.payload().json();
  if (command == "resolve_directory") {
    auto base = base_directory(args.value("directory", ""), identifier_);
    if (!base) return call.reject(base.error());
    // The contains test must come first: operator[] on a const Json needs the key to exist.
    std::string rest = args.contains("path") && args["path"].is_string() ? args["path"].get<std::string>() : "";
    return call.resolve(rest.empty() ? base->string() : join_paths({base->string(), rest}));
  }
  if (command == "join") {
    if (!args.contains("paths") || !args["paths"].is_array()) return call.reject("join needs a list of paths");
    std::vector<std::string> pieces;
    for (const auto& p : args["paths"]) {
      if (!p.is_string()) return call.reject("join needs a list of paths");
      pieces.push_back(p.get<std::string>());
    }
    return call.resolve(join_paths(pieces));
  }
  call.reject("Command plugin:path|" + command + " not found");
}

}  // namespace shell::detail
