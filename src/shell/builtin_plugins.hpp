// The two plug-ins every app of the shell has: the page's event listeners and path lookups.
#pragma once

#include <map>
#include <set>
#include <string>

#include "shell/shell.hpp"

namespace shell::detail {

// Listener bookkeeping of the page. Delivery itself happens in the page, which keeps the
// handlers; the native side only records who listens.
class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }
  void handle(const std::string& command, const Invoke& call) override;
  void clear() { listeners_.clear(); }

 private:
  std::map<std::string, std::set<long long>> listeners_;
};

class PathPlugin : public Plugin {
 public:
  explicit PathPlugin(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string name() const override { return "path"; }
  void handle(const std::string& command, const Invoke& call) override;

 private:
  std::string identifier_;
};

}  // namespace shell::detail
