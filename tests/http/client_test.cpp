// The HTTP client: its pure parts against hand-written inputs, then whole exchanges over
// loopback sockets with a scripted server and nginx.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "http/request.h"
#include "http/request_composition.h"
#include "http/response_parsing.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"

using namespace std::literals;
using testing_support::ScriptedConnection;
using testing_support::ScriptedServer;

namespace {

// What `action` returns, or "Kind: what" of the exception it ends with. Socket errors
// outside the Windows Sockets category show as "system_error(other N)".
template <typename Action>
std::string outcome(Action action) {
  try {
    return action();
  } catch (const http::RequestError& e) {
    return std::string("RequestError: ") + e.what();
  } catch (const http::ResponseError& e) {
    return std::string("ResponseError: ") + e.what();
  } catch (const std::system_error& e) {
    const bool winsock = &e.code().category() == &http::detail::winsock::errorCategory();
    return (winsock ? "system_error(" : "system_error(other ") + std::to_string(e.code().value()) + "): " + e.what();
  }
}

// "major.minor code reason|name=value|...|body"
std::string describe(const http::Response& response) {
  const http::Status& status = response.status;
  std::string text = std::to_string(status.version.major) + "." + std::to_string(status.version.minor) + " " +
                     std::to_string(status.code) + " " + status.reason;
  for (const auto& field : response.headerFields) text += "|" + field.name + "=" + field.value;
  return text + "|" + response.body;
}

// What one exchange ends with: the response described, or the error.
std::string fetch(const std::string& url, std::int64_t timeoutMs = 5000, std::string_view method = "GET",
                  std::string_view body = "", const http::HeaderFields& fields = {}) {
  return outcome([&] { return describe(http::Request(url).send(method, body, fields, timeoutMs)); });
}

}  // namespace

