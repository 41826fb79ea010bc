// GatewayTerminal against a scripted gateway over real TLS: what each call
// sends, how the gateway's records come back, an answer that never comes, a
// refusal, and an order whose answer was lost sent again under its own id.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "gateway/gateway_terminal.h"

namespace gateway_terminal_test {

using namespace std::chrono_literals;
using nlohmann::json;
using velmora::GatewayTerminal;

// What the gateway does with a request that came on its nth connection: an
// answer, or nothing to drop the connection without one.
using Script = std::function<std::optional<json>(const json& request, int connection)>;

class ScriptedGateway {
public:
    ScriptedGateway(const std::filesystem::path& folder, Script script) : script_(std::move(script))
    {
        cert_ = (folder / "cert.pem").string();
        const std::string key = (folder / "key.pem").string();
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert_ +
                                    " 2>/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, cert_.c_str());
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_connections(); });
    }

    ~ScriptedGateway()
    {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }

    velmora::GatewaySettings settings(std::chrono::milliseconds timeout = 2000ms) const
    {
        return {{"127.0.0.1", port_}, "the-token-0123456789", cert_, timeout};
    }

    std::vector<json> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void accept_connections()
    {
        for (int n = 0;; ++n) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            connections_.emplace_back([this, fd, n] { serve(fd, n); });
        }
    }

    void serve(int fd, int connection)
    {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        std::string buffered;
        char chunk[4096];
        while (SSL_accept(ssl) == 1) {
            const std::size_t end = buffered.find('\n');
            if (end == std::string::npos) {
                const int n = SSL_read(ssl, chunk, sizeof chunk);
                if (n <= 0) break;
                buffered.append(chunk, n);
                continue;
            }
            const json request = json::parse(buffered.substr(0, end));
            buffered.erase(0, end + 1);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const auto answer = script_(request, connection);
            if (!answer) break;
            const std::string line = answer->dump() + "\n";
            SSL_write(ssl, line.data(), static_cast<int>(line.size()));
        }
        SSL_free(ssl);
        ::close(fd);
    }

    Script script_;
    std::string cert_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only until it is joined
    mutable std::mutex mutex_;
    std::vector<json> requests_;
};

json answered(json result) { return {{"ok", true}, {"result", std::move(result)}, {"last_error", {1, "Success"}}}; }

class GatewayTerminalTest : public testing::Test {
protected:
    std::filesystem::path folder_ = [] {
        auto folder = std::filesystem::temp_directory_path() /
                      ("gateway_terminal_test_" + std::to_string(::getpid()) + "_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        return folder;
    }();
    ~GatewayTerminalTest() override { std::filesystem::remove_all(folder_); }
};

TEST_F(GatewayTerminalTest, SendsTheTerminalsArgumentsAndReadsItsRecordsByFieldName)
{
    ScriptedGateway gateway(folder_, [](const json& request, int) -> std::optional<json> {
        const std::string op = request["op"];
        if (op == "symbol_info")
            return answered({{"name", "XAUUSD"}, {"digits", 2}, {"trade_freeze_level", 3}, {"filling_mode", 2},
                             {"trade_tick_value", 1.0}, {"volume_step", 0.01}, {"custom", false}});
        if (op == "copy_rates_from_pos")
            return answered({{"columns", {"close", "time", "open", "high", "low", "tick_volume", "spread", "real_volume"}},
                             {"rows", {{1.5, 60, 1.0, 2.0, 0.5, 7, 3, 0}, {1.6, 120, 1.5, 1.7, 1.4, 8, 2, 0}}}});
        if (op == "positions_get") return answered(json::array({{{"ticket", 42}, {"symbol", "XAUUSD"}, {"type", 1}, {"sl", 2100.5}}}));
        return answered(true);
    });
    GatewayTerminal terminal(gateway.settings());
    ASSERT_TRUE(terminal.initialize("", mt5::Credentials{7001001, "pass word", "Broker-Demo"}));
    const auto info = terminal.symbol_info("XAUUSD");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "XAUUSD");
    EXPECT_EQ(info->digits, 2);
    EXPECT_EQ(info->freeze_level, 3);
    EXPECT_EQ(info->filling_mode, 2);
    const auto rates = terminal.copy_rates_from_pos("XAUUSD", mt5::TIMEFRAME_M1, 0, 2);
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<mt5::Rate>{{60, 1.0, 2.0, 0.5, 1.5, 7, 3, 0}, {120, 1.5, 1.7, 1.4, 1.6, 8, 2, 0}}));
    const auto positions = terminal.positions_get(mt5::Ticket{42});
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_EQ((*positions)[0].type, mt5::POSITION_TYPE_SELL);
    EXPECT_EQ((*positions)[0].sl, 2100.5);

    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) EXPECT_EQ(request["token"], "the-token-0123456789");
    EXPECT_EQ(requests[0]["args"], (json{{"login", 7001001}, {"password", "pass word"}, {"server", "Broker-Demo"}}));
    EXPECT_EQ(requests[2]["args"], (json{{"symbol", "XAUUSD"}, {"timeframe", 1}, {"start_pos", 0}, {"count", 2}}));
    EXPECT_EQ(requests[3]["args"], (json{{"ticket", 42}}));
}

