// Exchanges over real loopback sockets against a scripted server: framing, splits,
// time-outs, socket failures, and that no descriptor outlives an exchange.
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "http/request.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_process.h"

using namespace std::chrono_literals;
using testing_support::ScriptedConnection;
using testing_support::ScriptedServer;

namespace {

// "Kind: what" of the exception an exchange ends with, or "ok".
template <typename Action>
std::string outcome(Action action) {
  try {
    action();
    return "ok";
  } catch (const http::RequestError& e) {
    return std::string("RequestError: ") + e.what();
  } catch (const http::ResponseError& e) {
    return std::string("ResponseError: ") + e.what();
  } catch (const std::system_error& e) {
    return "system_error(" + std::to_string(e.code().value()) + "): " + e.what();
  }
}

http::Response get(const std::string& url, std::int64_t timeoutMs = 5000) {
  return http::Request(url).send("GET", "", {}, timeoutMs);
}

std::string failureOf(const std::string& response) {
  ScriptedServer server(testing_support::respondAndHold(response));
  return outcome([&] { get(server.url(), 2000); });
}

// "major.minor code reason|name=value|...|body"
std::string describe(const http::Response& response) {
  const http::Status& status = response.status;
  std::string text = std::to_string(status.version.major) + "." + std::to_string(status.version.minor) + " " +
                     std::to_string(status.code) + " " + status.reason;
  for (const auto& field : response.headerFields) text += "|" + field.name + "=" + field.value;
  return text + "|" + response.body;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

}  // namespace

TEST(HttpExchange, ContentLengthEndsTheExchangeWithoutWaitingForClose) {
  // The server keeps the connection open: only the framing can end this exchange in time.
  ScriptedServer server(testing_support::respondAndHold("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"));
  EXPECT_EQ(describe(get(server.url("/dir/file.txt?x=1#top"))), "1.1 200 OK|content-length=5|hello");
  EXPECT_EQ(server.receivedRequests().at(0),
            "GET /dir/file.txt?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
}

TEST(HttpExchange, SendsMethodBodyCallerFieldsAndCredentials) {
  ScriptedServer server(testing_support::respondWith("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  const std::string url = "http://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/up";
  const http::Response response = http::Request(url).send("PUT", "12345", {{"X-Tag", "a"}}, 5000);
  EXPECT_EQ(response.status.code, 404);  // a normal response, not an error
  EXPECT_EQ(server.receivedRequests().at(0),
            "PUT /up HTTP/1.1\r\nX-Tag: a\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
            "Authorization: Basic bWU6c2VjcmV0\r\n\r\n12345");
}

TEST(HttpExchange, PiecesSplitAnywhereAreAssembled) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nX-Folded: a\r\n  b\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\na\r\n0123456789\r\n5\r\ndefgh\r\n0\r\n\r\n";
  // Every cut: inside the blank line, size lines, data and a chunk's CR LF.
  for (std::size_t pieceSize : {1, 7}) {
    const std::vector<std::size_t> pieces(response.size() / pieceSize, pieceSize);
    ScriptedServer server([&](ScriptedConnection& connection) {
      connection.readRequest();
      connection.sendInPieces(response, pieces, 2ms);
      connection.hold();
    });
    EXPECT_EQ(describe(get(server.url())), "1.1 200 OK|x-folded=a  b|transfer-encoding=chunked|abc0123456789defgh");
  }
}

TEST(HttpExchange, MalformedFramingIsAResponseError) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(failureOf(head + "Content-Length: 5x\r\n\r\nhello"), "ResponseError: Invalid digit");
  EXPECT_EQ(failureOf(head + "Content-Length: 18446744073709551616\r\n\r\n"), "ResponseError: Invalid digit");
  EXPECT_EQ(failureOf(head + "Transfer-Encoding: gzip\r\n\r\n"),
            "ResponseError: Unsupported transfer encoding: gzip");
  EXPECT_EQ(failureOf(head + "Transfer-Encoding: Chunked\r\n\r\n"),
            "ResponseError: Unsupported transfer encoding: Chunked");
  EXPECT_EQ(failureOf(chunked + "3\r\nabcX\r\n"), "ResponseError: Invalid chunk");
  EXPECT_EQ(failureOf(chunked + "4;x=1\r\nabcd\r\n0\r\n\r\n"), "ResponseError: Invalid hex digit");
  EXPECT_EQ(failureOf(chunked + "10000000000000000\r\n"), "ResponseError: Invalid hex digit");
  EXPECT_EQ(failureOf("HTTP/1.1 200\r\n\r\n"), "ResponseError: Invalid status line");
  EXPECT_EQ(failureOf(head + "Bad Name: x\r\n\r\n"), "ResponseError: Invalid header");
}

TEST(HttpExchange, PeerClosingEndsTheExchangeWithWhatArrived) {
  auto closesAfter = [](std::string bytes) {
    ScriptedServer server(testing_support::respondWith(std::move(bytes)));
    return get(server.url());
  };
  EXPECT_EQ(describe(closesAfter("")), "0.0 0 |");
  EXPECT_EQ(closesAfter("HTTP/1.0 200 OK\r\n\r\nuntil the end").body, "until the end");
  EXPECT_EQ(closesAfter("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort").body, "short");
  // Bytes beyond the announced length that come in the same piece stay in the body.
  EXPECT_EQ(closesAfter("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd").body, "abcd");
}

TEST(HttpExchange, HugeAnnouncedLengthDoesNotReserveItUpFront) {
  // 1 TiB announced, 3 bytes sent: reserving the claim would fail or exhaust memory.
  ScriptedServer server(testing_support::respondWith("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc"));
  const http::Response response = get(server.url());
  EXPECT_EQ(response.body, "abc");
  EXPECT_LE(response.body.capacity(), 64u << 20);
}

TEST(HttpExchange, OneDeadlineCoversConnectingSendingAndReceiving) {
  // Receiving: a body framed by closing, from a peer that never closes.
  EXPECT_EQ(failureOf("HTTP/1.1 200 OK\r\n\r\npartial"), "ResponseError: Request timed out");

  // Sending: the peer never reads, so a large body fills the socket buffers.
  ScriptedServer silent([](ScriptedConnection& connection) { connection.hold(); });
  const std::string body(64 << 20, 'x');
  EXPECT_EQ(outcome([&] { http::Request(silent.url()).send("POST", body, {}, 300); }),
            "ResponseError: Request timed out");

  // Connecting: the listener's backlog is full, so the connection stays pending.
  testing_support::UnansweredListener unanswered;
  EXPECT_EQ(outcome([&] { get(unanswered.url(), 300); }), "ResponseError: Request timed out");
}

TEST(HttpExchange, ZeroTimeoutFailsOnAnyWaitAndNegativeNeverTimesOut) {
  ScriptedServer slow([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.pause(300ms);
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  EXPECT_EQ(outcome([&] { get(slow.url(), 0); }), "ResponseError: Request timed out");
  EXPECT_EQ(get(slow.url(), -1).body, "ok");
}

TEST(HttpExchange, SocketFailuresCarryTheWinsockCodeAndText) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort()) + "/";
  try {
    get(refused);
    FAIL() << "connected to a closed port";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), 10061);
    EXPECT_EQ(&e.code().category(), &http::detail::winsock::errorCategory());
    EXPECT_STREQ(e.what(), "Failed to connect: Connection refused");
  }
  // A peer that closes without reading resets the connection under a long upload.
  ScriptedServer closing([](ScriptedConnection&) {});
  EXPECT_EQ(outcome([&] { http::Request(closing.url()).send("POST", std::string(64 << 20, 'x'), {}, 5000); }),
            "system_error(10054): Failed to send data: Connection reset by peer");
  // The empty label makes the resolver refuse the name itself, without asking a DNS server.
  EXPECT_EQ(outcome([] { get("http://no..such.invalid/"); }),
            "system_error(11001): Failed to get address info of no..such.invalid: Host not found");
}