TEST(HttpUrl, CutsComponentsWithoutDecoding) {
  auto components = [](const std::string& text) {
    return outcome([&] {
      const http::Url u = http::parseUrl(text);
      return u.scheme + "|" + u.user + "|" + u.password + "|" + u.host + "|" + u.port + "|" + u.path + "|" +
             u.query + "|" + u.fragment;
    });
  };
  const std::pair<std::string, std::string> cases[] = {
      {"http://server", "http|||server||/||"}, {"http://server?x", "http|||server||/|x|"},
      {"http://server/a?", "http|||server||/a||"}, {"http://user@server/", "http|user||server||/||"},
      {"Http://u:p@server:8080/a/b?q=1#f", "Http|u|p|server|8080|/a/b|q=1|f"},
      {"http://server/a#b?c", "http|||server||/a||b?c"}, {"svn+ssh.1://:@:x%20/%41", "svn+ssh.1||||x%20|/%41||"},
      {"http://[::1]:80/", "http|||[|:1]:80|/||"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(components(text), expected) << text;
  for (const std::string invalid : {"server/x", "1http://server/", "http:/server/", "http:server", "", "http:"}) {
    EXPECT_EQ(components(invalid), "RequestError: Invalid scheme") << invalid;
  }
}

TEST(HttpRequestBytes, CallerFieldsComeFirstThenHostLengthAndCredentials) {
  EXPECT_EQ(http::composeRequest(http::parseUrl("http://user@server/"), "POST", "hello",
                                 {{"Content-Length", "9"}, {"X-Empty", ""}, {"X-High", "\x80\xff"}}),
            "POST / HTTP/1.1\r\nContent-Length: 9\r\nX-Empty: \r\nX-High: \x80\xff\r\nHost: server\r\n"
            "Content-Length: 5\r\nAuthorization: Basic dXNlcjo=\r\n\r\nhello");
  EXPECT_NE(http::composeRequest(http::parseUrl("http://:pw@server/"), "GET", "", {}).find("Basic OnB3\r\n"),
            std::string::npos);
  const std::pair<std::string, std::string> base64[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [bytes, text] : base64) EXPECT_EQ(http::encodeBase64(bytes), text);
}

TEST(HttpResponseHead, ParsesStatusLinesAndHeaderFields) {
  auto status = [](const std::string& line) {
    return outcome([&] {
      const auto parsed = http::detail::parseStatusLine(line.data(), line.data() + line.size());
      return describe({parsed.value, {}, ""});
    });
  };
  const std::pair<std::string, std::string> statusLines[] = {
      {"HTTP/1.1 200 OK\r\n", "1.1 200 OK|"}, {"HTTP/1.1 200 \r\n", "1.1 200 |"},
      {"HTTP/2.0 999 A\tb \x80\r\n", "2.0 999 A\tb \x80|"}, {"HTTP/0.9 099 Old\r\n", "0.9 99 Old|"},
      {"HTTP/1.1 200\r\n", "Invalid status line"}, {"HTTP/1.1 200 OK\n", "Invalid status line"},
      {"HTTP/1.1 200 O\x01K\r\n", "Invalid status line"}, {"HTTP/1.1 20 OK\r\n", "Invalid status code"},
      {"HTTP/1.1 2000 OK\r\n", "Invalid status code"}, {"HTTP/1.1  200 OK\r\n", "Invalid status code"},
      {"HTTP/11 200 OK\r\n", "Invalid HTTP version"}, {"http/1.1 200 OK\r\n", "Invalid HTTP version"},
      {"HTTP/1", "Invalid HTTP version"}, {"", "Invalid HTTP version"},
      {"HTTP/x.1 200 OK\r\n", "Invalid digit"}, {"HTTP/1.x 200 OK\r\n", "Invalid digit"},
  };
  for (const auto& [line, expected] : statusLines) {
    EXPECT_EQ(status(line), expected.find("Invalid") == 0 ? "ResponseError: " + expected : expected) << line;
  }
  auto field = [](const std::string& line) {
    return outcome([&] {
      const auto parsed = http::detail::parseHeaderField(line.data(), line.data() + line.size());
      return parsed.value.name + "=" + parsed.value.value + (parsed.next == line.data() + line.size() ? "" : "...");
    });
  };
  const std::pair<std::string, std::string> fields[] = {
      {"Content-TYPE:  \t text/plain \t\r\n", "content-type=text/plain"}, {"X:a\r\n b\r\n", "x=a b"},
      {"X: a  \r\n\t  b c \r\n", "x=a   b c"}, {"X:\r\n", "x="}, {"X : a\r\n", "Invalid header"},
      {"X: a\n", "Invalid header"}, {"X: a\x01\r\n", "Invalid header"}, {": a\r\n", "Invalid token"},
  };
  for (const auto& [line, expected] : fields) {
    EXPECT_EQ(field(line), expected.find("Invalid") == 0 ? "ResponseError: " + expected : expected) << line;
  }
}

TEST(HttpExchange, SendsTheRequestAndContentLengthEndsTheResponseWithoutClose) {
  // The server keeps the connection open: only the framing can end this exchange in time.
  ScriptedServer server([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nhello");
    connection.hold();
  });
  const std::string url = "http://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/up?x=1#top";
  EXPECT_EQ(fetch(url, 5000, "PUT", "12345", {{"X-Tag", "a"}}), "1.1 404 Not Found|content-length=5|hello");
  EXPECT_EQ(server.receivedRequests().at(0),
            "PUT /up?x=1 HTTP/1.1\r\nX-Tag: a\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
            "Authorization: Basic bWU6c2VjcmV0\r\n\r\n12345");
}

TEST(HttpExchange, PiecesSplitAnywhereAreAssembled) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nX-Folded: a\r\n  b\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\na\r\n0123456789\r\n5\r\ndefgh\r\n0\r\n\r\n";
  // One byte at a time: every cut, inside the blank line, size lines, data and a chunk's CR LF.
  ScriptedServer server([&](ScriptedConnection& connection) {
    connection.readRequest();
    for (char byte : response) {
      connection.pause(2ms);  // so that each byte arrives on its own
      connection.send(std::string_view(&byte, 1));
    }
    connection.hold();
  });
  EXPECT_EQ(fetch(server.url()), "1.1 200 OK|x-folded=a  b|transfer-encoding=chunked|abc0123456789defgh");
}

TEST(HttpExchange, FramingEndsTheBodyOrFailsAndClosingEndsTheRest) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  const std::pair<std::string, std::string> cases[] = {
      // The peer closing ends the exchange with what arrived.
      {"", "0.0 0 |"},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "1.0 200 OK|until the end"},
      {head + "Content-Length: 10\r\n\r\nshort", "1.1 200 OK|content-length=10|short"},
      // Bytes beyond the announced length that come in the same piece stay in the body.
      {head + "Content-Length: 2\r\n\r\nabcd", "1.1 200 OK|content-length=2|abcd"},
      {head + "Content-Length: 5x\r\n\r\nhello", "ResponseError: Invalid digit"},
      {head + "Content-Length: 18446744073709551616\r\n\r\n", "ResponseError: Invalid digit"},
      {head + "Transfer-Encoding: gzip\r\n\r\n", "ResponseError: Unsupported transfer encoding: gzip"},
      {head + "Transfer-Encoding: Chunked\r\n\r\n", "ResponseError: Unsupported transfer encoding: Chunked"},
      {chunked + "3\r\nabcX\r\n", "ResponseError: Invalid chunk"},
      {chunked + "4;x=1\r\nabcd\r\n0\r\n\r\n", "ResponseError: Invalid hex digit"},
      {chunked + "10000000000000000\r\n", "ResponseError: Invalid hex digit"},
      {"HTTP/1.1 200\r\n\r\n", "ResponseError: Invalid status line"},
      // A head must end within 64 KiB and 100 fields, a chunk size line within 1 KiB.
      {head + "X: " + std::string(65536, 'a') + "\r\n\r\n", "ResponseError: Header too large"},
      {head + [] { std::string f; for (int i = 0; i < 101; ++i) f += "X: 1\r\n"; return f; }() + "\r\n",
       "ResponseError: Header too large"},
      {chunked + std::string(2000, '0') + "\r\n", "ResponseError: Invalid chunk"},
  };
  for (const auto& [response, expected] : cases) {
    ScriptedServer server(testing_support::respondWith(response));
    EXPECT_EQ(fetch(server.url()), expected) << response;
  }
}

