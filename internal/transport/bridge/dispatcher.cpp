#include "internal/transport/bridge/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>

#include "base/text.hpp"

namespace kestrune::bridge {

namespace {

std::string MethodKey(std::string_view controller, std::string_view method) {
  std::string key;
  key.reserve(controller.size() + method.size() + 1);
  key.append(controller).append(".").append(method);
  return key;
}

}  // namespace

std::string ErrorText(const base::Error& err) {
  if (!err) return "unknown error";
  return base::ToValidUtf8(err.Text());
}

base::Status FromJson(const Json& value, std::string& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value, bool& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value, int64_t& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value, int& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value, double& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value, std::vector<std::string>& out) {
  return base::json::Decode(value, "value", out);
}
base::Status FromJson(const Json& value,
                      std::map<std::string, std::string>& out) {
  return base::json::Decode(value, "value", out);
}

base::Status FromJson(const Json& value, Json& out) {
  out = value;
  return {};
}

namespace detail {

base::Error WrongArgumentCount(std::string_view label, std::size_t expected,
                               std::size_t got) {
  return base::Error(
      fmt::format("{}: expects {} argument(s), got {}", label, expected, got));
}

}  // namespace detail

ControllerBinding& ControllerBinding::Handler(std::string method,
                                              MethodHandler handler) {
  dispatcher_.Add(controller_, std::move(method), std::move(handler));
  return *this;
}

void Dispatcher::Add(const std::string& controller, std::string method,
                     MethodHandler handler) {
  if (bound_.empty() || bound_.back().controller != controller) {
    bound_.push_back(Bound{controller, {}});
  }
  bound_.back().methods.push_back(method);
  handlers_[MethodKey(controller, method)] = std::move(handler);
}

void Dispatcher::Include(const Dispatcher& other) {
  for (const Bound& bound : other.bound_) {
    for (const std::string& method : bound.methods) {
      Add(bound.controller, method,
          other.handlers_.at(MethodKey(bound.controller, method)));
    }
  }
}

Reply Dispatcher::Dispatch(const Call& call) const {
  auto it = handlers_.find(MethodKey(call.controller, call.method));
  if (it == handlers_.end()) {
    return Reply{false,
                 base::ToValidUtf8(fmt::format("unknown method {}.{}",
                                               call.controller, call.method))};
  }
  try {
    base::Result<Json> result = it->second(call.args);
    if (!result) return Reply{false, ErrorText(result.error())};
    return Reply{true, base::json::Dump(*result)};
  } catch (const std::exception& e) {
    return Reply{false, base::ToValidUtf8(fmt::format("{}.{} failed: {}",
                                                      call.controller,
                                                      call.method, e.what()))};
  } catch (...) {
    return Reply{false,
                 fmt::format("{}.{} failed", call.controller, call.method)};
  }
}

base::Result<Call> ParseCall(const Json& message) {
  if (!message.is_object()) {
    return base::Fail(base::Error("a call must be a JSON object"));
  }
  Call call;
  const Json* controller = base::json::Find(message, "controller");
  const Json* method = base::json::Find(message, "method");
  if (controller == nullptr || !controller->is_string() || method == nullptr ||
      !method->is_string()) {
    return base::Fail(
        base::Error("a call needs the texts \"controller\" and \"method\""));
  }
  call.controller = controller->get<std::string>();
  call.method = method->get<std::string>();
  if (const Json* args = base::json::Find(message, "args");
      args != nullptr && !args->is_null()) {
    if (!args->is_array()) {
      return base::Fail(base::Error("a call's \"args\" must be a list"));
    }
    call.args = *args;
  }
  return call;
}

}  // namespace kestrune::bridge