TEST(HttpExchange, RequestErrorsComeBeforeAnyConnection) {
  ScriptedServer server(testing_support::respondWith("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(outcome([&] { get(server.url("/a\r\nX-Injected: 1")); }), "RequestError: Invalid request target");
  EXPECT_EQ(outcome([&] { get(server.url("/a b")); }), "RequestError: Invalid request target");
  EXPECT_EQ(outcome([&] { http::Request(server.url()).send("GET", "", {{"X", "a\nb"}}, 5000); }),
            "RequestError: Invalid header field value");
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(outcome([&] { get(upper); }), "RequestError: Only HTTP scheme is supported");
  EXPECT_EQ(outcome([&] { get("ftp://127.0.0.1/"); }), "RequestError: Only HTTP scheme is supported");
  get(server.url());
  EXPECT_EQ(server.receivedRequests().size(), 1u);  // only the last, valid request arrived
}

TEST(HttpExchange, NoDescriptorOutlivesAnExchange) {
  ScriptedServer server([](ScriptedConnection& connection) {
    const std::string request = connection.readRequest();
    if (request.find("/ok") != std::string::npos) connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    if (request.find("/bad") != std::string::npos) connection.send("HTTP/1.1 2000 OK\r\n\r\n");
    if (request.find("/slow") != std::string::npos) connection.hold();
  });
  const std::size_t before = openDescriptors();
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    const char* paths[] = {"/ok", "/bad", "/slow"};
    if (outcome([&] { get(server.url(paths[i % 3]), i % 3 == 2 ? 20 : 5000); }) != "ok") ++failures;
    if (outcome([] { get("http://127.0.0.1:1/"); }) != "ok") ++failures;
  }
  EXPECT_EQ(failures, 500);
  // The server lives in this process too: let it close its side of the last connection.
  for (int wait = 0; wait < 500 && server.finishedConnections() < 300; ++wait) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(openDescriptors(), before);
}