TEST(HttpExchange, HugeAnnouncedLengthIsNotReservedUpFront) {
  // 1 TiB announced, 3 bytes sent: reserving the claim would fail or exhaust memory.
  ScriptedServer server(testing_support::respondWith("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc"));
  const http::Response response = http::Request(server.url()).send("GET", "", {}, 5000);
  EXPECT_EQ(response.body, "abc");
  EXPECT_LE(response.body.capacity(), 64u << 20);
}

TEST(HttpExchange, TheTimeOutIsTheLongestSilenceAndAFloorEndsADrip) {
  // 20 pieces 50 ms apart: longer than the 600 ms allowed, never silent for that long.
  ScriptedServer slow([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
    for (int i = 0; i < 20; ++i) {
      connection.pause(50ms);
      connection.send("x");
    }
  });
  EXPECT_EQ(fetch(slow.url(), 600), "1.1 200 OK|content-length=20|" + std::string(20, 'x'));
  // Streamed: the sink sees every byte in order; below the floor after its grace, the drip ends.
  std::string streamed;
  const http::BodySink sink = [&](const http::Response& head, std::string_view bytes) {
    if (head.status.code == 200) streamed += bytes;
    return true;
  };
  EXPECT_EQ(outcome([&] { return describe(http::Request(slow.url()).send("GET", "", {}, 600, sink)); }),
            "1.1 200 OK|content-length=20|");
  EXPECT_EQ(streamed, std::string(20, 'x'));
  const http::MinimumRate floor{200, 1024};
  EXPECT_EQ(outcome([&] { return describe(http::Request(slow.url()).send("GET", "", {}, 600, sink, floor)); }),
            "ResponseError: Transfer too slow");
}

TEST(HttpExchange, SilenceEndsConnectingSendingAndReceiving) {
  const std::string timedOut = "ResponseError: Request timed out";
  // Connecting: the listener's backlog is full, so the connection stays pending.
  testing_support::UnansweredListener unanswered;
  EXPECT_EQ(fetch(unanswered.url(), 300), timedOut);
  // Sending: the peer never reads, so a large body fills the socket buffers.
  ScriptedServer silent([](ScriptedConnection& connection) { connection.pause(5s); });
  EXPECT_EQ(fetch(silent.url(), 300, "POST", std::string(64 << 20, 'x')), timedOut);
  // Receiving: a body framed by closing, from a peer that never closes.
  ScriptedServer holding([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\n\r\npartial");
    connection.hold();
  });
  EXPECT_EQ(fetch(holding.url(), 300), timedOut);

  // A time-out of 0 fails on the first wait; a negative one never ends the exchange.
  ScriptedServer slow([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.pause(300ms);
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  EXPECT_EQ(fetch(slow.url(), 0), timedOut);
  EXPECT_EQ(fetch(slow.url(), -1), "1.1 200 OK|content-length=2|ok");
}

TEST(HttpExchange, SocketFailuresCarryTheWinsockCodeAndText) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort()) + "/";
  EXPECT_EQ(fetch(refused), "system_error(10061): Failed to connect: Connection refused");
  // A peer that closes without reading resets the connection under a long upload.
  ScriptedServer closing([](ScriptedConnection&) {});
  EXPECT_EQ(fetch(closing.url(), 5000, "POST", std::string(64 << 20, 'x')),
            "system_error(10054): Failed to send data: Connection reset by peer");
  // The empty label makes the resolver refuse the name itself, without asking a DNS server.
  EXPECT_EQ(fetch("http://no..such.invalid/"),
            "system_error(11001): Failed to get address info of no..such.invalid: Host not found");
}