TEST_F(GatewayTerminalTest, AnUnansweredCallIsNoAnswerAndTheNextCallConnectsAgain)
{
    std::atomic<bool> silent{true};
    ScriptedGateway gateway(folder_, [&](const json&, int) -> std::optional<json> {
        if (silent) {
            std::this_thread::sleep_for(600ms);  // past the caller's time-out
            return std::nullopt;
        }
        return answered({{"bid", 1.1}, {"ask", 1.2}});
    });
    GatewayTerminal terminal(gateway.settings(200ms));
    EXPECT_FALSE(terminal.symbol_info_tick("EURUSD"));
    EXPECT_EQ(terminal.last_error(), (mt5::LastError{mt5::RES_E_INTERNAL_FAIL_TIMEOUT, "IPC timeout"}));
    silent = false;
    const auto tick = terminal.symbol_info_tick("EURUSD");
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->ask, 1.2);
}

TEST_F(GatewayTerminalTest, TheGatewaysRefusalsAndAnAbsentGatewayAreTheLastError)
{
    ScriptedGateway gateway(folder_, [](const json& request, int) -> std::optional<json> {
        if (request["op"] == "initialize") return json{{"ok", false}, {"error", "unauthorized"}};
        return json{{"ok", false}, {"error", "operation not served"}};
    });
    GatewayTerminal terminal(gateway.settings());
    EXPECT_FALSE(terminal.initialize("", std::nullopt));
    EXPECT_EQ(terminal.last_error(), (mt5::LastError{mt5::RES_E_AUTH_FAILED, "the terminal gateway refused the token"}));
    EXPECT_FALSE(terminal.account_info());
    EXPECT_EQ(terminal.last_error().text, "the terminal gateway refused the request: operation not served");

    auto nowhere = gateway.settings();
    nowhere.address.port = 1;  // nothing listens there
    GatewayTerminal absent(nowhere);
    EXPECT_FALSE(absent.terminal_info());
    EXPECT_EQ(absent.last_error().code, mt5::RES_E_INTERNAL_FAIL_CONNECT);
}

TEST_F(GatewayTerminalTest, AnOrderWhoseAnswerWasLostIsSentOnceMoreUnderItsOwnId)
{
    ScriptedGateway gateway(folder_, [](const json&, int connection) -> std::optional<json> {
        if (connection == 0) return std::nullopt;  // the first answer is lost
        return answered({{"retcode", 10009}, {"deal", 7}, {"order", 8}, {"comment", "Request executed"}});
    });
    GatewayTerminal terminal(gateway.settings());
    mt5::TradeRequest request;
    request.action = mt5::TRADE_ACTION_DEAL;
    request.symbol = "EURUSD";
    request.volume = 0.01;
    request.type = mt5::ORDER_TYPE_BUY;
    request.comment = "Velmora";
    const auto result = terminal.order_send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
    EXPECT_EQ(result->deal, 7u);
    EXPECT_EQ(result->request, request);
    ASSERT_TRUE(terminal.order_send(request));

    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], requests[1]);  // the same order, under the same id
    EXPECT_EQ(requests[0]["args"]["request"],
              (json{{"action", 1}, {"symbol", "EURUSD"}, {"volume", 0.01}, {"type", 0}, {"comment", "Velmora"}}));
    EXPECT_NE(requests[2]["order_id"], requests[0]["order_id"]);  // the next order is another
}

TEST(GatewayUrl, NamesAHostAndAPort)
{
    const std::vector<std::pair<std::string, std::optional<std::pair<std::string, int>>>> cases = {
        {"gateway://127.0.0.1:18812", std::pair<std::string, int>{"127.0.0.1", 18812}},
        {"gateway://mt5-box.lan:443", std::pair<std::string, int>{"mt5-box.lan", 443}},
        {"gateway://[::1]:5000", std::pair<std::string, int>{"::1", 5000}},
        {"gateway://127.0.0.1", std::nullopt},
        {"gateway://127.0.0.1:0", std::nullopt},
        {"gateway://127.0.0.1:70000", std::nullopt},
        {"https://127.0.0.1:443", std::nullopt},
        {"gateway://host name:1", std::nullopt},
        {"sim", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        const auto address = velmora::parse_gateway_url(url);
        ASSERT_EQ(address.has_value(), expected.has_value()) << url;
        if (!address) continue;
        const std::pair<std::string, int> found{address->host, address->port};
        EXPECT_EQ(found, *expected) << url;
    }
}

}  // namespace gateway_terminal_test
