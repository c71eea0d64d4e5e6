/*
 * Carries one command call from the page to its handler and passes on at most one answer. Copies
 * of an Invoke share one State, so a handler may keep a copy and answer after it has returned.
 * Payload holds either raw bytes or JSON text that is parsed on first use.
 */
#include <atomic>
#include <stdexcept>

#include "shell/shell.hpp"

namespace shell {

Payload Payload::from_json_text(std::string text) {
  Payload p;
  p.text_ = std::move(text);
  return p;
}

Payload Payload::from_bytes(std::vector<unsigned char> bytes) {
  Payload p;
  p.raw_ = true;
  p.bytes_ = std::move(bytes);
  return p;
}

const Json& Payload::json() const {
  if (raw_) throw std::runtime_error("the call carries a bytes payload");
  if (!parsed_) {
    try {
      // Empty text counts as an empty object. A failed parse stores nothing, so the next call
      // throws again.
      parsed_ = Json::parse(text_.empty() ? std::string("{}") : text_);
    } catch (const Json::parse_error& e) {
      throw std::runtime_error(e.what());
    }
  }
  return *parsed_;
}

struct Invoke::State {
  std::string command;
  Payload payload;
  App* app;
  Answer answer;
  std::atomic<bool> done{false};

  // The exchange returns the old value, so only the first caller gets true: a reject after a
  // resolve does nothing.
  bool claim() { return !done.exchange(true); }

  // Runs when the last copy of the Invoke goes, and rejects a call that was never answered.
  ~State() {
    if (claim() && answer) answer(false, Json("command dropped without an answer"));
  }
};

Invoke::Invoke(std::string command, Payload payload, App* app, Answer answer)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->payload = std::move(payload);
  state_->app = app;
  state_->answer = std::move(answer);
}

const std::string& Invoke::command() const { return state_->command; }
const Payload& Invoke::payload() const { return state_->payload; }
App& Invoke::app() const { return *state_->app; }
bool Invoke::answered() const { return state_->done.load(); }

void Invoke::resolve(Json value) const {
  if (state_->claim() && state_->answer) state_->answer(true, value);
}

void Invoke::reject(const std::string& error) const {
  if (state_->claim() && state_->answer) state_->answer(false, Json(error));
}

}  // namespace shell
