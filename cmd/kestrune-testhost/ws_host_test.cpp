/*
 * Runs a real host on a loopback port and talks to it as a browser would, over Boost.Beast
 * sockets. The fixture binds one controller, makes a token and starts the host, so each fixture
 * test gets its own port and token. One test follows a socket from greeting through replies to
 * published events; the others check which upgrades are refused and who answers plain HTTP
 * addresses. Client calls block, so a frame that does not come stalls the test rather than failing
 * it.
 */
#include "cmd/kestrune-testhost/ws_host.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <utility>

#include "internal/transport/bridge/app_controller.hpp"

namespace kestrune::testhost {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Json = base::json::Json;

// Two empty texts count as different, so an empty token can match nothing, not even an empty
// expected one.
TEST(TokensEqualTest, OnlyTheSameNonEmptyText) {
  EXPECT_TRUE(TokensEqual("abc", "abc"));
  EXPECT_FALSE(TokensEqual("abc", "abd"));
  EXPECT_FALSE(TokensEqual("abc", "abcd"));
  EXPECT_FALSE(TokensEqual("", ""));
}

class WsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::AppController::BindTo(dispatcher_,
                                  std::make_shared<bridge::AppController>());
    auto token = NewToken();
    ASSERT_TRUE(token);
    // 32 bytes at two hex digits each give 64 characters.
    EXPECT_EQ(token->size(), 64u);
    token_ = *token;
    auto host = WsHost::Start(dispatcher_, events_, token_);
    ASSERT_TRUE(host) << host.error().Text();
    host_ = std::move(*host);
  }

  std::string Origin() const {
    // The port is part of an origin and is chosen when the host starts, so this works only after
    // SetUp has filled host_.
    return "http://127.0.0.1:" + std::to_string(host_->Port());
  }

  // Opens the socket: empty when it opened, "declined" when refused.
  std::string Connect(websocket::stream<tcp::socket>& ws,
                      const std::string& token, const std::string& origin) {
    tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                           host_->Port());
    ws.next_layer().connect(endpoint);
    // The decorator edits the upgrade request while the handshake builds it, so it has to be set
    // first. An empty origin sends no Origin header at all, which is a case of its own below.
    ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) {
          if (!origin.empty()) req.set(beast::http::field::origin, origin);
        }));
    beast::error_code ec;
    ws.handshake("127.0.0.1", "/ws?token=" + token, ec);
    // Beast reports any answer other than a protocol switch as upgrade_declined; other errors
    // return their own text so that a broken connection is not mistaken for a refusal.
    if (ec == websocket::error::upgrade_declined) return "declined";
    if (ec) return ec.message();
    return "";
  }

  Json ReadFrame(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }

  boost::asio::io_context io_;
  // The host is started with references to the dispatcher and the events. Members are destroyed in
  // reverse order, so both must stay declared above host_.
  bridge::Dispatcher dispatcher_;
  bridge::EventAdapter events_;
  std::string token_;
  std::unique_ptr<WsHost> host_;
};

TEST_F(WsHostTest, GreetsCallsAndForwardsEvents) {
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Connect(ws, token_, Origin()), "");
  // The greeting is the first frame on the socket and has to be read before a reply can be.
  Json hello = ReadFrame(ws);
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_EQ(hello["controllers"][0]["name"], "AppController");

  ws.write(boost::asio::buffer(std::string(
      R"({"id":7,"controller":"AppController","method":"AppInfo","args":[]})")));
  Json reply = ReadFrame(ws);
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["result"]["shortName"], "Kestrune");

  ws.write(boost::asio::buffer(std::string(
      R"({"id":8,"controller":"AppController","method":"Missing","args":[]})")));
  Json failed = ReadFrame(ws);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "unknown method AppController.Missing");

  // Published from the test's thread; the two reads below also check that the order of publishing
  // is kept.
  events_.Publish("navigation:mouse", -1);
  events_.Publish("logs:append", "two");
  EXPECT_EQ(
      ReadFrame(ws),
      (Json{{"type", "event"}, {"name", "navigation:mouse"}, {"data", -1}}));
  EXPECT_EQ(ReadFrame(ws)["data"], "two");
}