TEST(HttpExchange, UnsafeRequestsFailBeforeConnecting) {
  // Only the first connection is answered: had a refused request connected, the valid one would not be.
  ScriptedServer server(std::vector{testing_support::respondWith("HTTP/1.1 204 No Content\r\n\r\n")});
  auto refusal = [&](const std::string& target, const http::HeaderField& field) {
    return fetch(server.url(target), 5000, "GET", "", {field});
  };
  for (const std::string name : {"X Y", ":", ""}) {
    EXPECT_EQ(refusal("/", {name, "v"}), "RequestError: Invalid header field name") << name;
  }
  for (const auto& value : {"a\nb"s, "a\0b"s, "\x7f"s}) {
    EXPECT_EQ(refusal("/", {"X", value}), "RequestError: Invalid header field value") << value;
  }
  for (const std::string target : {"/a\r\nX: 1", "/a b", "/a\tb", "/\x7f", "/?a b", "/?\r\nX: 1"}) {
    EXPECT_EQ(refusal(target, {"X", "v"}), "RequestError: Invalid request target") << target;
  }
  EXPECT_EQ(fetch("HTTP" + server.url().substr(4)), "RequestError: Only HTTP scheme is supported");
  EXPECT_EQ(fetch(server.url()), "1.1 204 No Content|");
  // The host goes into a header field too.
  EXPECT_EQ(outcome([] { return http::composeRequest(http::parseUrl("http://a\rb/"), "GET", "", {}); }),
            "RequestError: Invalid header field value");
}

TEST(HttpExchange, NoDescriptorOutlivesAnExchange) {
  const auto openDescriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  const auto before = openDescriptors();
  {
    ScriptedServer server([](ScriptedConnection& connection) {
      const std::string request = connection.readRequest();
      if (request.find("/ok") != std::string::npos) connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      if (request.find("/bad") != std::string::npos) connection.send("HTTP/1.1 2000 OK\r\n\r\n");
      if (request.find("/slow") != std::string::npos) connection.hold();  // until the client gives up
    });
    int failures = 0;
    for (int i = 0; i < 150; ++i) {
      const char* paths[] = {"/ok", "/bad", "/slow"};
      failures += fetch(server.url(paths[i % 3]), i % 3 == 2 ? 20 : 5000).find("Error") != std::string::npos;
      failures += fetch("http://127.0.0.1:1/").find("system_error") == 0;
    }
    EXPECT_EQ(failures, 250);
  }  // the server, in this process too, closes its side
  EXPECT_EQ(openDescriptors(), before);
}

TEST(HttpPeers, NginxByLengthAndChunked) {
  testing_support::TempFolder site;
  std::mt19937 random(7);  // varied bytes, no run that a framing fault could hide in
  std::string file(3 << 20, '\0');
  for (char& c : file) c = static_cast<char>(random());
  std::string text, expected;
  for (int i = 0; i < 20000; ++i) {
    text += "line " + std::to_string(i) + " of text\n";
    expected += "line " + std::to_string(i) + " of TEXT\n";
  }
  testing_support::writeFile(site / "data.bin", file);
  testing_support::writeFile(site / "filtered" / "text.txt", text);
  // Rewriting the body drops its length, so nginx sends it chunked.
  testing_support::NginxServer nginx(
      site.path(), "location /filtered/ { sub_filter 'text' 'TEXT'; sub_filter_once off; sub_filter_types *; }");
  const std::string byLength = fetch(nginx.url("/data.bin"), 10000);
  EXPECT_EQ(byLength.rfind("1.1 200 OK|", 0), 0u);
  EXPECT_NE(byLength.find("|content-length=3145728|"), std::string::npos);
  EXPECT_TRUE(byLength.ends_with("|" + file));
  const std::string chunked = fetch(nginx.url("/filtered/text.txt"), 10000);
  EXPECT_NE(chunked.find("|transfer-encoding=chunked|"), std::string::npos);
  EXPECT_TRUE(chunked.ends_with("|" + expected));
}
