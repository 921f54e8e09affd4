// A small HTTP/1.0 server on 127.0.0.1 for tests: fixed answers by path (status, body, and an
// optional trickle of the body, or a body without end), each connection on a thread of its own.
#pragma once

#ifdef _WIN32
// The same server on Windows Sockets: the Windows tests run it in-process under Wine. The caller has
// started Windows Sockets (startNetwork does).
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The few names in which the two socket APIs differ.
namespace canned_http {
#ifdef _WIN32
using Socket = SOCKET;
using SockLen = int;
inline constexpr Socket noSocket = INVALID_SOCKET;
inline constexpr int socketFlags = 0, shutWrite = SD_SEND;
inline void closeSocket(Socket s) { ::closesocket(s); }
inline int pollSockets(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
inline Socket acceptSocket(Socket s) { return ::accept(s, nullptr, nullptr); }
// Only used once the socket has been seen readable, so a plain receive does not block.
inline int receiveNow(Socket s, char* b, size_t n) { return ::recv(s, b, static_cast<int>(n), 0); }
inline int sendSome(Socket s, const char* b, size_t n) { return ::send(s, b, static_cast<int>(n), 0); }
#else
using Socket = int;
using SockLen = socklen_t;
inline constexpr Socket noSocket = -1;
inline constexpr int socketFlags = SOCK_CLOEXEC, shutWrite = SHUT_WR;
inline void closeSocket(Socket s) { ::close(s); }
inline int pollSockets(pollfd* p, nfds_t n, int ms) { return ::poll(p, n, ms); }
inline Socket acceptSocket(Socket s) { return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }
inline ssize_t receiveNow(Socket s, char* b, size_t n) { return ::recv(s, b, n, MSG_DONTWAIT); }
inline ssize_t sendSome(Socket s, const char* b, size_t n) { return ::send(s, b, n, MSG_NOSIGNAL); }
#endif
} // namespace canned_http

struct HttpAnswer {
    int status = 200;
    std::string body;
    int trickleBytes = 0; // when > 0: this many bytes every trickleMs
    std::string location; // a Location header, for redirections
    int trickleMs = 100;
    bool endless = false; // the body repeats without end (and no Content-Length is sent)
    long announced = -1;  // a Content-Length other than the body's size
    int delayMs = 0;      // a wait before anything is sent
    bool hangUp = false;  // the connection is closed without an answer, as by a server that is gone
};

class CannedHttpServer {
  public:
    // Port 0 picks a free one. False when the port cannot be had.
    bool start(int port) {
        listener = ::socket(AF_INET, SOCK_STREAM | canned_http::socketFlags, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0) {
            canned_http::closeSocket(listener);
            listener = canned_http::noSocket;
            return false;
        }
        canned_http::SockLen size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        boundPort = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
        return true;
    }

    void stop() {
        stopping = true;
        if (thread.joinable()) thread.join();
        for (auto& t : clients)
            t.join();
        clients.clear();
        if (listener != canned_http::noSocket) canned_http::closeSocket(listener);
        listener = canned_http::noSocket;
    }

    ~CannedHttpServer() { stop(); }

    void answer(const std::string& path, HttpAnswer a) {
        std::lock_guard lock(mutex);
        answers[path] = std::move(a);
    }

    int port() const { return boundPort; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(boundPort) + path;
    }
    int requests() const { return requestCount; }

  private:
    bool waitReadable(canned_http::Socket fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return canned_http::pollSockets(&p, 1, ms) > 0;
    }

    void sendAll(canned_http::Socket fd, const char* data, size_t size) {
        while (size > 0 && !stopping) {
            auto n = canned_http::sendSome(fd, data, size);
            if (n <= 0) return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    void serve() {
        while (!stopping) {
            if (!waitReadable(listener, 50)) continue;
            canned_http::Socket client = canned_http::acceptSocket(listener);
            if (client == canned_http::noSocket) continue;
            // Each answer on its own thread: a slow one never holds up the next request.
            clients.emplace_back([this, client] { answerClient(client); });
        }
    }

    void answerClient(canned_http::Socket client) {
        {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && waitReadable(client, 2000)) {
                auto n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ++requestCount;
            std::string path;
            size_t start = request.find(' ');
            if (start != std::string::npos)
                path = request.substr(start + 1, request.find(' ', start + 1) - start - 1);
            HttpAnswer a{404, "<html><body>Not Found</body></html>\n"};
            {
                std::lock_guard lock(mutex);
                if (auto it = answers.find(path); it != answers.end()) a = it->second;
            }
            for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.delayMs);
                 !stopping && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (a.hangUp) {
                canned_http::closeSocket(client);
                return;
            }
            std::string head = "HTTP/1.0 " + std::to_string(a.status) +
                               " X\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (!a.endless)
                head += "Content-Length: " +
                        std::to_string(a.announced >= 0 ? static_cast<size_t>(a.announced) : a.body.size()) +
                        "\r\n";
            if (!a.location.empty()) head += "Location: " + a.location + "\r\n";
            head += "\r\n";
            sendAll(client, head.data(), head.size());
            if (a.endless) {
                while (!stopping && !a.body.empty()) {
                    if (a.trickleBytes > 0) {
                        sendAll(client, a.body.data(),
                                std::min(a.body.size(), static_cast<size_t>(a.trickleBytes)));
                        if (waitReadable(client, a.trickleMs) &&
                            canned_http::receiveNow(client, buffer, sizeof buffer) <= 0)
                            break;
                    } else {
                        auto n = canned_http::sendSome(client, a.body.data(), a.body.size());
                        if (n <= 0) break;
                    }
                }
            } else if (a.trickleBytes <= 0) {
                sendAll(client, a.body.data(), a.body.size());
            } else {
                for (size_t at = 0; at < a.body.size() && !stopping;) {
                    size_t n = std::min(a.body.size() - at, static_cast<size_t>(a.trickleBytes));
                    sendAll(client, a.body.data() + at, n);
                    at += n;
                    // The client hanging up ends the answer early.
                    if (waitReadable(client, a.trickleMs)) {
                        if (canned_http::receiveNow(client, buffer, sizeof buffer) <= 0) break;
                    }
                }
            }
            ::shutdown(client, canned_http::shutWrite);
            canned_http::closeSocket(client);
        }
    }

    canned_http::Socket listener = canned_http::noSocket;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> requestCount{0};
    std::mutex mutex;
    std::map<std::string, HttpAnswer> answers;
    std::thread thread;
    std::vector<std::thread> clients; // the serving thread's own
};