TEST_F(WsHostTest, RefusesWithForbiddenWithoutTheTokenOrFromAForeignOrigin) {
  namespace http = beast::http;
  // A plain socket with a handwritten upgrade shows the HTTP status, which the websocket client in
  // Connect reduces to "declined".
  tcp::socket raw(io_);
  raw.connect(
      tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), host_->Port()));
  http::request<http::empty_body> upgrade(http::verb::get, "/ws?token=x", 11);
  upgrade.set(http::field::host, "127.0.0.1");
  upgrade.set(http::field::connection, "Upgrade");
  upgrade.set(http::field::upgrade, "websocket");
  upgrade.set(http::field::sec_websocket_version, "13");
  upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  upgrade.set(http::field::origin, Origin());
  http::write(raw, upgrade);
  beast::flat_buffer buffer;
  http::response<http::string_body> refused;
  http::read(raw, buffer, refused);
  EXPECT_EQ(refused.result(), http::status::forbidden);

  struct Case {
    std::string token;
    std::string origin;
  };
  // As long as the real token, so the refusal must come from the content and not from a length
  // mismatch.
  const std::string wrong = std::string(token_.size(), '0');
  // Each case spoils one thing and keeps the other valid. The origin with port 1 has the right
  // address but the wrong port, which must count as foreign too.
  const Case cases[] = {
      {wrong, Origin()},
      {"", Origin()},
      {token_, "http://evil.example"},
      {token_, "http://127.0.0.1:1"},
      {token_, ""},
  };
  for (const Case& c : cases) {
    websocket::stream<tcp::socket> ws(io_);
    EXPECT_EQ(Connect(ws, c.token, c.origin), "declined")
        << c.token << " " << c.origin;
  }
}

// Serves one address with a body and a cache rule, nothing else.
class OneAddress final : public bridge::AssetHandler {
 public:
  std::optional<bridge::AssetResponse> Serve(std::string_view path) override {
    // The path arrives with its query string, so the whole target is compared.
    if (path != "/instance-covers/a?v=1") {
      return bridge::AssetResponse{.status = 404,
                                   .content_type = "text/plain",
                                   .body = "404 page not found"};
    }
    return bridge::AssetResponse{.content_type = "image/png",
                                 .body = "png",
                                 .cache_control = "private, immutable"};
  }
};

TEST_F(WsHostTest, AddressesTheEmbeddedFilesLackGoToTheExtraHandler) {
  auto get = [&](const std::string& target) {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                 host_->Port()));
    beast::http::request<beast::http::empty_body> request(
        beast::http::verb::get, target, 11);
    request.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(socket, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(socket, buffer, response);
    return response;
  };
  EXPECT_EQ(get("/instance-covers/a?v=1").result_int(), 404)
      << "no extra handler yet";
  OneAddress covers;
  // From here until the reset at the end the host holds a pointer to a local object; host_
  // outlives this function, so the handler must be taken out before covers goes away.
  host_->SetExtraAssets(&covers);
  auto served = get("/instance-covers/a?v=1");
  EXPECT_EQ(served.result_int(), 200);
  EXPECT_EQ(served.body(), "png");
  EXPECT_EQ(served[beast::http::field::content_type], "image/png");
  EXPECT_EQ(served[beast::http::field::cache_control], "private, immutable");
  EXPECT_EQ(served["X-Content-Type-Options"], "nosniff");
  auto refused = get("/instance-covers/b");
  EXPECT_EQ(refused.result_int(), 404);
  EXPECT_EQ(refused.body(), "404 page not found");
  host_->SetExtraAssets(nullptr);
}

}  // namespace
}  // namespace kestrune::testhost
