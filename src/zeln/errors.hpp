// Errors of a model run in the engine. Every other engine error is a plain message string.
#pragma once

#include <string>

namespace zeln::errors {

struct ModelRunError {
  enum class Kind { RunFailed, WrongOutput };
  Kind kind;
  std::string message;  // the runtime's error, or what was wrong with the output

  static ModelRunError run_failed(std::string m) { return {Kind::RunFailed, std::move(m)}; }
  static ModelRunError wrong_output(std::string m) { return {Kind::WrongOutput, std::move(m)}; }

  std::string to_string() const {
    return kind == Kind::RunFailed ? "model run failed: " + message
                                   : "model output had unexpected type or shape: " + message;
  }
};

}  // namespace zeln::errors
