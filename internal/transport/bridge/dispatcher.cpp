#include "internal/transport/bridge/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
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

base::Status ExpectObject(const Json& value) {
  if (value.is_object()) return {};
  return base::Fail(base::Error(
      fmt::format("cannot use {} as a request object", value.type_name())));
}

std::string_view ResultKindName(ResultKind kind) {
  switch (kind) {
    case ResultKind::kValueOrError:
      return "value-or-error";
    case ResultKind::kError:
      return "error";
    case ResultKind::kValue:
      return "value";
    case ResultKind::kNone:
      return "none";
  }
  return "none";
}

namespace detail {

base::Error WrongArgumentCount(std::string_view label, std::size_t expected,
                               std::size_t got) {
  return base::Error(
      fmt::format("{}: expects {} argument(s), got {}", label, expected, got));
}

}  // namespace detail

ControllerBinding& ControllerBinding::Handler(Signature signature,
                                              MethodHandler handler) {
  dispatcher_.Add(controller_, std::move(signature), std::move(handler));
  return *this;
}

void Dispatcher::Add(const std::string& controller, Signature signature,
                     MethodHandler handler) {
  auto bound = std::find_if(bound_.begin(), bound_.end(), [&](const Bound& b) {
    return b.controller == controller;
  });
  if (bound == bound_.end()) {
    bound = bound_.insert(bound_.end(), Bound{controller, {}, {}});
  }
  handlers_[MethodKey(controller, signature.name)] = std::move(handler);
  // Byte-wise: std::string compares its chars as unsigned.
  auto at = std::lower_bound(bound->methods.begin(), bound->methods.end(),
                             signature.name);
  const auto index = at - bound->methods.begin();
  if (at != bound->methods.end() && *at == signature.name) {
    bound->signatures[index] = std::move(signature);  // bound again
    return;
  }
  bound->methods.insert(at, signature.name);
  bound->signatures.insert(bound->signatures.begin() + index,
                           std::move(signature));
}

void Dispatcher::Include(const Dispatcher& other) {
  for (const Bound& bound : other.bound_) {
    for (const Signature& signature : bound.signatures) {
      Add(bound.controller, signature,
          other.handlers_.at(MethodKey(bound.controller, signature.name)));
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
    base::Result<std::string> result = it->second(call.args);
    if (!result) return Reply{false, ErrorText(result.error())};
    return Reply{true, std::move(*result)};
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
