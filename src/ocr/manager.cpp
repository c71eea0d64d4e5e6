#include "ocr/manager.hpp"

#include <exception>
#include <thread>
#include <utility>
#include <variant>

#include "imaging/codecs.hpp"
#include "nn/nn.hpp"
#include "ocr/pdf.hpp"
#include "ocr/recognize.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace ocr {

namespace {

using InitResult = std::expected<void, std::string>;
using TextResult = std::expected<std::string, std::string>;

struct InitMessage {
  std::filesystem::path resource_dir;
  EmitFn emit;
  runtime::Oneshot<InitResult> reply;
};

struct RecognizeMessage {
  OcrInput input;
  OcrEngine engine;
  std::optional<std::string> tesseract_path;
  runtime::Oneshot<TextResult> reply;
};

using Message = std::variant<InitMessage, RecognizeMessage>;
using Queue = runtime::BlockingQueue<Message>;

const char* const kClosedSend = "sending on a closed channel";
const char* const kClosedReceive = "channel closed";


// The message of an exception that escaped an engine, so that it answers only its request.
std::string unexpected_error() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string("Unexpected error in the OCR worker: ") + e.what();
  } catch (...) {
    return "Unexpected error in the OCR worker: unknown exception";
  }
}

void emit_progress(const EmitFn& emit, int percent) {
  if (!emit) return;
  try {
    emit("ocr-init-progress", percent);
  } catch (...) {
    // The page may be gone; initialisation goes on without it.
  }
}

InitResult initialize(const InitMessage& msg, EngineSlots& slots) {
  emit_progress(msg.emit, 10);
  util::log_line("[Manager] Initializing ZELN...");
  auto zeln = zeln_engine::init_engine(msg.resource_dir);
  if (!zeln) return std::unexpected("Failed to init ZELN: " + zeln.error());
  slots.zeln = std::move(*zeln);
  util::log_line("[Manager] ZELN initialized");
  emit_progress(msg.emit, 50);

  util::log_line("[Manager] Initializing PaddleOCR...");
  auto paddle = paddle_engine::init_engine(msg.resource_dir);
  if (!paddle) return std::unexpected("Failed to init PaddleOCR: " + paddle.error());
  slots.paddle = std::move(*paddle);
  util::log_line("[Manager] PaddleOCR initialized");
  emit_progress(msg.emit, 100);
  return {};
}

// Either engine's failure to warm up only costs its first page the time; it is logged.
void warm_up(const EngineSlots& slots) {
  auto attempt = [](const char* name, auto&& run) {
    try {
      if (auto ok = run(); !ok) util::log_line(std::string("[Manager] ") + name + " warm-up failed: " + ok.error());
    } catch (...) {
      util::log_line(std::string("[Manager] ") + name + " warm-up failed: " + unexpected_error());
    }
  };
  // The image codecs are loaded on first use; a first picture should not wait for them.
  attempt("Image codecs", []() -> std::expected<void, std::string> {
    if (auto error = imaging::codecs::preload()) return std::unexpected(*error);
    return {};
  });
  if (slots.zeln) attempt("ZELN", [&] { return zeln_engine::warm_up(*slots.zeln); });
  if (slots.paddle) attempt("PaddleOCR", [&] { return paddle_engine::warm_up(*slots.paddle); });
}

bool is_pdf_path(const std::string& path) {
  return path.size() >= 4 && util::ascii_lower(std::string_view(path).substr(path.size() - 4)) == ".pdf";
}

TextResult recognize(const RecognizeMessage& msg, const EngineSlots& slots) {
  // A PDF goes to extraction whatever the engine; its images then use the request's engine.
  if (const auto* p = std::get_if<OcrInputPath>(&msg.input); p && is_pdf_path(p->path)) {
    return pdf::extract_pdf_content(p->path, [&](const OcrInput& image) {
      return recognize_image(image, msg.engine, msg.tesseract_path, slots);
    });
  }
  return recognize_image(msg.input, msg.engine, msg.tesseract_path, slots);
}

void serve(Message& message, EngineSlots& slots) {
  if (auto* init = std::get_if<InitMessage>(&message)) {
    util::log_line("[Manager] Received Init message");
    InitResult result;
    try {
      result = initialize(*init, slots);
    } catch (...) {
      result = std::unexpected(unexpected_error());
    }
    util::log_line("[Manager] Sending Init response: " +
        (result ? std::string("Ok(())") : "Err(" + util::debug_string(result.error()) + ")"));
    const bool ready = result.has_value();
    init->reply.send(std::move(result));
    // Once ready has been reported: what a first page needs is prepared now rather than during
    // it. A request sent meanwhile waits for this.
    if (ready) warm_up(slots);
    // Loading and preparing leave working memory behind that no request needs.
    nn::release_memory();
  } else {
    auto& request = std::get<RecognizeMessage>(message);
    TextResult result;
    try {
      result = recognize(request, slots);
    } catch (...) {
      result = std::unexpected(unexpected_error());
    }
    util::log_line("[Manager] Sending response");
    // The next request may be minutes away: what this one used goes back to the system.
    nn::release_memory();
    request.reply.send(std::move(result));
  }
}

void worker_loop(std::shared_ptr<Queue> queue) {
  EngineSlots slots;
  while (auto message = queue->pop()) {
    try {
      serve(*message, slots);
    } catch (...) {
      // Only the logging around a reply can get here (out of memory); the request's reply end
      // then goes away unanswered, which its caller reports, and the worker keeps serving.
    }
  }
  slots.paddle.reset();
  slots.zeln.reset();
}

}  // namespace

// The sending end: closing it lets the worker finish what is queued and end.
struct OcrManager::Channel {
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  ~Channel() { queue->close(); }
};

OcrManager::OcrManager() : channel_(std::make_shared<Channel>()) {
  std::thread(worker_loop, channel_->queue).detach();
}

std::expected<void, std::string> OcrManager::init(const std::filesystem::path& resource_dir, EmitFn emit) const {
  InitMessage message{resource_dir, std::move(emit), {}};
  auto reply = std::move(message.reply.future());
  if (!channel_->queue->push(std::move(message))) {
    return std::unexpected(std::string("Failed to send init message: ") + kClosedSend);
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Failed to receive init response: ") + kClosedReceive);
  }
}

std::expected<std::string, std::string> OcrManager::ocr_image(
    const std::string& path, const std::string& engine, const std::optional<std::string>& tesseract_path,
    const std::optional<saas::SaasOcrParams>& saas_options) const {
  // The ids are ASCII, and no other character lower-cases to an ASCII letter of them, so ASCII
  // lower-casing selects exactly what full Unicode lower-casing would.
  const std::string id = util::ascii_lower(engine);
  OcrEngine selected;
  if (id == "zeln") {
    selected = engine::Zeln{};
  } else if (id == "paddleocr") {
    selected = engine::PaddleOcr{};
  } else if (id == "tesseract") {
    selected = engine::Tesseract{};
  } else if (id == "saas") {
    if (!saas_options) return std::unexpected(std::string("SaaS options not provided"));
    selected = engine::Saas{*saas_options};
  } else if (id == "native") {
    return std::unexpected(std::string("Native OCR is not supported on this platform"));
  } else {
    return std::unexpected("Unknown OCR engine: " + engine);
  }

  RecognizeMessage message{OcrInputPath{path}, std::move(selected), tesseract_path, {}};
  auto reply = std::move(message.reply.future());
  if (!channel_->queue->push(std::move(message))) {
    return std::unexpected(std::string("Failed to send OCR message: ") + kClosedSend);
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("Failed to receive OCR response: ") + kClosedReceive);
  }
}

}  // namespace ocr
